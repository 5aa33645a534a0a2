// Shell of the board: the command line goes to /bin/sh as it stands.
#include "platform/BoardShell.h"

#include "platform/FaultPoint.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

int BoardShell(const char* cmd)
{
    if (!cmd || !FaultPass(FaultSite::ShellLine))
        return -1;
    std::fflush(stdout);  // keep our output ahead of the command's
    int rc = std::system(cmd);
    if (rc == -1 || !WIFEXITED(rc))
        return -1;
    return WEXITSTATUS(rc);
}
