// KRV5000X: the front-panel program of the waveform generator.
#include "App/SysParam.h"
#include "App/SysParamSave.h"

#include <cstdio>

int main()
{
    SysRunParam.Usbtmc = 0;
    SysParamInit(0);
    LoadRunParm();
    LoadSysInfo();
    std::printf("KRV5000X %s\n", SysInfo.Software);
    return 0;
}
