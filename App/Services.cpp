// Defaults of the services listed in Services.h that no module provides yet.
#include "App/Services.h"

#include <cstdio>

int InitChMenuDefaultCalls = 0;

void InitChMenu(CH_ID ch, uint8_t OnOff)
{
    ++InitChMenuDefaultCalls;
    std::printf("InitChMenu(%d, %d): no menus yet\n", ch, OnOff);
}

int SetTipDefaultLast = 0;
void SetTip(TEXT_INDEX tip) { SetTipDefaultLast = tip; }
int IsCounterOpen() { return SysRunParam.CounterSW; }

int CheckExpStr(const char*, int* index)
{
    if (index)
        *index = -1;
    return 1;
}

void GreateModAM(CH_ID, double) {}
void GreateModFM(CH_ID) {}
void GreateModPM(CH_ID) {}
void GreateModASK(CH_ID) {}
void GreateModFSK(CH_ID) {}
void GreateModPSK(CH_ID) {}
void GreateModPWM(CH_ID) {}
void GreateModDMODE(CH_ID) {}
void GreateModDSBAM(CH_ID) {}
void GreateModSUM(CH_ID) {}
void GreateModSrcOSK(CH_ID) {}
void GreateModOSK(CH_ID) {}
