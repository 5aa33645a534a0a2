// The fake kernel and controller behind kstub.h (see kstub_fake.h).
#include "kstub_fake.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>

extern "C" {
struct module kstub_this_module;
char kstub_bad_user[4096];
char kstub_half_bad_user[KSTUB_HALF_BAD];
char kstub_held_user[4096];
}

namespace kstub {
namespace {

constexpr unsigned kEp0Packet = 64;
constexpr unsigned kFullSpeedBulk = 64;
constexpr unsigned kHighSpeedBulk = 512;
constexpr unsigned kMaxStringChars = 126;
constexpr int kMaxEndpoints = 8;
constexpr auto kJiffy = std::chrono::milliseconds(1000 / HZ);
constexpr auto kEndlessWait = std::chrono::seconds(5);  // with threads: a sleep taken for endless

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

struct Action {
    bool signal = false;
    std::function<void()> run;
};

struct PendingWork {
    delayed_work* work;
    unsigned long due;        // one thread: on the simulated clock
    Clock::time_point when;   // threads
};

struct State {
    bool threaded = false;
    unsigned long sim_jiffies = 0;
    Clock::time_point start = Clock::now();

    // One each for the controller (the endpoints, requests queued, the
    // bound flag, the ep0 reply), memory, the log and faults, wait queues,
    // delayed work and held copies; none is held while the module runs.
    std::mutex ctl, mem, text, waits, works, copies;
    std::condition_variable ctl_cv, waits_cv, works_cv, copies_cv;

    std::list<PendingWork> pending;
    delayed_work* running = nullptr;
    bool worker_stop = false;
    std::thread worker;

    bool copies_held = true;
    int copies_waiting = 0;
    int sleeping = 0;              // threads in a module's wait (waits)
    usb_ep* hold_queue = nullptr;  // its next queue is held (ctl)
    bool queue_held = false;
    std::string registered_name;

