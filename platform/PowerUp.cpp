// Power-up reset of the whole firmware: the order of the stages in which the
// registered resets run (platform/PowerUpRegistry.h).
#include "platform/PowerUp.h"

#include "platform/PowerUpRegistry.h"

// Threads stop before the state they use is reset, the VXI-11 server (which
// posts to the SCPI command thread) before the command threads; then the
// state of each floor, the lowest first; the start-up wiring last.
static constexpr PowerUpStage kOrder[] = {
    PowerUpStage::StopServers, PowerUpStage::StopThreads, PowerUpStage::Platform,
    PowerUpStage::Common,      PowerUpStage::Expression,  PowerUpStage::LCD,
    PowerUpStage::Core,        PowerUpStage::Menu,        PowerUpStage::Pages,
    PowerUpStage::Communication, PowerUpStage::Wiring,
};

static constexpr bool RunsEveryStageOnce()
{
    for (int s = 0; s < kPowerUpStages; ++s) {
        int n = 0;
        for (PowerUpStage o : kOrder)
            n += static_cast<int>(o) == s;
        if (n != 1)
            return false;
    }
    return true;
}
static_assert(RunsEveryStageOnce(), "every stage runs, and once");

void BoardPowerUpReset()
{
    for (PowerUpStage stage : kOrder)
        RunPowerUpStage(stage);
}
