// Fault points of the board's lasting writes (see FaultPoint.h): one armed
// site at a time, its count, and the cut that stops every later step.
#include "platform/FaultPoint.h"

#include "platform/PowerUpRegistry.h"

#include <atomic>
#include <cerrno>

static const int kSites = 3;
static std::atomic<int> s_passed[kSites];
static std::atomic<int> s_armedAt[kSites];  // 0: not armed
static std::atomic<bool> s_armedCut[kSites];
static std::atomic<bool> s_cut{false};

static int Index(FaultSite site) { return static_cast<int>(site); }

void FaultArm(FaultSite site, FaultKind kind, int nth)
{
    const int i = Index(site);
    s_passed[i] = 0;
    s_armedCut[i] = kind == FaultKind::Cut;
    s_armedAt[i] = nth > 0 ? nth : 0;
}

bool FaultPass(FaultSite site)
{
    const int i = Index(site);
    const int n = ++s_passed[i];
    if (!s_cut && s_armedAt[i] != 0 && n == s_armedAt[i]) {
        s_armedAt[i] = 0;
        if (s_armedCut[i])
            s_cut = true;
        errno = EIO;
        return false;
    }
    if (s_cut) {
        errno = EIO;
        return false;
    }
    return true;
}

int FaultPassed(FaultSite site) { return s_passed[Index(site)]; }

bool FaultCut() { return s_cut; }

void FaultPointReset()
{
    for (int i = 0; i < kSites; ++i) {
        s_passed[i] = 0;
        s_armedAt[i] = 0;
        s_armedCut[i] = false;
    }
    s_cut = false;
}
KRV_POWER_UP_RESET(Platform, FaultPointReset);
