// printf-style shell-command runner over the board shell.
#include "platform/SystemPrintf.h"

#include "platform/BoardShell.h"
#include "platform/Log.h"

#include <cstdarg>
#include <cstdio>

// Formats the command into a 256-byte buffer and passes it to BoardShell only if it fitted whole:
// vsnprintf returns the untruncated length, so 256 or more means text was cut.
int SystemPrintf(const char* fmt, ...)
{
    char cmd[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(cmd, sizeof cmd, fmt, ap);
    va_end(ap);
    if (n < 0 || n >= static_cast<int>(sizeof cmd)) {
        LOG_ERROR(kLogSys, "SystemPrintf: command too long (%d), not run\n", n);
        return -1;
    }
    return BoardShell(cmd);
}
