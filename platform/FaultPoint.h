// Fault points of the board's lasting writes, for tests.
//
// Each write that makes something outlive the program passes a fault point
// first: every byte write of the settings EEPROM (platform/BoardEeprom.h) and
// every step of the whole-file writer (platform/MediaFs.h: the temporary
// file's creation, each of its writes, its flush and close, the rename, the
// removal of a refused temporary file), every removal and rename of a
// medium's file, and every board shell line (platform/BoardShell.h), which
// copies, moves and removes files. Nothing is armed on a powered board;
// a test arms one site so that the n-th point it passes from then on either
// fails once (the step is not done, errno EIO) or cuts: that step and every
// later one at any site are not done, as when the power goes, until the next
// power-up. What a cut leaves on the board is what a power cut at that step
// leaves.
#pragma once

enum class FaultSite { EepromWrite, FileStep, ShellLine };
enum class FaultKind { FailOnce, Cut };

// Arms site: the nth point passed from now (1: the next) fails or cuts.
void FaultArm(FaultSite site, FaultKind kind, int nth);
// Passed by each step before it acts: false when the step is not to be done
// (errno is then EIO).
bool FaultPass(FaultSite site);
// The points site passed since the last arm or power-up, cut ones included.
int FaultPassed(FaultSite site);
// Whether a cut happened (every step fails since).
bool FaultCut();
// Power-up: nothing armed, no cut, counts cleared.
void FaultPointReset();