    std::vector<std::string> faults;
    std::string log;
    std::map<const void*, size_t> allocations;
    int fail_allocation = 0;
    miscdevice* misc = nullptr;
    usb_gadget_driver* driver = nullptr;
    int (*bind32)(usb_gadget*) = nullptr;
    int misc_error = 0;
    int driver_error = 0;
    bool bound = false;
    usb_gadget gadget{};
    usb_ep ep0{};
    usb_ep eps[kMaxEndpoints]{};
    int num_eps = 0;
    bool offer_claimed = false;
    std::vector<std::string> events;
    InTransfer ep0_reply;
    bool ep0_queued = false;
    std::deque<Action> actions;
    std::map<usb_ep*, std::function<void()>> at_queue;
};

State* s;
thread_local int lock_depth = 0;  // module spinlocks this thread holds
std::atomic<int> next_thread_id{1};
thread_local int thread_id = 0;

int ThisThread() {
    if (!thread_id)
        thread_id = next_thread_id++;
    return thread_id;
}

void Fault(const std::string& what) {
    std::lock_guard<std::mutex> g(s->text);
    s->faults.push_back(what);
}

// ctl held: the controller gives the request back with its lock released,
// as real controllers do (the completion may call into it again).
void Complete(Lock& lk, usb_ep* ep, usb_request* req, int status, unsigned actual) {
    if (lock_depth)
        Fault(std::string("completion on ") + ep->name + " while the module holds its lock");
    ep->kstub.queued = nullptr;
    ep->kstub.dequeued = 0;
    req->status = status;
    req->actual = actual;
    ep->kstub.completing++;
    s->ctl_cv.notify_all();
    lk.unlock();
    req->complete(ep, req);
    lk.lock();
    ep->kstub.completing--;
    s->ctl_cv.notify_all();
}

bool Allocated(const void* p) {
    std::lock_guard<std::mutex> g(s->mem);
    return s->allocations.count(p) != 0;
}

// ctl held: a call of the module on a bulk endpoint.
bool CheckUse(const char* what, usb_ep* ep, usb_request* req) {
    if (!s->bound) {
        Fault(std::string(what) + " on " + ep->name + " with no driver bound");
        return false;
    }
    if (req && !Allocated(req)) {
        Fault(std::string(what) + " on " + ep->name + " of a request freed");
        return false;
    }
    return true;
}

// works held, one thread: the earliest delayed work due by `by`.
std::list<PendingWork>::iterator EarliestDue(unsigned long by) {
    auto best = s->pending.end();
    for (auto it = s->pending.begin(); it != s->pending.end(); ++it)
        if ((long)(it->due - by) <= 0 && (best == s->pending.end() || (long)(it->due - best->due) < 0))
            best = it;
    return best;
}

// One thread: runs the delayed work due by `by`, in order, the clock set to
// each one's time.
void RunDueWork(unsigned long by) {
    for (;;) {
        delayed_work* w;
        {
            Lock lk(s->works);
            auto it = EarliestDue(by);
            if (it == s->pending.end())
                return;
            if ((long)(it->due - s->sim_jiffies) > 0)
                s->sim_jiffies = it->due;
            w = it->work;
            s->pending.erase(it);
        }
        w->work.func(&w->work);
    }
}

void Worker() {
    Lock lk(s->works);
    while (!s->worker_stop) {
        auto first = s->pending.end();
        for (auto it = s->pending.begin(); it != s->pending.end(); ++it)
            if (first == s->pending.end() || it->when < first->when)
                first = it;
        if (first == s->pending.end()) {
            s->works_cv.wait(lk);
            continue;
        }
        const Clock::time_point when = first->when;  // the entry may go while this waits
        if (Clock::now() < when) {
            s->works_cv.wait_until(lk, when);
            continue;
        }
        delayed_work* w = first->work;
        s->pending.erase(first);
        s->running = w;
        lk.unlock();
        w->work.func(&w->work);
        lk.lock();
        s->running = nullptr;
        s->works_cv.notify_all();
    }
}

void StopWorker() {
    if (!s || !s->worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> g(s->works);
        s->worker_stop = true;
    }
    s->works_cv.notify_all();
    s->worker.join();
}

bool Overlaps(const char* c, unsigned long n, const char* area, size_t size) {
    return c < area + size && c + n > area;
}

bool IsBadUser(const void* p, unsigned long n) {
    auto c = static_cast<const char*>(p);
    return Overlaps(c, n ? n : 1, kstub_bad_user, sizeof kstub_bad_user) ||
           Overlaps(c, n ? n : 1, kstub_half_bad_user + KSTUB_HALF_BAD / 2, KSTUB_HALF_BAD / 2);
}

}  // namespace

static void Offer(std::initializer_list<int> addresses, bool any_direction) {
    static char names[kMaxEndpoints][16];
    s->num_eps = 0;
    for (int address : addresses) {
        if (s->num_eps == kMaxEndpoints)
            break;
        usb_ep& ep = s->eps[s->num_eps];
        ep = usb_ep{};
        if (any_direction)
            snprintf(names[s->num_eps], sizeof names[0], "ep%d", address & 0x0f);
        else
            snprintf(names[s->num_eps], sizeof names[0], "ep%d%s-bulk", address & 0x0f,
                     address & USB_DIR_IN ? "in" : "out");
        ep.name = names[s->num_eps];
        ep.kstub.address = static_cast<u8>(any_direction ? address & 0x0f : address);
        ep.kstub.any_direction = any_direction;
        ep.maxpacket = kHighSpeedBulk;
        s->num_eps++;
    }
}

void OfferEndpoints(std::initializer_list<int> addresses) { Offer(addresses, false); }
void OfferDirectionlessEndpoints(std::initializer_list<int> numbers) { Offer(numbers, true); }

bool Claimed(usb_ep* ep) {
#if KSTUB_API < 404
    return ep->driver_data != nullptr;
#else
    return ep->kstub.claimed;
#endif
}

// Whether address is one of ep's.
static bool HasAddress(const usb_ep& ep, int address) {
    return ep.kstub.any_direction ? (address & 0x7f) == ep.kstub.address : address == ep.kstub.address;
}

void Reset() {
    StopWorker();
    delete s;
    s = new State;
    OfferEndpoints({0x81, 0x02, 0x83, 0x03});
    s->ep0.name = "ep0";
    s->ep0.maxpacket = kEp0Packet;
    s->gadget.ep0 = &s->ep0;
    s->gadget.speed = USB_SPEED_HIGH;
#if KSTUB_API < 303
    s->gadget.is_dualspeed = 1;
#else
    s->gadget.max_speed = USB_SPEED_HIGH;
#endif
}

void Threaded() {
    s->start = Clock::now();
    s->threaded = true;
    s->worker = std::thread(Worker);
}

void EndThreads() { StopWorker(); }

const std::vector<std::string>& Faults() { return s->faults; }
int LiveAllocations() {
    std::lock_guard<std::mutex> g(s->mem);
    return static_cast<int>(s->allocations.size());
}
void FailAllocation(int nth) { s->fail_allocation = nth; }
const std::string& Log() { return s->log; }
const std::vector<std::string>& Events() { return s->events; }
miscdevice* Misc() { return s->misc; }
usb_gadget_driver* Driver() { return s->driver; }
void FailMiscRegister(int error) { s->misc_error = error; }
void FailDriverRegister(int error) { s->driver_error = error; }
bool Bound() {
    std::lock_guard<std::mutex> g(s->ctl);
    return s->bound;
}
usb_gadget* Gadget() { return &s->gadget; }

usb_ep* Ep(int address) {
    for (int i = 0; i < s->num_eps; i++)
        if (HasAddress(s->eps[i], address))
            return &s->eps[i];
    return nullptr;
}

usb_device_speed DriverSpeed() {
#if KSTUB_API < 303
    return s->driver->speed;
#else
    return s->driver->max_speed;
#endif
}

void SetSpeed(usb_device_speed speed) { s->gadget.speed = speed; }
void RemoveEndpoints() { s->num_eps = 0; }
void OfferClaimedEndpoints() { s->offer_claimed = true; }

static void SetBound(bool bound) {
    std::lock_guard<std::mutex> g(s->ctl);
    s->bound = bound;
}

int Bind() {
    SetBound(true);
#if KSTUB_API < 307
    int r = s->bind32(&s->gadget);
#else
    int r = s->driver->bind(&s->gadget, s->driver);
#endif
    SetBound(r == 0);
    return r;
}

// As the gadget core: the driver is told of the disconnect, then unbound;
// from then on the endpoints are not its own.
static void UnbindDriver(bool disconnect) {
    if (!Bound())
        return;
    if (disconnect)
        s->driver->disconnect(&s->gadget);
    s->driver->unbind(&s->gadget);
    SetBound(false);
}

void Unbind() { UnbindDriver(true); }
void UnbindWithoutDisconnect() { UnbindDriver(false); }

int Setup(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
    usb_ctrlrequest ctrl{type, request, value, index, length};
    {
        std::lock_guard<std::mutex> g(s->ctl);
        s->ep0_queued = false;
        s->ep0_reply = InTransfer{};
    }
    return s->driver->setup(&s->gadget, &ctrl);
}

const InTransfer& Ep0Reply() { return s->ep0_reply; }
bool Ep0Queued() {
    std::lock_guard<std::mutex> g(s->ctl);
    return s->ep0_queued;
}
int Configure(int value) { return Setup(0, USB_REQ_SET_CONFIGURATION, value, 0, 0); }
void Disconnect() { s->driver->disconnect(&s->gadget); }
void BusReset() {
#if KSTUB_API >= 319
    s->driver->reset(&s->gadget);
#else
    s->driver->disconnect(&s->gadget);
#endif
}

bool OutQueued(usb_ep* ep) {
    std::lock_guard<std::mutex> g(s->ctl);
    return ep->kstub.queued != nullptr;
}

void HostSend(usb_ep* ep, const std::vector<unsigned char>& data) {
    Lock lk(s->ctl);
    usb_request* req = ep->kstub.queued;
    if (!req) {
        lk.unlock();
        Fault(std::string("host sent on ") + ep->name + " with no request queued");
        return;
    }
    unsigned n = data.size() < req->length ? data.size() : req->length;
    if (n)
        memcpy(req->buf, data.data(), n);
    Complete(lk, ep, req, 0, n);
}

void HostFail(usb_ep* ep, int status) {
    Lock lk(s->ctl);
    if (ep->kstub.queued) {
        Complete(lk, ep, ep->kstub.queued, status, 0);
    } else {
        lk.unlock();
        Fault(std::string("no request to fail on ") + ep->name);
    }
}

bool InQueued(usb_ep* ep) { return OutQueued(ep); }

bool HostTryTake(usb_ep* ep, InTransfer* t) {
    Lock lk(s->ctl);
    usb_request* req = ep->kstub.queued;
    if (!req || ep->kstub.dequeued)
        return false;
    auto p = static_cast<unsigned char*>(req->buf);
    InTransfer got;
    got.data.assign(p, p + req->length);
    unsigned packet = s->gadget.speed == USB_SPEED_HIGH ? kHighSpeedBulk : kFullSpeedBulk;
    got.zlp = req->zero && req->length % packet == 0;
    Complete(lk, ep, req, 0, req->length);
    if (t)
        *t = std::move(got);
    return true;
}

InTransfer HostTake(usb_ep* ep) {
    InTransfer t;
    if (!HostTryTake(ep, &t))
        Fault(std::string("host read ") + ep->name + " with no request queued");
    return t;
}

bool WaitQueued(usb_ep* ep, int ms) {
    Lock lk(s->ctl);
    return s->ctl_cv.wait_for(lk, std::chrono::milliseconds(ms), [ep] { return ep->kstub.queued != nullptr; });
}

void HoldNextQueue(usb_ep* ep) {
    std::lock_guard<std::mutex> g(s->ctl);
    s->hold_queue = ep;
}

bool WaitQueueHeld() {
    Lock lk(s->ctl);
    return s->ctl_cv.wait_for(lk, kEndlessWait, [] { return s->queue_held; });
}

void ReleaseQueue() {
    std::lock_guard<std::mutex> g(s->ctl);
    s->hold_queue = nullptr;
    s->queue_held = false;
    s->ctl_cv.notify_all();
}

bool WaitSleeping(int n) {
    Lock lk(s->waits);
    return s->waits_cv.wait_for(lk, kEndlessWait, [n] { return s->sleeping >= n; });
}

void ReleaseUserCopies() {
    std::lock_guard<std::mutex> g(s->copies);
    s->copies_held = false;
    s->copies_cv.notify_all();
}

bool WaitHeldCopies(int n) {
    Lock lk(s->copies);
    return s->copies_cv.wait_for(lk, kEndlessWait, [n] { return s->copies_waiting >= n; });
}

const char* RegisteredName() { return s->registered_name.c_str(); }

void AtNextQueue(usb_ep* ep, std::function<void()> action) { s->at_queue[ep] = std::move(action); }

void AtNextWait(std::function<void()> action) { s->actions.push_back({false, std::move(action)}); }
void SignalAtNextWait() { s->actions.push_back({true, nullptr}); }
int WaitsLeft() { return static_cast<int>(s->actions.size()); }
long Jiffies() { return static_cast<long>(kstub_jiffies()); }

void Sleep(long ticks) {
    unsigned long end = s->sim_jiffies + ticks;
    RunDueWork(end);
    s->sim_jiffies = end;
}

}  // namespace kstub

