// The fake kernel and controller behind kstub.h (see kstub_fake.h).
#include "kstub_fake.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

extern "C" {
struct module kstub_this_module;
unsigned long jiffies;
char kstub_bad_user[4096];
}

namespace kstub {
namespace {

constexpr unsigned kEp0Packet = 64;
constexpr unsigned kFullSpeedBulk = 64;
constexpr unsigned kHighSpeedBulk = 512;
constexpr unsigned kMaxStringChars = 126;
constexpr int kMaxEndpoints = 8;

struct Action {
    bool signal = false;
    std::function<void()> run;
};

struct State {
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
    int lock_depth = 0;  // module spinlocks held
    InTransfer ep0_reply;
    bool ep0_queued = false;
    std::deque<Action> actions;
};

State* s;

void Fault(const std::string& what) { s->faults.push_back(what); }

void Complete(usb_ep* ep, usb_request* req, int status, unsigned actual) {
    if (s->lock_depth)
        Fault(std::string("completion on ") + ep->name + " while the module holds its lock");
    ep->kstub.queued = nullptr;
    req->status = status;
    req->actual = actual;
    req->complete(ep, req);
}

bool IsBadUser(const void* p) {
    auto c = static_cast<const char*>(p);
    return c >= kstub_bad_user && c < kstub_bad_user + sizeof kstub_bad_user;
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
    delete s;
    s = new State;
    jiffies = 0;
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

const std::vector<std::string>& Faults() { return s->faults; }
int LiveAllocations() { return static_cast<int>(s->allocations.size()); }
void FailAllocation(int nth) { s->fail_allocation = nth; }
const std::string& Log() { return s->log; }
const std::vector<std::string>& Events() { return s->events; }
miscdevice* Misc() { return s->misc; }
usb_gadget_driver* Driver() { return s->driver; }
void FailMiscRegister(int error) { s->misc_error = error; }
void FailDriverRegister(int error) { s->driver_error = error; }
bool Bound() { return s->bound; }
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

int Bind() {
#if KSTUB_API < 307
    int r = s->bind32(&s->gadget);
#else
    int r = s->driver->bind(&s->gadget, s->driver);
#endif
    s->bound = r == 0;
    return r;
}

void Unbind() {
    if (!s->bound)
        return;
    s->driver->disconnect(&s->gadget);
    s->driver->unbind(&s->gadget);
    s->bound = false;
}

int Setup(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
    usb_ctrlrequest ctrl{type, request, value, index, length};
    s->ep0_queued = false;
    s->ep0_reply = InTransfer{};
    return s->driver->setup(&s->gadget, &ctrl);
}

const InTransfer& Ep0Reply() { return s->ep0_reply; }
bool Ep0Queued() { return s->ep0_queued; }
int Configure(int value) { return Setup(0, USB_REQ_SET_CONFIGURATION, value, 0, 0); }
void Disconnect() { s->driver->disconnect(&s->gadget); }
void BusReset() {
#if KSTUB_API >= 319
    s->driver->reset(&s->gadget);
#else
    s->driver->disconnect(&s->gadget);
#endif
}

bool OutQueued(usb_ep* ep) { return ep->kstub.queued != nullptr; }

void HostSend(usb_ep* ep, const std::vector<unsigned char>& data) {
    usb_request* req = ep->kstub.queued;
    if (!req) {
        Fault(std::string("host sent on ") + ep->name + " with no request queued");
        return;
    }
    unsigned n = data.size() < req->length ? data.size() : req->length;
    if (n)
        memcpy(req->buf, data.data(), n);
    Complete(ep, req, 0, n);
}

void HostFail(usb_ep* ep, int status) {
    if (ep->kstub.queued)
        Complete(ep, ep->kstub.queued, status, 0);
    else
        Fault(std::string("no request to fail on ") + ep->name);
}

bool InQueued(usb_ep* ep) { return ep->kstub.queued != nullptr; }

InTransfer HostTake(usb_ep* ep) {
    InTransfer t;
    usb_request* req = ep->kstub.queued;
    if (!req) {
        Fault(std::string("host read ") + ep->name + " with no request queued");
        return t;
    }
    auto p = static_cast<unsigned char*>(req->buf);
    t.data.assign(p, p + req->length);
    unsigned packet = s->gadget.speed == USB_SPEED_HIGH ? kHighSpeedBulk : kFullSpeedBulk;
    t.zlp = req->zero && req->length % packet == 0;
    Complete(ep, req, 0, req->length);
    return t;
}

void AtNextWait(std::function<void()> action) { s->actions.push_back({false, std::move(action)}); }
void SignalAtNextWait() { s->actions.push_back({true, nullptr}); }
int WaitsLeft() { return static_cast<int>(s->actions.size()); }
long Jiffies() { return static_cast<long>(jiffies); }

}  // namespace kstub

using kstub::s;

extern "C" {

int printk(const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    s->log += line;
    return n;
}

void* kmalloc(size_t size, gfp_t) {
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
    if (!s->allocations.erase(p))
        kstub::Fault("kfree of memory not allocated");
    free(const_cast<void*>(p));
}

unsigned long copy_to_user(void* to, const void* from, unsigned long n) {
    if (kstub::IsBadUser(to))
        return n;
    memcpy(to, from, n);
    return 0;
}

unsigned long copy_from_user(void* to, const void* from, unsigned long n) {
    if (kstub::IsBadUser(from))
        return n;
    memcpy(to, from, n);
    return 0;
}

void kstub_spin_lock(spinlock_t* l) {
    if (l->held)
        kstub::Fault("spinlock taken while held");
    l->held = 1;
    s->lock_depth++;
}

void kstub_spin_unlock(spinlock_t* l) {
    if (!l->held)
        kstub::Fault("spinlock released while free");
    l->held = 0;
    s->lock_depth--;
}

int kstub_wait(wait_queue_head_t*, long timeout, int interruptible) {
    if (s->lock_depth)
        kstub::Fault("sleep while the module holds its lock");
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
    jiffies += timeout;
    return KSTUB_WAIT_TIMEOUT;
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

#if KSTUB_API < 303
int usb_gadget_probe_driver(usb_gadget_driver* d, int (*bind)(usb_gadget*)) {
    s->bind32 = bind;
    return RegisterDriver(d);
}
#else
int usb_gadget_register_driver(usb_gadget_driver* d) { return RegisterDriver(d); }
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
    if (ep->kstub.queued == req)
        kstub::Fault(std::string("request freed while queued on ") + ep->name);
    kfree(req);
}

int usb_ep_queue(usb_ep* ep, usb_request* req, gfp_t) {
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
    return 0;
}

int usb_ep_enable(usb_ep* ep) {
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
    if (!ep->kstub.enabled)
        return -EINVAL;
    // As controllers do: what is queued completes at once, shut down.
    if (ep->kstub.queued)
        kstub::Complete(ep, ep->kstub.queued, -ESHUTDOWN, 0);
    ep->kstub.enabled = 0;
    ep->kstub.disables++;
    return 0;
}

int usb_ep_dequeue(usb_ep* ep, usb_request* req) {
    if (ep->kstub.queued != req)
        return -EINVAL;
    // As most controllers: the request completes before this returns.
    ep->kstub.dequeues++;
    kstub::Complete(ep, req, -ECONNRESET, 0);
    return 0;
}

void usb_ep_fifo_flush(usb_ep* ep) { ep->kstub.flushes++; }

int usb_ep_clear_halt(usb_ep* ep) {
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
