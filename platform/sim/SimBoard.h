// Controls of the simulated board, for tests and tools.
//
// The simulated board's file system lives under one root directory: the one
// named by KRV_SIM_ROOT, else "KRV5000X-sim" in a folder private to the user
// ($XDG_RUNTIME_DIR, else /tmp/krv5000x-UID, made with mode 0700). A root must
// be absolute, not "/", the user's own and not writable by group or others;
// it is seeded from the project's board/ tree the first time it is used.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Root of the simulated board (checked, opened and seeded on first use; the
// program ends with a message when the root is refused).
const std::string& SimRoot();
// A data folder of the simulated board beside the program or installed
// ("board": the seed; "sim-system": the system commands); "" when missing.
std::string SimDataDir(const char* name);
// Use another root (created with mode 0700 and seeded when new), as a board
// just powered. False, with the reason printed, when the root is refused; the
// previous root stays.
bool SimSetRoot(const std::string& root);
// The default root; false, with the reason printed, when the private folder
// that holds it is not private.
bool SimDefaultRoot(std::string* root);

// Resolve board paths in user space as where openat2 is missing (tests of
// that path on a kernel that has it).
void SimRootResolveInUserSpace(bool on);

// Shell journal: every command given to BoardShell, as the firmware wrote it.
// The root's .sim/shell.log holds the same, one line per command with control
// characters escaped; .sim/board/log is the journal of the simulated system
// commands.
struct SimShellEntry {
    std::string cmd;      // the command with board paths
    std::string outcome;  // "run", "timeout" (killed at its time limit), "refused" or "cut" (a fault point)
    int status;
};
std::vector<SimShellEntry> SimShellJournal();
void SimShellJournalClear();
// Time limit of one shell line (tests shorten it).
void SimShellSetTimeLimit(int ms);
int SimShellTimeLimit();
// The bubblewrap program the sandbox is built with; tests name a missing one
// to see every line refused. The sandbox is probed again.
void SimShellSetSandboxProgram(const std::string& path);
// True when the sandbox can run commands.
bool SimShellAvailable();

// The simulated udev: a USB partition NAME (sdb1) whose files are in the
// root's .sim/usb/NAME gets its device nodes and is mounted at /media/NAME;
// detach unmounts it and removes the nodes (the files stay). 0 on success.
int SimUsbAttach(const std::string& name);
int SimUsbDetach(const std::string& name);

// Manual clock: while on, the clock stands still except for SimClockAdvance
// and for sleeps, which advance it instead of waiting.
void SimClockManual(bool on, uint64_t startMs = 0);
void SimClockAdvance(uint64_t ms);
// Called with the new time after every advance of the manual clock (a sleep
// included), on the thread that advanced it; empty to remove.
void SimClockSetHook(std::function<void(uint64_t nowMs)> hook);

// What the board's switch-off line (and reboot, poweroff) does (default: end
// the process, as the power would); tests replace it.
void SimOnPowerCut(std::function<void()> handler);

// Read and write time-outs of the gadget device nodes (0: the module's,
// GadgetDevice.h); tests lengthen them to hold a stalled host in place.
void SimGadgetSetTimeouts(int readMs, int writeMs);
// Called on the reading thread each time a read of g_vdlink's node is about to
// wait for a host (tests hold the reader there); empty to remove.
void SimGadgetSetHostWaitHook(std::function<void()> hook);
// Writes to a gadget node waiting now for their host to take bytes (a test
// knows from it that a writer is held by a host that does not read).
int SimGadgetWritesWaiting();

// Board path of the EEPROM node holding the settings record.
extern const char* const kSimEepromPath;
