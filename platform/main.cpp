// KRV5000X: the front-panel program of the waveform generator.
#include "platform/Log.h"
#include "platform/PowerUp.h"
#include "platform/Startup.h"

#include <cstdio>

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the console is a terminal
    LogLevelFromEnv(LogLevel::Info);
    BoardPowerUpReset();  // the state every test board starts from
    return KRV5000XMain();
}
