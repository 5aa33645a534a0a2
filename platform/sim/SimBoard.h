// Controls of the simulated board, for tests and tools.
//
// The simulated board's file system lives under one sandbox root: the
// directory named by KRV_SIM_ROOT, else /tmp/KRV5000X-sim. A root is seeded
// from the project's board/ tree the first time it is used.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Root of the simulated board (resolved and seeded on first use).
const std::string& SimRoot();
// Use another root (seeded when new). Tests call this with a fresh directory.
void SimSetRoot(const std::string& root);

// Shell journal: every command given to BoardShell, as the firmware wrote it.
struct SimShellEntry {
    std::string cmd;      // the command with board paths
    std::string outcome;  // "run", "simulated" or "refused"
    int status;
};
std::vector<SimShellEntry> SimShellJournal();
void SimShellJournalClear();

// Manual clock: while on, the clock stands still except for SimClockAdvance
// and for sleeps, which advance it instead of waiting.
void SimClockManual(bool on, uint64_t startMs = 0);
void SimClockAdvance(uint64_t ms);
// Called with the new time after every advance of the manual clock (a sleep
// included), on the thread that advanced it; empty to remove.
void SimClockSetHook(std::function<void(uint64_t nowMs)> hook);

// What the board's switch-off line does (default: end the process, as the
// power would); tests replace it.
void SimOnPowerCut(std::function<void()> handler);

// Board path of the EEPROM node holding the settings record.
extern const char* const kSimEepromPath;
