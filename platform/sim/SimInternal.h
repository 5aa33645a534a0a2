// Pieces of the simulated board that its modules share (root, shell, GPIO
// lines); neither the firmware nor the tests use them.
#pragma once

#include <string>

// The board root, opened as a directory (O_PATH); opened from the environment
// on first use.
int SimRootFd();

// Runs one line inside the board's sandbox as the board itself would (the
// simulated kernel, udev), unjournaled. Returns its exit status, or -1.
int SimBoardRun(const char* line);
// The board has just been powered (a new root): resets what the kernel forgets.
void SimShellPowerUp();

// GPIO lines of the simulated kernel. Reset forgets every export; AfterLine
// takes what a shell line wrote to the GPIO files and returns true when the
// switch-off line was driven high.
void SimGpioReset();
bool SimGpioAfterLine();
