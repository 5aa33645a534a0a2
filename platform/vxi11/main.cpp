// KRV5000X-vxi11: the front-panel program with the VXI-11 server running, so
// that a PC reaches SCPI over the LAN (on the simulated board: loopback).
//
// The server hands its messages to the SCPI command thread of the USBTMC
// personality. Once the UI loop runs, the program chooses USBTMC as the
// System page's switch would (the setting, under param_mutex); the UI loop
// then starts the personality on its next pass.
#include "App/ParamAccess.h"
#include "Communication/ETHLXI/Vxi11Server.h"
#include "platform/Log.h"
#include "platform/ParamMutex.h"
#include "platform/PowerUp.h"
#include "platform/Startup.h"
#include "platform/TimeUtil.h"

#include <cstdio>
#include <thread>

static const uint32_t kReadyPollMs = 20;

static void ChooseUsbtmc()
{
    while (!UiLoopReady && IsRun)
        Sleepms(kReadyPollMs);
    {
        ParamLock guard;
        SetUsbtmc(CH1, 1);
    }
    SendKeySignal();
}

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the console is a terminal
    LogLevelFromEnv(LogLevel::Info);
    BoardPowerUpReset();  // the state every test board starts from
    scpi_adpt_vxi11_srv_run();
    std::thread chooser(ChooseUsbtmc);
    const int r = KRV5000XMain();
    chooser.join();
    Vxi11Stop();
    return r;
}
