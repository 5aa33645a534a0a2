// Power-up state of the whole firmware, for tests.
//
// The program starts from its static initial state once per process; a test
// runs many boards in one process. BoardPowerUpReset brings every module's
// state that outlives a call back to what a freshly powered board holds, by
// calling each module's own reset. The program never calls it. A module that
// keeps such state adds its reset here.
#pragma once

void BoardPowerUpReset();
