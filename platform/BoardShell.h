// Board shell: runs one shell command line of the instrument and waits for it.
//
// Commands are written with board paths. On the board they go to /bin/sh as
// they stand; on the simulated board they are journaled, run with their paths
// mapped into the sandbox root, and commands that would change the host
// (mount, ifconfig, insmod, reboot, ...) are simulated instead of run.
#pragma once

// Returns the command's exit status, or -1 when it could not be run.
int BoardShell(const char* cmd);
