// Fault points of the board's lasting writes (see FaultPoint.h): one armed
// site at a time, its count, and the cut that stops every later step.
#include "platform/FaultPoint.h"

#include "platform/PowerUpRegistry.h"

#include <atomic>
#include <cerrno>
#include <mutex>

static const int kSites = 4;
static std::atomic<int> s_passed[kSites];
static std::atomic<int> s_armedAt[kSites];  // 0: not armed
static std::atomic<bool> s_armedCut[kSites];
static std::atomic<int> s_armedErrno[kSites];
static std::atomic<bool> s_cut{false};
// An armed action, its site and point.
static std::mutex s_actionMutex;
static std::function<void()> s_action;
static int s_actionSite = -1;
static int s_actionAt = 0;
static std::atomic<bool> s_actionArmed{false};

static int Index(FaultSite site) { return static_cast<int>(site); }

void FaultArm(FaultSite site, FaultKind kind, int nth)
{
    const int i = Index(site);
    s_passed[i] = 0;
    s_armedCut[i] = kind == FaultKind::Cut;
    s_armedErrno[i] = kind == FaultKind::Full ? ENOSPC : EIO;
    s_armedAt[i] = nth > 0 ? nth : 0;
}

void FaultArmAction(FaultSite site, int nth, std::function<void()> action)
{
    const int i = Index(site);
    s_passed[i] = 0;
    std::lock_guard<std::mutex> lock(s_actionMutex);
    s_action = std::move(action);
    s_actionSite = i;
    s_actionAt = nth;
    s_actionArmed = static_cast<bool>(s_action);
}

// The action armed for point n of site i, taken (empty for none).
static std::function<void()> TakeAction(int i, int n)
{
    std::function<void()> action;
    if (!s_actionArmed)
        return action;
    std::lock_guard<std::mutex> lock(s_actionMutex);
    if (s_action && s_actionSite == i && s_actionAt == n) {
        action.swap(s_action);
        s_actionSite = -1;
        s_actionArmed = false;
    }
    return action;
}

// Counts a point of site i and runs its armed action; the point's number.
static int Reach(int i)
{
    const int n = ++s_passed[i];
    if (const std::function<void()> action = TakeAction(i, n))
        action();
    return n;
}

void FaultReach(FaultSite site) { Reach(Index(site)); }

bool FaultPass(FaultSite site)
{
    const int i = Index(site);
    const int n = Reach(i);
    if (!s_cut && s_armedAt[i] != 0 && n == s_armedAt[i]) {
        s_armedAt[i] = 0;
        if (s_armedCut[i])
            s_cut = true;
        errno = s_armedErrno[i];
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
    std::lock_guard<std::mutex> lock(s_actionMutex);
    s_action = nullptr;
    s_actionSite = -1;
    s_actionArmed = false;
}
KRV_POWER_UP_RESET(Platform, FaultPointReset);
