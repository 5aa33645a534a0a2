// The fake kernel behind kstub.h, as the tests drive it: a high- or
// full-speed controller whose bulk endpoints a test chooses (by default IN
// 0x81, OUT 0x02, IN 0x83, OUT 0x03, offered to autoconfiguration in that
// order), the host's side of each transfer, the
// jiffies clock with scheduled host actions for the module's sleeps, and the
// faults it saw (a lock taken twice, a completion under the module's lock, an
// endpoint enabled with another endpoint's address or enabled twice, a sleep
// that would never end, memory not freed, an endpoint or a request used once
// the driver was unbound from it or freed).
//
// By default one thread runs the module and the host, and sleeps are
// simulated. After Threaded() the module's entry points may be called from
// several threads at once: sleeps are real (a jiffy is 4 ms), delayed work
// runs on a worker thread, and the controller completes requests with its
// own lock released, as real ones do.
#pragma once

#include "kstub.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace kstub {

struct InTransfer {
    std::vector<unsigned char> data;
    bool zlp = false;  // a zero-length packet followed
};

// A fresh kernel: nothing loaded, nothing allocated, jiffies 0.
void Reset();
// Faults recorded since Reset, one line each.
const std::vector<std::string>& Faults();
// Memory from kmalloc/kzalloc not yet freed; fail the Nth allocation from now
// (1 = the next one), 0 = none.
int LiveAllocations();
void FailAllocation(int nth);
// What printk wrote since Reset.
const std::string& Log();
// Registrations in order: misc_register, misc_deregister, driver_register,
// driver_unregister.
const std::vector<std::string>& Events();

// The registered misc device and gadget driver (null when none).
miscdevice* Misc();
usb_gadget_driver* Driver();
usb_device_speed DriverSpeed();  // what the registered driver asks for
void FailMiscRegister(int error);
void FailDriverRegister(int error);
// Bind and unbind the registered driver (registration binds at once).
// Unbind tells the driver of the disconnect first, as the gadget core does
// while the host is connected; UnbindWithoutDisconnect does not (a
// controller that goes without reporting one).
int Bind();
void Unbind();
void UnbindWithoutDisconnect();
bool Bound();
// The controller.
usb_gadget* Gadget();
usb_ep* Ep(int address);
// The bulk endpoints the controller has, in autoconfiguration's order (at
// most 8; before the module loads): by address, each named for its direction
// ("ep1in-bulk"), or by number, each named without one ("ep1") and offered
// for either direction. Ep finds the latter by any address of its number.
void OfferEndpoints(std::initializer_list<int> addresses);
void OfferDirectionlessEndpoints(std::initializer_list<int> numbers);
// Whether autoconfiguration would pass over the endpoint as taken, by the
// rule of the API level.
bool Claimed(usb_ep* ep);
void SetSpeed(usb_device_speed speed);
void RemoveEndpoints();        // autoconfiguration finds none
void OfferClaimedEndpoints();  // its matching offers claimed endpoints again

// Host requests on ep0: the setup callback's result; the data stage (when
// queued) in Ep0Reply.
int Setup(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length);
const InTransfer& Ep0Reply();
bool Ep0Queued();
int Configure(int value = 1);  // SET_CONFIGURATION
void Disconnect();
void BusReset();

// The host's side of the bulk endpoints.
bool OutQueued(usb_ep* ep);
void HostSend(usb_ep* ep, const std::vector<unsigned char>& data);  // completes the queued OUT request
void HostFail(usb_ep* ep, int status);                             // completes it with an error
bool InQueued(usb_ep* ep);
InTransfer HostTake(usb_ep* ep);  // completes the queued IN request

// A completion of the queued IN request if there is one, else false and no
// fault (for a host thread racing unbinds).
bool HostTryTake(usb_ep* ep, InTransfer* t = nullptr);
// One thread: action runs once the module next queues a request on ep, before
// usb_ep_queue returns (the host acting before the module goes on).
void AtNextQueue(usb_ep* ep, std::function<void()> action);
// With threads: waits up to ms for a request on ep; false on the time-out.
bool WaitQueued(usb_ep* ep, int ms);
// With threads: the module's next usb_ep_queue on ep does not return until
// ReleaseQueue, then refuses (-ESHUTDOWN), as a controller call stuck in a
// controller that goes; WaitQueueHeld waits up to 5 s for it to be held.
void HoldNextQueue(usb_ep* ep);
bool WaitQueueHeld();
void ReleaseQueue();

// Threads (see above): from here until EndThreads or the next Reset.
void Threaded();
void EndThreads();
// Copies from and to kstub_held_user wait until ReleaseUserCopies (with
// threads); WaitHeldCopies waits up to 5 s for n of them to be waiting.
void ReleaseUserCopies();
bool WaitHeldCopies(int n);
// Registration since 5.19: the module's owner and name as given.
const char* RegisteredName();

// With threads: waits up to 5 s for n of the module's sleeps to be under way
// at once (a thread inside a wait of the module, its condition false).
bool WaitSleeping(int n);
// The module's sleeps: each action runs at one sleep, in order.
void AtNextWait(std::function<void()> action);
void SignalAtNextWait();
int WaitsLeft();
long Jiffies();
// With one thread: time passes while the module does not run (delayed work
// falling due runs).
void Sleep(long ticks);

}  // namespace kstub
