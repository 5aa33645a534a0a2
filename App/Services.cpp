// Defaults of the services listed in Services.h that no module provides yet.
#include "App/Services.h"

#include "platform/BoardFs.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <strings.h>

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

char DIR_EXTERNAL[128] = "";

static std::set<std::string> s_listedNames;

void ClearSTFiles() { s_listedNames.clear(); }

void UpdateFileName(CH_ID, const char* const* dirs, const char* filter)
{
    const size_t flen = filter ? std::strlen(filter) : 0;
    for (int d = 0; dirs && d < 5 && dirs[d] && dirs[d][0]; ++d) {
        DIR* dir = BoardOpendir(dirs[d]);
        if (!dir)
            continue;
        while (const struct dirent* e = readdir(dir)) {
            const size_t n = std::strlen(e->d_name);
            if (n >= flen && strcasecmp(e->d_name + n - flen, filter) == 0)
                s_listedNames.insert(e->d_name);
        }
        closedir(dir);
    }
}

char* GetConfigNotUsedName(const char* namebase, const char* strType)
{
    static char name[128];
    for (int i = 0; i <= 998; ++i) {
        std::snprintf(name, sizeof name, "%s%03d%s", namebase, i, strType);
        if (!s_listedNames.count(name))
            break;
    }
    return name;
}
