// Board shell: runs one shell command line of the instrument and waits for it.
//
// Commands are written with board paths. On the board they go to /bin/sh as
// they stand. On the simulated board each line runs as it stands inside a
// sandbox whose / is the board's root, with the board's system commands
// (mount, ifconfig, insmod, reboot, ...) simulated there; a line that outlives
// its time limit is killed and fails.
#pragma once

// Returns the command's exit status, or -1 when it could not be run, was
// refused or was killed.
int BoardShell(const char* cmd);
