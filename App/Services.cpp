// Defaults of the services listed in Services.h that no module provides yet.
#include "App/Services.h"

#include <cstdio>
#include <cstring>

void ServicesReset() {}

char* GetConfigNotUsedName(const char* namebase, const char* strType)
{
    static char name[128];
    for (int i = 0; i <= 998; ++i) {
        std::snprintf(name, sizeof name, "%s%03d%s", namebase, i, strType);
        bool taken = false;
        for (int k = 0; k < GetSTFilesTotal() && !taken; ++k)
            taken = std::strcmp(GetFileName(CH1, k, FILES_DIR_SIZE, 0), name) == 0;
        if (!taken)
            break;
    }
    return name;
}
