// Defaults of the services listed in Services.h that no module provides yet.
#include "App/Services.h"

#include "platform/BoardFs.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <strings.h>

int IsCounterOpen() { return SysRunParam.CounterSW; }

void GreateModDSBAM(CH_ID) {}
void GreateModSUM(CH_ID) {}
void GreateModSrcOSK(CH_ID) {}
void GreateModOSK(CH_ID) {}

static int s_arbPoints[2];
int GetArbPoint(CH_ID ch) { return s_arbPoints[ch == CH2 ? 1 : 0]; }
void SetArbWavePiont(CH_ID ch, int Ismod, int wavePiont)
{
    if (!Ismod)
        s_arbPoints[ch == CH2 ? 1 : 0] = wavePiont;
}
void InitArbMuxStruct(CH_ID, int) {}

char DIR_EXTERNAL[128] = "";
int IsUdiskInserted() { return DIR_EXTERNAL[0] ? 0 : -1; }

static std::set<std::string> s_listedNames;

void ClearSTFiles() { s_listedNames.clear(); }

void UpdateFileName(CH_ID, const char* const* dirs, const char* filter)
{
    const size_t flen = filter ? std::strlen(filter) : 0;
    for (int d = 0; dirs && d < 5 && dirs[d] && dirs[d][0]; ++d) {
        DIR* dir = BoardOpendir(dirs[d]);
        if (!dir)
            continue;
        while (const struct dirent* e = readdir(dir)) {
            const size_t n = std::strlen(e->d_name);
            if (n >= flen && strcasecmp(e->d_name + n - flen, filter) == 0)
                s_listedNames.insert(e->d_name);
        }
        closedir(dir);
    }
}

void ServicesReset()
{
    DIR_EXTERNAL[0] = '\0';
    s_listedNames.clear();
}

char* GetConfigNotUsedName(const char* namebase, const char* strType)
{
    static char name[128];
    for (int i = 0; i <= 998; ++i) {
        std::snprintf(name, sizeof name, "%s%03d%s", namebase, i, strType);
        if (!s_listedNames.count(name))
            break;
    }
    return name;
}

// ---- Services of the UI loop and start-up provided by later modules ----
#include "platform/TimeUtil.h"

void DrawButtonsSeletFile(GUIInfo*) {}
void comm_thread_mng_init() {}
void qlk_thread_start() {}
void qlk_thread_destroy() {}
void comm_thread_exit() {}
void InitInternalArbDir() {}
void UpdateArbFileName(CH_ID, const char*) {}
int UpdateUdisk() { return -1; }
void InitConfigLAN() {}
int GetSystemIP(char*, int) { return 0; }

// ---- Remote control: the counter ----
double GetCounterFreq(CH_ID) { return 0; }
double GetCounterPeriod(CH_ID) { return 0; }
double GetCounterDuty(CH_ID) { return 0; }
double GetCounterPWidth(CH_ID) { return 0; }
double GetCounterNWidth(CH_ID) { return 0; }
