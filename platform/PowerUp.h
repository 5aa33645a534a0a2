// Power-up state of the whole firmware.
//
// BoardPowerUpReset brings every module's state that outlives a call to what
// a freshly powered board holds, by running the reset each module registered
// next to that state (platform/PowerUpRegistry.h). The program runs it first
// thing, before its start-up (platform/main.cpp, platform/vxi11/main.cpp);
// a test runs many boards in one process and runs it at each board's power-up
// (tests/SimFixture.h): program and test boards start from the same state,
// whatever the static initial values.
#pragma once

void BoardPowerUpReset();
