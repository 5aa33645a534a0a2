// Power-up state of the whole firmware, for tests.
//
// The program starts from its static initial state once per process; a test
// runs many boards in one process. BoardPowerUpReset brings every module's
// state that outlives a call back to what a freshly powered board holds, by
// running the reset each module registered next to that state
// (platform/PowerUpRegistry.h). The program never calls it.
#pragma once

void BoardPowerUpReset();
