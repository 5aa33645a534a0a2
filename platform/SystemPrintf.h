// Shell-command runner of the whole program: the printf-style front of the
// board shell (platform/BoardShell.h), on the lowest floor so that every
// module may run commands.
#pragma once

// Formats a command like printf and runs it through the shell, waiting for it
// to finish; returns its exit status (-1 when it was not run). A command
// longer than 255 characters is not run (a truncated command could do
// something else); the refusal is printed.
int SystemPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
