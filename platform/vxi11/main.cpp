// KRV5000X-vxi11: the front-panel program with the VXI-11 server running, so
// that a PC reaches SCPI over the LAN (on the simulated board: loopback).
//
// The server hands its messages to the SCPI command thread of the USBTMC
// personality, so the program stores the USBTMC choice in the settings
// record before it starts, as the System page's USBTMC switch would.
#include "App/ParamAccess.h"
#include "App/SysParam.h"
#include "App/SysParamSave.h"
#include "Communication/ETHLXI/Vxi11Server.h"
#include "platform/Startup.h"

#include <cstdio>

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the console is a terminal
    SysParamInit(0);
    LoadRunParm();
    if (!GetUsbtmc(CH1)) {
        SetUsbtmc(CH1, 1);
        SaveRunParm();
    }
    scpi_adpt_vxi11_srv_run();
    const int r = KRV5000XMain();
    Vxi11Stop();
    return r;
}
