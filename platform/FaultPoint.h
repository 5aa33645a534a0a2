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
// fails once (the step is not done, errno EIO; ENOSPC for Full, as on a full
// medium) or cuts: that step and every
// later one at any site are not done, as when the power goes, until the next
// power-up. What a cut leaves on the board is what a power cut at that step
// leaves.
//
// Besides, every taking of a medium's folder (platform/MediaFs.h) reaches a
// point just before it, which never fails, where a test may make something
// happen (a disk pulled) with FaultArmAction.
#pragma once

#include <functional>

enum class FaultSite { EepromWrite, FileStep, ShellLine, MediumFolder };
enum class FaultKind { FailOnce, Full, Cut };

// Arms site: the nth point passed from now (1: the next) fails or cuts.
void FaultArm(FaultSite site, FaultKind kind, int nth);
// Arms site: at the nth point passed from now, action runs (on the thread
// passing it) and the step goes on.
void FaultArmAction(FaultSite site, int nth, std::function<void()> action);
// Passed by each step before it acts: false when the step is not to be done
// (errno is then EIO).
bool FaultPass(FaultSite site);
// Reached by a step that cannot fail: counted, and its armed action run.
void FaultReach(FaultSite site);
// The points site passed since the last arm or power-up, cut ones included.
int FaultPassed(FaultSite site);
// Whether a cut happened (every step fails since).
bool FaultCut();
// Power-up: nothing armed, no cut, counts cleared.
void FaultPointReset();