using kstub::s;

extern "C" {

int printk(const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> g(s->text);
    s->log += line;
    return n;
}

void* kmalloc(size_t size, gfp_t) {
    std::lock_guard<std::mutex> g(s->mem);
    if (s->fail_allocation && --s->fail_allocation == 0)
        return nullptr;
    void* p = malloc(size ? size : 1);
    s->allocations[p] = size;
    return p;
}

void* kzalloc(size_t size, gfp_t flags) {
    void* p = kmalloc(size, flags);
    if (p)
        memset(p, 0, size);
    return p;
}

void kfree(const void* p) {
    if (!p)
        return;
    bool known;
    {
        std::lock_guard<std::mutex> g(s->mem);
        known = s->allocations.erase(p) != 0;
    }
    if (!known)
        kstub::Fault("kfree of memory not allocated");
    free(const_cast<void*>(p));
}

// A copy touching kstub_held_user waits until the test lets it go; false
// when it may not go (one thread: nothing would let it go).
static bool CopyGoes(const void* user, unsigned long n) {
    auto c = static_cast<const char*>(user);
    if (c + n <= kstub_held_user || c >= kstub_held_user + sizeof kstub_held_user)
        return true;
    if (!s->threaded) {
        kstub::Fault("a copy held with no other thread to let it go");
        return false;
    }
    kstub::Lock lk(s->copies);
    s->copies_waiting++;
    s->copies_cv.notify_all();
    s->copies_cv.wait(lk, [] { return !s->copies_held; });
    s->copies_waiting--;
    return true;
}

unsigned long copy_to_user(void* to, const void* from, unsigned long n) {
    if (kstub::IsBadUser(to, n) || !CopyGoes(to, n))
        return n;
    memcpy(to, from, n);
    return 0;
}

unsigned long copy_from_user(void* to, const void* from, unsigned long n) {
    if (kstub::IsBadUser(from, n) || !CopyGoes(from, n))
        return n;
    memcpy(to, from, n);
    return 0;
}

void kstub_spin_lock(spinlock_t* l) {
    const int me = kstub::ThisThread();
    if (__atomic_load_n(&l->owner, __ATOMIC_RELAXED) == me) {
        kstub::Fault("spinlock taken while held");
        kstub::lock_depth++;
        return;
    }
    while (__atomic_exchange_n(&l->held, 1, __ATOMIC_ACQUIRE))
        sched_yield();
    __atomic_store_n(&l->owner, me, __ATOMIC_RELAXED);
    kstub::lock_depth++;
}

void kstub_spin_unlock(spinlock_t* l) {
    if (!__atomic_load_n(&l->held, __ATOMIC_RELAXED))
        kstub::Fault("spinlock released while free");
    kstub::lock_depth--;
    __atomic_store_n(&l->owner, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&l->held, 0, __ATOMIC_RELEASE);
}

unsigned long kstub_jiffies(void) {
    if (!s->threaded)
        return s->sim_jiffies;
    return s->sim_jiffies + static_cast<unsigned long>((kstub::Clock::now() - s->start) / kstub::kJiffy);
}

long kstub_wait_prepare(wait_queue_head_t* wq) {
    std::lock_guard<std::mutex> g(s->waits);
    return wq->wakeups;
}

void kstub_wake_up(wait_queue_head_t* wq) {
    std::lock_guard<std::mutex> g(s->waits);
    wq->wakeups++;
    s->waits_cv.notify_all();
}

int kstub_wait(wait_queue_head_t* wq, long seen, long timeout, int interruptible) {
    if (kstub::lock_depth)
        kstub::Fault("sleep while the module holds its lock");
    if (s->threaded) {
        kstub::Lock lk(s->waits);
        auto until = kstub::Clock::now() + (timeout < 0 ? kstub::kEndlessWait : timeout * kstub::kJiffy);
        s->sleeping++;
        s->waits_cv.notify_all();
        bool woken = s->waits_cv.wait_until(lk, until, [wq, seen] { return wq->wakeups != seen; });
        s->sleeping--;
        if (woken)
            return KSTUB_WAIT_AGAIN;
        if (timeout < 0) {
            lk.unlock();
            kstub::Fault("sleep that nothing ended in 5 s");
            return KSTUB_WAIT_SIGNAL;
        }
        return KSTUB_WAIT_TIMEOUT;
    }
    if (!s->actions.empty()) {
        kstub::Action a = s->actions.front();
        s->actions.pop_front();
        if (a.signal && interruptible)
            return KSTUB_WAIT_SIGNAL;
        if (a.run)
            a.run();
        return KSTUB_WAIT_AGAIN;
    }
    if (timeout < 0) {
        kstub::Fault("sleep that nothing ends");
        return KSTUB_WAIT_SIGNAL;
    }
    // Time passes; delayed work that falls due meanwhile runs first.
    bool due;
    {
        std::lock_guard<std::mutex> g(s->works);
        due = kstub::EarliestDue(s->sim_jiffies + timeout) != s->pending.end();
    }
    if (due) {
        kstub::RunDueWork(s->sim_jiffies + timeout);
        return KSTUB_WAIT_AGAIN;
    }
    s->sim_jiffies += timeout;
    return KSTUB_WAIT_TIMEOUT;
}

int schedule_delayed_work(struct delayed_work* w, unsigned long delay) {
    std::lock_guard<std::mutex> g(s->works);
    for (const auto& p : s->pending)
        if (p.work == w)
            return 0;
    s->pending.push_back({w, s->sim_jiffies + delay, kstub::Clock::now() + delay * kstub::kJiffy});
    s->works_cv.notify_all();
    return 1;
}

int cancel_delayed_work_sync(struct delayed_work* w) {
    if (kstub::lock_depth)
        kstub::Fault("cancel_delayed_work_sync while the module holds its lock");
    kstub::Lock lk(s->works);
    int was = 0;
    for (auto it = s->pending.begin(); it != s->pending.end(); ++it)
        if (it->work == w) {
            s->pending.erase(it);
            was = 1;
            break;
        }
    s->works_cv.wait(lk, [w] { return s->running != w; });
    return was;
}

#if KSTUB_API < 612
loff_t no_llseek(struct file*, loff_t, int) { return -ESPIPE; }
#endif

int misc_register(struct miscdevice* m) {
    if (s->misc_error)
        return s->misc_error;
    s->misc = m;
    s->events.push_back("misc_register");
    return 0;
}

#if KSTUB_API < 403
int misc_deregister(struct miscdevice* m) {
#else
void misc_deregister(struct miscdevice* m) {
#endif
    if (s->misc != m)
        kstub::Fault("misc_deregister of a device not registered");
    s->misc = nullptr;
    s->events.push_back("misc_deregister");
#if KSTUB_API < 403
    return 0;
#endif
}

static int RegisterDriver(usb_gadget_driver* d) {
    if (s->driver_error)
        return s->driver_error;
#if KSTUB_API < 303
    // As 3.2's high-speed controllers: a driver must name high speed.
    if (d->speed < USB_SPEED_HIGH)
        return -EINVAL;
#endif
    s->events.push_back("driver_register");
    s->driver = d;
    int r = kstub::Bind();  // a controller is there: bind at once
    if (r)
        s->driver = nullptr;  // as Linux 3.2 did: a failed bind fails the registration
    return r;
}

#if KSTUB_API < 307
int usb_gadget_probe_driver(usb_gadget_driver* d, int (*bind)(usb_gadget*)) {
    s->bind32 = bind;
    return RegisterDriver(d);
}
#elif KSTUB_API < 519
int usb_gadget_probe_driver(usb_gadget_driver* d) { return RegisterDriver(d); }
#else
int usb_gadget_register_driver_owner(usb_gadget_driver* d, struct module* owner, const char* name) {
    if (owner != THIS_MODULE)
        kstub::Fault("driver registered with another owner");
    s->registered_name = name;
    return RegisterDriver(d);
}
#endif

int usb_gadget_unregister_driver(usb_gadget_driver* d) {
    if (s->driver != d)
        return -EINVAL;
    kstub::Unbind();
    s->driver = nullptr;
    s->events.push_back("driver_unregister");
    return 0;
}

int usb_gadget_set_selfpowered(usb_gadget* g) {
    g->kstub.selfpowered = 1;
    return 0;
}

usb_request* usb_ep_alloc_request(usb_ep*, gfp_t flags) {
    return static_cast<usb_request*>(kzalloc(sizeof(usb_request), flags));
}

void usb_ep_free_request(usb_ep* ep, usb_request* req) {
    bool queued;
    {
        std::lock_guard<std::mutex> g(s->ctl);
        queued = ep->kstub.queued == req;
    }
    if (queued)
        kstub::Fault(std::string("request freed while queued on ") + ep->name);
    kfree(req);
}

static int Queue(usb_ep* ep, usb_request* req);

// With threads: a queue held (HoldNextQueue) until ReleaseQueue, then
// refused; true when this one was.
static bool HeldQueue(usb_ep* ep, usb_request* req) {
    kstub::Lock lk(s->ctl);
    if (!s->threaded || s->hold_queue != ep)
        return false;
    s->hold_queue = nullptr;
    kstub::CheckUse("usb_ep_queue", ep, req);
    s->queue_held = true;
    s->ctl_cv.notify_all();
    s->ctl_cv.wait(lk, [] { return !s->queue_held; });
    return true;
}

int usb_ep_queue(usb_ep* ep, usb_request* req, gfp_t) {
    if (HeldQueue(ep, req))
        return -ESHUTDOWN;
    int r = Queue(ep, req);
    auto hook = s->at_queue.find(ep);
    if (r == 0 && !s->threaded && hook != s->at_queue.end()) {
        auto action = std::move(hook->second);
        s->at_queue.erase(hook);
        action();
    }
    return r;
}

static int Queue(usb_ep* ep, usb_request* req) {
    std::lock_guard<std::mutex> g(s->ctl);
    if (ep != &s->ep0 && !kstub::CheckUse("usb_ep_queue", ep, req))
        return -ESHUTDOWN;
    if (ep == &s->ep0) {
        auto p = static_cast<unsigned char*>(req->buf);
        s->ep0_reply.data.assign(p, p + req->length);
        s->ep0_reply.zlp = req->zero;
        s->ep0_queued = true;
        return 0;
    }
    if (ep->kstub.queue_error)
        return ep->kstub.queue_error;
    if (ep->kstub.queue_refusals > 0) {
        ep->kstub.queue_refusals--;
        return -ESHUTDOWN;
    }
    if (!ep->kstub.enabled)
        return -ESHUTDOWN;
    if (ep->kstub.queued)
        return -EBUSY;
    req->status = -EINPROGRESS;
    ep->kstub.queued = req;
    s->ctl_cv.notify_all();
    return 0;
}

int usb_ep_enable(usb_ep* ep) {
    std::lock_guard<std::mutex> g(s->ctl);
    const usb_endpoint_descriptor* desc = ep->desc;
    if (!desc)
        return -EINVAL;
    if (!kstub::HasAddress(*ep, desc->bEndpointAddress))
        kstub::Fault(std::string(ep->name) + " enabled with another endpoint's address");
    if (ep->kstub.enabled)
        kstub::Fault(std::string(ep->name) + " enabled while enabled");
    ep->kstub.enabled = 1;
    ep->kstub.enables++;
    ep->kstub.enabled_packet = desc->wMaxPacketSize;
    return 0;
}

int usb_ep_disable(usb_ep* ep) {
    kstub::Lock lk(s->ctl);
    if (!ep->kstub.enabled)
        return -EINVAL;
    // As controllers do: what is queued completes at once, shut down.
    ep->kstub.enabled = 0;
    ep->kstub.disables++;
    if (ep->kstub.queued && !ep->kstub.kept_at_disable)
        kstub::Complete(lk, ep, ep->kstub.queued, ep->kstub.dequeued ? -ECONNRESET : -ESHUTDOWN, 0);
    // Nor does a completion given back on another thread still run once
    // this returns.
    s->ctl_cv.wait(lk, [ep] { return ep->kstub.completing == 0; });
    return 0;
}

int usb_ep_dequeue(usb_ep* ep, usb_request* req) {
    kstub::Lock lk(s->ctl);
    if (!kstub::CheckUse("usb_ep_dequeue", ep, nullptr) || ep->kstub.queued != req)
        return -EINVAL;
    // As most controllers: the request completes before this returns
    // (dequeue_later: as others, once the endpoint is disabled).
    ep->kstub.dequeues++;
    if (ep->kstub.dequeue_later)
        ep->kstub.dequeued = 1;
    else
        kstub::Complete(lk, ep, req, -ECONNRESET, 0);
    return 0;
}

void usb_ep_fifo_flush(usb_ep* ep) {
    std::lock_guard<std::mutex> g(s->ctl);
    if (kstub::CheckUse("usb_ep_fifo_flush", ep, nullptr))
        ep->kstub.flushes++;
}

int usb_ep_clear_halt(usb_ep* ep) {
    std::lock_guard<std::mutex> g(s->ctl);
    if (!kstub::CheckUse("usb_ep_clear_halt", ep, nullptr))
        return -ESHUTDOWN;
    ep->kstub.halts_cleared++;
    return 0;
}

usb_ep* usb_ep_autoconfig(usb_gadget*, usb_endpoint_descriptor* desc) {
    const int dir = desc->bEndpointAddress & USB_DIR_IN;
    for (int i = 0; i < s->num_eps; i++) {
        usb_ep& ep = s->eps[i];
        if ((kstub::Claimed(&ep) && !s->offer_claimed) ||
            (!ep.kstub.any_direction && (ep.kstub.address & USB_DIR_IN) != dir))
            continue;
#if KSTUB_API >= 404
        ep.kstub.claimed = 1;
#endif
        desc->bEndpointAddress = static_cast<u8>(dir | (ep.kstub.address & 0x0f));
        if (!desc->wMaxPacketSize)
            desc->wMaxPacketSize = kstub::kFullSpeedBulk;
        return &ep;
    }
    return nullptr;
}

void usb_ep_autoconfig_reset(usb_gadget*) {
    for (auto& ep : s->eps) {
        ep.kstub.claimed = 0;
        ep.driver_data = nullptr;
    }
}

#if KSTUB_API >= 404
void usb_ep_autoconfig_release(usb_ep* ep) {
    ep->kstub.claimed = 0;
    ep->driver_data = nullptr;
}
#endif

#if KSTUB_API < 303
int usb_gadget_get_string(usb_gadget_strings* table, int id, u8* buf) {
#else
int usb_gadget_get_string(const usb_gadget_strings* table, int id, u8* buf) {
#endif
    if (id == 0) {
        buf[0] = 4;
        buf[1] = USB_DT_STRING;
        buf[2] = table->language & 0xff;
        buf[3] = table->language >> 8;
        return 4;
    }
    for (const usb_string* str = table->strings; str->s; str++) {
        if (str->id != id)
            continue;
        size_t n = strlen(str->s);
        if (n > kstub::kMaxStringChars)
            n = kstub::kMaxStringChars;
        for (size_t i = 0; i < n; i++) {
            buf[2 + 2 * i] = static_cast<u8>(str->s[i]);
            buf[3 + 2 * i] = 0;
        }
        buf[0] = static_cast<u8>(2 + 2 * n);
        buf[1] = USB_DT_STRING;
        return buf[0];
    }
    return -EINVAL;
}

int usb_gadget_config_buf(const usb_config_descriptor* config, void* buf, unsigned length,
                          const usb_descriptor_header** desc) {
    if (length < USB_DT_CONFIG_SIZE || !desc)
        return -EINVAL;
    auto out = static_cast<u8*>(buf);
    memcpy(out, config, USB_DT_CONFIG_SIZE);
    unsigned len = USB_DT_CONFIG_SIZE;
    for (; *desc; desc++) {
        unsigned n = (*desc)->bLength;
        if (len + n > length)
            return -EINVAL;
        memcpy(out + len, *desc, n);
        len += n;
    }
    auto cp = static_cast<usb_config_descriptor*>(buf);
    cp->bLength = USB_DT_CONFIG_SIZE;
    cp->bDescriptorType = USB_DT_CONFIG;
    cp->wTotalLength = static_cast<__le16>(len);
    cp->bmAttributes |= USB_CONFIG_ATT_ONE;
    return static_cast<int>(len);
}

}  // extern "C"
