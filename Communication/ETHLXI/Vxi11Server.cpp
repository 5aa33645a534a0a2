// VXI-11 server (see Vxi11Server.h).
//
// Threads: the server thread accepts TCP connections and starts a thread
// for each (at most kVxi11MaxConnections; a new one takes the place of one
// without a link), which it joins once the connection has ended, and then
// closes its socket (so that a socket shut down to free a place is never
// another's); the UDP thread answers datagrams; the registration
// thread registers with the port mapper, trying again until it answers.
// Every handler runs on one of those threads, and a handler that waits
// looks at its own connection's socket between waits (every kLoopPollMs)
// for a hang-up.
// s_mutex guards the link table, the links' state, the lock and each
// connection's state of the places rule (Connection), s_cv is
// notified on each change a waiter may wait for; the command thread reaches
// s_mutex through the links' sink calls (holding param_mutex), and
// param_mutex is taken here only with s_mutex released (to read the status
// byte). The start and stop are made by one thread at a time (s_runMutex).
// s_buffered, the bytes held in all (every copy of a call's data), is
// atomic: records and decoded arguments are charged by their connection
// threads without s_mutex.
#include "Communication/ETHLXI/Vxi11Server.h"

#include "Communication/SCPI/ScpiError.h"
#include "platform/BoardNet.h"
#include "platform/PowerUpRegistry.h"
#include "platform/TimeUtil.h"

#include <rpc/pmap_clnt.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <malloc.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

static const char kDeviceName[] = "inst0";
static const int kLoopPollMs = 100;         // the threads look at the stop flag this often
static const int kSendTimeoutMs = 10000;    // for a peer to take a reply
static const uint32_t kWaitMaxMs = 3600000; // an "infinite" timeout still ends
static const size_t kMaxMessage = VXI11_MAX_DATA;
static const size_t kMaxReply = SCPI_TX_BUF_SIZE - 1;  // as USBTMC's
static const size_t kReadChunk = 65536;
static const size_t kUdpMax = 65536;
static const int kMaxConnectionThreads = 2 * kVxi11MaxConnections;
static const int32_t kUsPerMs = 1000;
static const uint32_t kLastFragment = 0x80000000u;

using Clock = std::chrono::steady_clock;

static std::mutex s_mutex;
static std::condition_variable s_cv;
static std::mutex s_decodeMutex;  // Vxi11DecodeLock

// Bytes held beyond the free ones of each holder (a record being received, a
// link's messages), at most kVxi11MaxBuffered.
static std::atomic<size_t> s_buffered{0};

// Moves a holder's charge from the bytes it held to those it holds now;
// false, nothing changed, when the growth does not fit the total.
static bool Recharge(size_t from, size_t to)
{
    const auto over = [](size_t n) { return n > kVxi11FreeBytes ? n - kVxi11FreeBytes : 0; };
    const size_t was = over(from), now = over(to);
    if (now <= was) {
        s_buffered -= was - now;
        return true;
    }
    size_t cur = s_buffered.load();
    do {
        if (now - was > kVxi11MaxBuffered - std::min(cur, kVxi11MaxBuffered))
            return false;
    } while (!s_buffered.compare_exchange_weak(cur, cur + (now - was)));
    return true;
}

namespace {
// A message being assembled or a record being received, on the heap
// (malloc'd, grown in place where the allocator can: a large buffer is
// mapped for itself and remapped as it grows, never held twice), handed to
// the command queue as it is.
class HeapText {
public:
    HeapText() = default;
    ~HeapText() { std::free(data_); }
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    char* data() { return data_; }
    void Resize(size_t n) { size_ = n; }  // within the capacity
    bool empty() const { return size_ == 0; }
    char back() const { return data_[size_ - 1]; }
    // Room for cap bytes in all; false, nothing changed, without memory.
    bool Reserve(size_t cap)
    {
        if (cap <= capacity_)
            return true;
        char* grown = static_cast<char*>(std::realloc(data_, cap));
        if (!grown)
            return false;
        data_ = grown;
        capacity_ = cap;
        return true;
    }
    void Append(const char* bytes, size_t n)  // within the capacity
    {
        if (n == 0)
            return;  // an empty write may have no buffer at all
        std::memcpy(data_ + size_, bytes, n);
        size_ += n;
    }
    // The text, shrunk to its size, for the taker to free; empty after.
    char* Take()
    {
        char* text = size_ ? static_cast<char*>(std::realloc(data_, size_)) : nullptr;
        if (!text)
            std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
        return text;
    }
    void Clear()
    {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

// A TCP connection and its thread.
struct Connection {
    int fd;
    uint64_t id;
    std::thread thread;
    std::atomic<bool> done{false};
    Clock::time_point quietSince;  // its thread's: of its last call answered (the idle limit)
    // The places rule (under s_mutex): since when it has waited (accepted,
    // began its record, had its last call answered), whether a record of it
    // is under way, and whether it was shut down to free its place.
    Clock::time_point since;
    bool inRecord = false;
    bool evicted = false;
};

// One link: its message being assembled, the reply of its last message and
// where its messages are in the command queue. All fields under s_mutex.
class Link : public ScpiReplySink {
public:
    long lid = 0;
    uint64_t conn = 0;     // the connection that made it (0: none)
    Connection* connection = nullptr;  // the same while the link is open (null: none)
    uint32_t peer = 0;     // its peer's address
    HeapText message;      // being assembled (charged by its capacity)
    bool continuing = false;
    uint32_t ioTimeout = 0;  // of the last partial write, ms
    int32_t partUs = 0;      // when it came (GetTimeus)
    std::string reply;
    size_t replyHead = 0;    // first byte not yet read
    int queued = 0;          // messages posted, not yet begun
    bool running = false;    // one of its messages is executing
    bool muted = false;      // and its reply is dropped (cleared meanwhile)
    int skip = 0;            // queued messages a clear dropped
    bool cancelUpload = false;
    bool closed = false;
    uint64_t aborts = 0;     // device_abort calls so far
    std::deque<size_t> posted;  // sizes of the messages queued, oldest first
    size_t held = 0;            // message capacity and posted bytes, as charged

    ~Link() override { Recharge(held, 0); }
    // Charges the link for holding bytes now (s_mutex held); false when
    // they do not fit.
    bool Hold(size_t bytes)
    {
        if (!Recharge(held, bytes))
            return false;
        held = bytes;
        return true;
    }
    // The message being assembled goes (s_mutex held).
    void DropMessage()
    {
        Hold(held - message.capacity());
        message.Clear();
        continuing = false;
    }

    ScpiBegin Begin() override
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (queued > 0)
            --queued;
        if (!posted.empty()) {  // the command thread has taken its text
            Hold(held - posted.front());
            posted.pop_front();
        }
        ScpiBegin b{true, cancelUpload};
        cancelUpload = false;
        if (skip > 0) {
            --skip;
            b.run = false;
        } else {
            ClearReply();
            running = true;
            muted = false;
        }
        return b;
    }
    void Append(const char* bytes, size_t length) override
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (closed || muted)
            return;
        const size_t room = kMaxReply - std::min(kMaxReply, reply.size());
        if (length > room) {
            VXI_ERRO("tx data overflow!!\r\n");
            length = room;
        }
        reply.append(bytes, length);
    }
    bool End() override
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        running = false;
        s_cv.notify_all();
        return closed && queued == 0;
    }
    void ClearReply()
    {
        std::string().swap(reply);
        replyHead = 0;
    }
    bool Replied() const { return queued == 0 && !running && replyHead < reply.size(); }
};

// The caller a handler serves (the calling thread's; null: none).
thread_local const Vxi11Caller* t_call = nullptr;
// On a connection's thread: its connection, and the record of the call it
// serves (a write may take its buffer over).
thread_local Connection* t_connection = nullptr;
thread_local HeapText* t_record = nullptr;
}  // namespace

static const Vxi11Caller kNoCaller;
static const Vxi11Caller& Caller() { return t_call ? *t_call : kNoCaller; }

// Under s_mutex.
static std::vector<std::shared_ptr<Link>>& s_links = *new std::vector<std::shared_ptr<Link>>;
static long s_nextLid = KRV5000_LID;
static long s_lockOwner = 0;  // the link holding the lock (0: none)

static std::atomic<Vxi11PostFn> s_post{scpi_msg_cmd_post};
static std::atomic<bool> s_useRpcbind{true};
static std::atomic<bool> s_stop{false};
static std::atomic<int> s_state{0};
static std::atomic<uint16_t> s_tcpPort{0}, s_udpPort{0};
static std::atomic<int> s_connCount{0};
static std::atomic<uint64_t> s_nextConn{1};
static std::atomic<uint32_t> s_idleLimitMs{kVxi11IdleLimitMs};
static std::atomic<uint32_t> s_recordLimitMs{kVxi11RecordLimitMs};
static std::atomic<int> s_waiting{0};

static std::mutex s_runMutex;
static pthread_t s_thread;
static bool s_started = false;

// Server thread only.
static int s_tcpFd = -1, s_udpFd = -1;
static std::atomic<bool> s_registered{false};  // with the port mapper

std::mutex& Vxi11DecodeLock() { return s_decodeMutex; }

void Vxi11SetPost(Vxi11PostFn post) { s_post = post ? post : scpi_msg_cmd_post; }
void Vxi11UseRpcbind(bool on) { s_useRpcbind = on; }
int Vxi11ServerState() { return s_state; }
uint16_t Vxi11TcpPort() { return s_tcpPort; }
uint16_t Vxi11UdpPort() { return s_udpPort; }
int Vxi11ConnectionCount() { return s_connCount; }
void Vxi11SetIdleLimit(uint32_t ms) { s_idleLimitMs = ms ? ms : kVxi11IdleLimitMs; }
void Vxi11SetRecordLimit(uint32_t ms) { s_recordLimitMs = ms ? ms : kVxi11RecordLimitMs; }
size_t Vxi11BufferedBytes() { return s_buffered; }
int Vxi11WaitingCalls() { return s_waiting; }

int Vxi11LinkCount()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return static_cast<int>(s_links.size());
}

// ---- Links ------------------------------------------------------------------

// The open link of that id that the caller may use (s_mutex held): one its
// own connection made, or for an abort (anyOfPeer) one of any TCP
// connection of its host. UDP calls have none (no link is made over UDP).
static std::shared_ptr<Link> FindLink(long lid, bool anyOfPeer = false)
{
    const Vxi11Caller& c = Caller();
    if (c.udp)
        return nullptr;
    for (const auto& l : s_links)
        if (l->lid == lid)
            return l->conn == c.conn || (anyOfPeer && l->peer == c.peer) ? l : nullptr;
    return nullptr;
}

// Ends a link (s_mutex held): its message, reply and lock go; its messages
// still queued run, their replies go nowhere.
static void EndLink(std::shared_ptr<Link> l)  // a copy: the table may hold the last one
{
    s_links.erase(std::remove(s_links.begin(), s_links.end(), l), s_links.end());
    l->closed = true;
    l->DropMessage();
    l->ClearReply();
    if (s_lockOwner == l->lid)
        s_lockOwner = 0;
    s_cv.notify_all();
}

// Ends the links of a connection (s_mutex held).
static void EndLinksOf(uint64_t conn)
{
    if (conn == 0)
        return;
    std::vector<std::shared_ptr<Link>> ended;
    for (const auto& l : s_links)
        if (l->conn == conn)
            ended.push_back(l);
    for (const auto& l : ended)
        EndLink(l);
}

void Vxi11EndConnection(uint64_t conn)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    EndLinksOf(conn);
}

// ---- Places -----------------------------------------------------------------

// Shuts a connection down to free its place (s_mutex held): its thread sees
// the end at once and ends its links; the server thread closes the socket
// once it has joined that thread.
static void Evict(Connection* c, const char* why)
{
    c->evicted = true;
    shutdown(c->fd, SHUT_RDWR);
    LOG_INFO(kLogVxi11, "[vxi-INFO] a connection closed: %s\r\n", why);
}

static bool HasLink(uint64_t conn)
{
    for (const auto& l : s_links)
        if (l->conn == conn)
            return true;
    return false;
}

// A place for a new connection when every one is taken (s_mutex held): the
// connection without a link that has waited longest is closed; false when
// every connection has a link.
static bool MakeRoom(std::list<Connection>& conns)
{
    Connection* oldest = nullptr;
    for (Connection& c : conns)
        if (!c.evicted && !c.done && !HasLink(c.id) && (!oldest || c.since < oldest->since))
            oldest = &c;
    if (!oldest)
        return false;
    Evict(oldest, "its place taken by a new one");
    return true;
}

// A link for create_link when every one is open (s_mutex held): the links of
// the connection whose unfinished record began first end, and that
// connection is closed; false when no link's connection is receiving one.
static bool FreeLink()
{
    Connection* oldest = nullptr;
    for (const auto& l : s_links) {
        Connection* c = l->connection;
        if (c && c->inRecord && !c->evicted && (!oldest || c->since < oldest->since))
            oldest = c;
    }
    if (!oldest)
        return false;
    Evict(oldest, "its link taken by a new one");
    EndLinksOf(oldest->id);
    return true;
}

// Whether the peer of the caller's connection has hung up (or the socket
// failed).
static bool CallerHungUp()
{
    const int fd = Caller().fd;
    if (fd < 0)
        return false;
    pollfd pf{fd, POLLRDHUP, 0};
    return poll(&pf, 1, 0) > 0 && (pf.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

static void CloseLinks()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    while (!s_links.empty())
        EndLink(s_links.back());
    s_nextLid = KRV5000_LID;
    s_lockOwner = 0;
}

static Clock::time_point Deadline(u_long ms)
{
    return Clock::now() + std::chrono::milliseconds(std::min<u_long>(ms, kWaitMaxMs));
}

// Waits (lock held on s_mutex) until pred holds, the link ends, an abort of
// the link comes, the caller's peer hangs up (which ends the links of its
// connection) or the server stops; the error that ended the wait, or
// VXI11_OK with pred true. onTimeout is the error of a wait that ran out.
template <typename Pred>
static long WaitFor(std::unique_lock<std::mutex>& lock, const Link& l, Clock::time_point deadline, long onTimeout,
                    Pred pred)
{
    const uint64_t aborts = l.aborts;
    struct Counted {
        Counted() { ++s_waiting; }
        ~Counted() { --s_waiting; }
    } counted;
    for (;;) {
        if (l.closed)
            return VXI11_ERR_INVALID_LINK;
        if (l.aborts != aborts)
            return VXI11_ERR_ABORT;
        if (s_stop)
            return VXI11_ERR_IO;
        if (pred())
            return VXI11_OK;
        if (CallerHungUp()) {
            EndLinksOf(Caller().conn);
            return VXI11_ERR_IO;
        }
        const Clock::time_point look = Clock::now() + std::chrono::milliseconds(kLoopPollMs);
        if (s_cv.wait_until(lock, std::min(deadline, look)) == std::cv_status::timeout && !pred() &&
            Clock::now() >= deadline)
            return onTimeout;
    }
}

// Until no other link holds the lock: at once without the waitlock flag,
// else up to lockTimeout (s_mutex held).
static long AwaitLock(std::unique_lock<std::mutex>& lock, const Link& l, long flags, u_long lockTimeout)
{
    const auto free = [&] { return s_lockOwner == 0 || s_lockOwner == l.lid; };
    if (free())
        return VXI11_OK;
    if (!(flags & VXI11_FLAG_WAITLOCK))
        return VXI11_ERR_LOCKED;
    return WaitFor(lock, l, Deadline(lockTimeout), VXI11_ERR_LOCKED, free);
}

// The link a call names (s_mutex held), once no other link holds the lock
// when the call needs the device (flags and lockTimeout as AwaitLock's);
// null with *error set when there is none or the lock stays taken.
static std::shared_ptr<Link> CallLink(std::unique_lock<std::mutex>& lock, long lid, long* error, bool device = false,
                                      long flags = 0, u_long lockTimeout = 0)
{
    std::shared_ptr<Link> l = FindLink(lid);
    *error = l ? VXI11_OK : VXI11_ERR_INVALID_LINK;
    if (l && device)
        *error = AwaitLock(lock, *l, flags, lockTimeout);
    return *error == VXI11_OK ? l : nullptr;
}

// ---- Handlers ---------------------------------------------------------------

bool_t create_link_1_svc(Create_LinkParms* a, Create_LinkResp* r, svc_req*)
{
    // The abort channel is on the TCP port, where DEVICE_ASYNC is registered.
    r->abortPort = s_tcpPort;
    r->maxRecvSize = VXI11_MAX_RECV_SIZE;
    r->lid = 0;
    if (!a->device || std::strcmp(a->device, kDeviceName) != 0) {
        r->error = VXI11_ERR_NO_DEVICE;
        return TRUE;
    }
    // A link lives as long as its connection: there is none over UDP.
    if (Caller().udp) {
        r->error = VXI11_ERR_NOT_SUPPORTED;
        return TRUE;
    }
    std::unique_lock<std::mutex> lock(s_mutex);
    if (static_cast<int>(s_links.size()) >= kVxi11MaxLinks && !FreeLink()) {
        r->error = VXI11_ERR_NO_RESOURCES;
        return TRUE;
    }
    auto l = std::make_shared<Link>();
    l->lid = s_nextLid++;
    l->conn = Caller().conn;
    l->connection = t_connection;
    l->peer = Caller().peer;
    s_links.push_back(l);
    if (a->lockDevice) {
        const long e = AwaitLock(lock, *l, VXI11_FLAG_WAITLOCK, a->lock_timeout);
        if (e != VXI11_OK) {
            if (!l->closed)
                EndLink(l);
            r->error = e;
            return TRUE;
        }
        s_lockOwner = l->lid;
    }
    r->error = VXI11_OK;
    r->lid = l->lid;
    return TRUE;
}


// A message of the link refused (s_mutex held, released meanwhile): the
// command thread queues -223 for it in the order of the link's messages,
// and an upload the link armed, which would have taken it as its data, is
// disarmed, so that the next message runs as a command (as over USBTMC).
static void PostRefused(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Link>& l)
{
    ++l->queued;
    l->posted.push_back(0);
    lock.unlock();
    const int r = scpi_msg_cmd_post_refused(l, SCPI_ERROR_TOO_MUCH_DATA);
    lock.lock();
    if (r != 0) {
        --l->queued;
        l->posted.pop_back();
        s_cv.notify_all();
    }
}

// Posts a message assembled on the heap, which the queue takes over; a post
// replaced (tests) gets it as text, and it is freed here.
static int PostHeap(const std::shared_ptr<Link>& l, char* text, size_t size)
{
    const Vxi11PostFn post = s_post;
    if (post == scpi_msg_cmd_post)
        return scpi_msg_cmd_post_heap(l, text, static_cast<int>(size));
    const int r = post(l, text, static_cast<int>(size));
    std::free(text);
    return r;
}

// The record of the call being served when it holds the n bytes at data
// (null otherwise: a call not read by a connection's thread).
static HeapText* RecordHolding(const char* data, size_t n)
{
    HeapText* rec = t_record;
    if (!rec || !rec->data())
        return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(data), from = reinterpret_cast<uintptr_t>(rec->data());
    return at >= from && at - from <= rec->size() && n <= rec->size() - (at - from) ? rec : nullptr;
}

// The record's buffer as the message's text: the n bytes at data moved to
// its start, shrunk to them (in place), the record empty after.
static char* TakeRecord(HeapText* rec, const char* data, size_t n)
{
    std::memmove(rec->data(), data, n);
    rec->Resize(n);
    return rec->Take();
}

bool_t device_write_1_svc(Device_WriteParms* a, Device_WriteResp* r, svc_req*)
{
    r->error = VXI11_OK;
    r->size = 0;
    std::unique_lock<std::mutex> lock(s_mutex);
    const std::shared_ptr<Link> l = CallLink(lock, a->lid, &r->error, true, a->flags, a->lock_timeout);
    if (!l)
        return TRUE;
    const size_t n = a->data.data_len;
    const char* data = a->data.data_val ? a->data.data_val : "";
    const int32_t now = GetTimeus();
    if (l->continuing &&
        static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(l->partUs))) >
            static_cast<int64_t>(l->ioTimeout) * kUsPerMs)
        l->DropMessage();  // the rest came too late: start anew
    const char last = n ? data[n - 1] : l->message.empty() ? '\0' : l->message.back();
    const bool complete = (a->flags & VXI11_FLAG_END) || (!l->continuing && (last == '\n' || last == '\r'));
    // Every copy of the data is charged: a message being assembled by its
    // capacity (it is handed to the command queue as it is), and the queue's
    // copy of a message that came whole in this call (the call's record
    // holds the data meanwhile).
    const bool whole = !l->continuing && complete;
    // A large whole message takes its record's buffer over, and with it the
    // record's charge: the bytes are held once.
    HeapText* rec = whole && n > kVxi11FreeBytes ? RecordHolding(data, n) : nullptr;
    if (rec)
        Recharge(rec->capacity(), 0);
    const size_t size = l->message.size() + n;
    size_t capacity = l->message.capacity();
    if (!whole && size > capacity)
        capacity = std::max(size, std::min(kMaxMessage, 2 * capacity));
    const size_t grows = whole ? size : capacity - l->message.capacity();
    bool refused = n > kMaxMessage - l->message.size() || !l->Hold(l->held + grows);
    if (!refused && !whole && !l->message.Reserve(capacity)) {
        l->Hold(l->held - grows);
        refused = true;
    }
    if (refused) {
        VXI_ERRO("alloc mem error!\r\n");
        r->error = VXI11_ERR_NO_MEMORY;
        if (rec) {  // its charge is gone: its memory goes now
            a->data.data_val = nullptr;
            rec->Clear();
        }
        l->DropMessage();
        PostRefused(lock, l);
        return TRUE;
    }
    r->size = static_cast<u_long>(n);
    if (!whole)
        l->message.Append(data, n);
    if (!complete) {
        l->ioTimeout = static_cast<uint32_t>(a->io_timeout);
        l->partUs = now;
        l->continuing = true;
        return TRUE;
    }
    // The message as the client sent it (the command thread adds the line
    // end a command needs); an empty one is an empty line. It stays charged
    // as posted until the command thread takes it.
    l->continuing = false;
    char* text = nullptr;
    if (!whole) {
        l->Hold(l->held - l->message.capacity() + size);
        text = l->message.Take();
    }
    l->posted.push_back(size);
    ++l->queued;
    lock.unlock();
    if (rec) {
        text = TakeRecord(rec, data, n);
        a->data.data_val = nullptr;  // in the call's bytes no more
    }
    // The command thread engages the front-panel lock of SCPI as it runs it.
    int posted = 0;
    if (size == 0)
        posted = s_post.load()(l, "\n", 1);
    else if (whole && !rec)
        posted = s_post.load()(l, data, static_cast<int>(size));
    else
        posted = text ? PostHeap(l, text, size) : -1;
    lock.lock();
    if (posted != 0) {
        --l->queued;
        l->Hold(l->held - l->posted.back());
        l->posted.pop_back();
        s_cv.notify_all();
        r->error = VXI11_ERR_IO;  // not taken: the reply would never come
        PostRefused(lock, l);
    }
    return TRUE;
}

bool_t device_read_1_svc(Device_ReadParms* a, Device_ReadResp* r, svc_req*)
{
    r->error = VXI11_OK;
    r->reason = 0;
    r->data.data_len = 0;
    r->data.data_val = nullptr;
    const Clock::time_point deadline = Deadline(a->io_timeout);
    std::unique_lock<std::mutex> lock(s_mutex);
    const std::shared_ptr<Link> l = CallLink(lock, a->lid, &r->error, true, a->flags, a->lock_timeout);
    if (!l) {
        r->reason = VXI11_REASON_END;
        return TRUE;
    }
    if (!l->Replied())  // under s_mutex: an abort after this line ends the wait
        LOG_DEBUG(kLogVxi11, "[vxi-DEBUG] link %ld: a read waits for its reply\r\n", static_cast<long>(a->lid));
    if ((r->error = WaitFor(lock, *l, deadline, VXI11_ERR_IO_TIMEOUT, [&] { return l->Replied(); })) != VXI11_OK)
        return TRUE;
    const size_t avail = l->reply.size() - l->replyHead;
    const size_t n = std::min<size_t>(avail, a->requestSize);
    char* data = n > 0 ? static_cast<char*>(std::malloc(n)) : nullptr;
    if (n > 0 && !data) {
        VXI_ERRO("alloc mem error!\r\n");
        r->error = VXI11_ERR_NO_MEMORY;
        return TRUE;
    }
    if (n > 0)
        std::memcpy(data, l->reply.data() + l->replyHead, n);
    l->replyHead += n;
    r->data.data_val = data;
    r->data.data_len = static_cast<u_int>(n);
    // END with the last piece of the reply only.
    if (n == avail) {
        r->reason = VXI11_REASON_END;
        l->ClearReply();
    } else {
        r->reason = VXI11_REASON_REQCNT;
    }
    return TRUE;
}

bool_t device_clear_1_svc(Device_GenericParms* a, Device_Error* r, svc_req*)
{
    std::unique_lock<std::mutex> lock(s_mutex);
    const std::shared_ptr<Link> l = CallLink(lock, a->lid, &r->error, true, a->flags, a->lock_timeout);
    if (!l)
        return TRUE;
    l->ClearReply();
    l->DropMessage();
    l->skip = l->queued;
    l->muted = l->running;
    l->cancelUpload = true;
    s_cv.notify_all();
    return TRUE;
}

bool_t device_abort_1_svc(Device_Link* lid, Device_Error* r, svc_req*)
{
    std::unique_lock<std::mutex> lock(s_mutex);
    // The abort channel is a connection of its own.
    const std::shared_ptr<Link> l = FindLink(*lid, true);
    r->error = l ? VXI11_OK : VXI11_ERR_INVALID_LINK;
    if (l) {
        ++l->aborts;  // a call of the link that waits now ends
        s_cv.notify_all();
    }
    return TRUE;
}

bool_t destroy_link_1_svc(Device_Link* lid, Device_Error* r, svc_req*)
{
    std::unique_lock<std::mutex> lock(s_mutex);
    if (const std::shared_ptr<Link> l = CallLink(lock, *lid, &r->error))
        EndLink(l);
    return TRUE;
}

bool_t device_lock_1_svc(Device_LockParms* a, Device_Error* r, svc_req*)
{
    std::unique_lock<std::mutex> lock(s_mutex);
    if (const std::shared_ptr<Link> l = CallLink(lock, a->lid, &r->error, true, a->flags, a->lock_timeout))
        s_lockOwner = l->lid;
    return TRUE;
}

bool_t device_unlock_1_svc(Device_Link* lid, Device_Error* r, svc_req*)
{
    std::unique_lock<std::mutex> lock(s_mutex);
    if (!CallLink(lock, *lid, &r->error))
        return TRUE;
    if (s_lockOwner != *lid) {
        r->error = VXI11_ERR_NO_LOCK;
        return TRUE;
    }
    s_lockOwner = 0;
    s_cv.notify_all();
    r->error = VXI11_OK;
    return TRUE;
}

bool_t device_readstb_1_svc(Device_GenericParms* a, Device_ReadStbResp* r, svc_req*)
{
    r->stb = 0;
    bool replied = false;
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        const std::shared_ptr<Link> l = CallLink(lock, a->lid, &r->error, true, a->flags, a->lock_timeout);
        if (!l)
            return TRUE;
        replied = l->Replied();
    }
    // Message available: this link's reply.
    int stb = ScpiStatusByte() & ~STB_MAV;
    if (replied)
        stb |= STB_MAV;
    r->stb = static_cast<u_char>(stb);
    return TRUE;
}

bool_t device_docmd_1_svc(Device_DocmdParms*, Device_DocmdResp* r, svc_req*)
{
    r->error = VXI11_OK;
    r->data_out.data_out_len = 0;
    r->data_out.data_out_val = nullptr;
    return TRUE;
}

// The procedures that do nothing and answer error 0.
template <typename A>
static bool_t NoOp(A*, Device_Error* r, svc_req*)
{
    r->error = VXI11_OK;
    return TRUE;
}
bool_t device_trigger_1_svc(Device_GenericParms* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t device_remote_1_svc(Device_GenericParms* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t device_local_1_svc(Device_GenericParms* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t device_enable_srq_1_svc(Device_EnableSrqParms* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t create_intr_chan_1_svc(Device_RemoteFunc* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t destroy_intr_chan_1_svc(void* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t device_intr_srq_1_svc(Device_SrqParms*, void*, svc_req*) { return TRUE; }

// ---- Procedures -------------------------------------------------------------

template <typename T>
constexpr size_t RecordSize() { return sizeof(T); }
template <>
constexpr size_t RecordSize<void>() { return 0; }

template <typename A, typename R, bool_t (*F)(A*, R*, svc_req*)>
static bool_t Call(void* a, void* r, svc_req* q)
{
    static_assert(RecordSize<A>() <= kVxi11MaxRecord && RecordSize<R>() <= kVxi11MaxRecord, "record too large");
    return F(static_cast<A*>(a), static_cast<R*>(r), q);
}

template <typename A, bool_t (*X)(XDR*, A*)>
static bool_t Decode(XDR* x, void* a) { return X(x, static_cast<A*>(a)); }
static bool_t DecodeNone(XDR*, void*) { return TRUE; }

// A write's arguments with its data left in the call's bytes (no copy): the
// data points into them (xdrmem gives it in place from an aligned buffer;
// otherwise it is copied as the codec copies it).
static bool_t DecodeWriteInPlace(XDR* x, void* arg)
{
    auto* w = static_cast<Device_WriteParms*>(arg);
    u_int n = 0;
    if (!xdr_Device_Link(x, &w->lid) || !xdr_u_long(x, &w->io_timeout) || !xdr_u_long(x, &w->lock_timeout) ||
        !xdr_Device_Flags(x, &w->flags))
        return FALSE;
    const u_int at = xdr_getpos(x);
    if (!xdr_u_int(x, &n) || n > VXI11_MAX_DATA)
        return FALSE;
    if (n == 0) {
        w->data.data_len = 0;
        return TRUE;
    }
    if (int32_t* in = xdr_inline(x, (n + 3) & ~3u)) {
        w->data.data_val = reinterpret_cast<char*>(in);
        w->data.data_len = n;
        return TRUE;
    }
    return xdr_setpos(x, at) && xdr_bytes(x, &w->data.data_val, &w->data.data_len, VXI11_MAX_DATA);
}

// Any codec as the library's codec type (through the generic function
// pointer type, which the conversion warning leaves alone).
#define VXI11_XDR(x) reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(x))
#define VXI11_PROC(prog, vers, proc, A, xa, R, xr, f)                                                     \
    {prog, vers, proc, VXI11_XDR(xa), RecordSize<A>(), VXI11_XDR(xr), RecordSize<R>(), Call<A, R, f>, \
     Decode<A, xa>, false}

static const Vxi11Proc kProcs[] = {
    VXI11_PROC(DEVICE_ASYNC, DEVICE_ASYNC_VERSION, device_abort, Device_Link, xdr_Device_Link, Device_Error,
               xdr_Device_Error, device_abort_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, create_link, Create_LinkParms, xdr_Create_LinkParms,
               Create_LinkResp, xdr_Create_LinkResp, create_link_1_svc),
    {DEVICE_CORE, DEVICE_CORE_VERSION, device_write, VXI11_XDR(xdr_Device_WriteParms), sizeof(Device_WriteParms),
     VXI11_XDR(xdr_Device_WriteResp), sizeof(Device_WriteResp),
     Call<Device_WriteParms, Device_WriteResp, device_write_1_svc>, DecodeWriteInPlace, true},
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, device_read, Device_ReadParms, xdr_Device_ReadParms,
               Device_ReadResp, xdr_Device_ReadResp, device_read_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, device_readstb, Device_GenericParms, xdr_Device_GenericParms,
               Device_ReadStbResp, xdr_Device_ReadStbResp, device_readstb_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, device_trigger, Device_GenericParms, xdr_Device_GenericParms,
               Device_Error, xdr_Device_Error, device_trigger_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, device_clear, Device_GenericParms, xdr_Device_GenericParms,
               Device_Error, xdr_Device_Error, device_clear_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, device_remote, Device_GenericParms, xdr_Device_GenericParms,
               Device_Error, xdr_Device_Error, device_remote_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, device_local, Device_GenericParms, xdr_Device_GenericParms,
               Device_Error, xdr_Device_Error, device_local_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, device_lock, Device_LockParms, xdr_Device_LockParms, Device_Error,
               xdr_Device_Error, device_lock_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, device_unlock, Device_Link, xdr_Device_Link, Device_Error,
               xdr_Device_Error, device_unlock_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, device_enable_srq, Device_EnableSrqParms, xdr_Device_EnableSrqParms,
               Device_Error, xdr_Device_Error, device_enable_srq_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, device_docmd, Device_DocmdParms, xdr_Device_DocmdParms,
               Device_DocmdResp, xdr_Device_DocmdResp, device_docmd_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, destroy_link, Device_Link, xdr_Device_Link, Device_Error,
               xdr_Device_Error, destroy_link_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, create_intr_chan, Device_RemoteFunc, xdr_Device_RemoteFunc,
               Device_Error, xdr_Device_Error, create_intr_chan_1_svc),
    {DEVICE_CORE, DEVICE_CORE_VERSION, destroy_intr_chan, VXI11_XDR(xdr_void), 0, VXI11_XDR(xdr_Device_Error),
     sizeof(Device_Error), Call<void, Device_Error, destroy_intr_chan_1_svc>, DecodeNone, false},
    {DEVICE_INTR, DEVICE_INTR_VERSION, device_intr_srq, VXI11_XDR(xdr_Device_SrqParms), sizeof(Device_SrqParms),
     VXI11_XDR(xdr_void), 0, Call<Device_SrqParms, void, device_intr_srq_1_svc>,
     Decode<Device_SrqParms, xdr_Device_SrqParms>, false},
};

const Vxi11Proc* Vxi11FindProc(rpcprog_t prog, rpcvers_t vers, rpcproc_t proc)
{
    for (const Vxi11Proc& p : kProcs)
        if (p.prog == prog && p.vers == vers && p.proc == proc)
            return &p;
    return nullptr;
}

struct Program {
    rpcprog_t prog;
    rpcvers_t vers;
    const char* udpText;
    const char* tcpText;
};
static const Program kPrograms[] = {
    {DEVICE_ASYNC, DEVICE_ASYNC_VERSION, "unable to register (DEVICE_ASYNC, DEVICE_ASYNC_VERSION, udp).",
     "unable to register (DEVICE_ASYNC, DEVICE_ASYNC_VERSION, tcp)."},
    {DEVICE_CORE, DEVICE_CORE_VERSION, "unable to register (DEVICE_CORE, DEVICE_CORE_VERSION, udp).",
     "unable to register (DEVICE_CORE, DEVICE_CORE_VERSION, tcp)."},
    {DEVICE_INTR, DEVICE_INTR_VERSION, "unable to register (DEVICE_INTR, DEVICE_INTR_VERSION, udp).",
     "unable to register (DEVICE_INTR, DEVICE_INTR_VERSION, tcp)."},
};

// ---- RPC messages -----------------------------------------------------------

bool Vxi11HandleCall(const char* bytes, size_t length, std::vector<char>* out, const Vxi11Caller& caller)
{
    if (length > kVxi11MaxCall)
        return false;
    XDR x;
    xdrmem_create(&x, const_cast<char*>(bytes), static_cast<u_int>(length), XDR_DECODE);
    rpc_msg call{};
    char cred[MAX_AUTH_BYTES], verf[MAX_AUTH_BYTES];
    call.rm_call.cb_cred.oa_base = cred;
    call.rm_call.cb_verf.oa_base = verf;
    std::unique_lock<std::mutex> decoding(Vxi11DecodeLock());
    if (!xdr_callmsg(&x, &call) || call.rm_direction != CALL) {
        xdr_destroy(&x);
        return false;
    }
    rpc_msg reply{};
    reply.rm_xid = call.rm_xid;
    reply.rm_direction = REPLY;
    alignas(std::max_align_t) char arg[kVxi11MaxRecord] = {};
    size_t decodedCharge = 0;  // charged for a decoded copy of the arguments
    alignas(std::max_align_t) char res[kVxi11MaxRecord] = {};
    const call_body& c = call.rm_call;
    const Vxi11Proc* p = nullptr;
    bool handled = false;
    if (c.cb_rpcvers != RPC_MSG_VERSION) {
        reply.rm_reply.rp_stat = MSG_DENIED;
        reply.rjcted_rply.rj_stat = RPC_MISMATCH;
        reply.rjcted_rply.rj_vers.low = reply.rjcted_rply.rj_vers.high = RPC_MSG_VERSION;
    } else {
        reply.rm_reply.rp_stat = MSG_ACCEPTED;
        accepted_reply& ar = reply.acpted_rply;
        ar.ar_verf = _null_auth;
        ar.ar_stat = SUCCESS;
        ar.ar_results.where = nullptr;
        ar.ar_results.proc = VXI11_XDR(xdr_void);
        const Program* prog = nullptr;
        for (const Program& g : kPrograms)
            if (g.prog == c.cb_prog)
                prog = &g;
        if (!prog) {
            ar.ar_stat = PROG_UNAVAIL;
        } else if (c.cb_vers != prog->vers) {
            ar.ar_stat = PROG_MISMATCH;
            ar.ar_vers.low = ar.ar_vers.high = prog->vers;
        } else if (c.cb_proc == NULLPROC) {
            // answered with no results
        } else if (!(p = Vxi11FindProc(c.cb_prog, c.cb_vers, c.cb_proc))) {
            ar.ar_stat = PROC_UNAVAIL;
        } else if (!p->inPlace && !Recharge(0, decodedCharge = length)) {
            // The decoded copy of its arguments (at most the call's bytes)
            // does not fit what the server may hold.
            VXI_ERRO("call arguments over %zu bytes in all refused\r\n", kVxi11MaxBuffered);
            xdr_destroy(&x);
            return false;
        } else if (!p->decode(&x, arg)) {
            ar.ar_stat = GARBAGE_ARGS;
        } else {
            decoding.unlock();
            t_call = &caller;
            svc_req req{};
            req.rq_prog = c.cb_prog;
            req.rq_vers = c.cb_vers;
            req.rq_proc = c.cb_proc;
            handled = p->handler(arg, res, &req);
            t_call = nullptr;
            if (handled && p->resSize > 0) {
                ar.ar_results.where = res;
                ar.ar_results.proc = p->resXdr;
            } else if (!handled) {
                ar.ar_stat = SYSTEM_ERR;
            }
        }
    }
    xdr_destroy(&x);
    bool ok = true;
    const u_long size = xdr_sizeof(VXI11_XDR(xdr_replymsg), &reply);
    out->assign(size, 0);
    XDR e;
    xdrmem_create(&e, out->data(), static_cast<u_int>(size), XDR_ENCODE);
    if (!xdr_replymsg(&e, &reply))
        ok = false;
    out->resize(xdr_getpos(&e));
    xdr_destroy(&e);
    if (p) {
        if (p->inPlace) {
            // Data left in the call's bytes is not the decoder's to free.
            auto* w = reinterpret_cast<Device_WriteParms*>(arg);
            const uintptr_t at = reinterpret_cast<uintptr_t>(w->data.data_val);
            const uintptr_t from = reinterpret_cast<uintptr_t>(bytes);
            if (at >= from && at < from + length)
                w->data.data_val = nullptr;
        }
        xdr_free(p->argXdr, arg);  // also what was decoded before a fault
        Recharge(decodedCharge, 0);
        if (handled && p->resSize > 0)
            xdr_free(p->resXdr, res);
    }
    return ok;
}

// ---- Transports -------------------------------------------------------------

// Until the connection has bytes to read (or has ended); false when the
// server stops, the socket fails or the connection stays quiet for the idle
// limit.
static bool AwaitRecord(Connection* c)
{
    for (;;) {
        pollfd pf{c->fd, POLLIN, 0};
        const int w = poll(&pf, 1, kLoopPollMs);
        if (s_stop)
            return false;
        if (w > 0)
            return true;
        if (w < 0 && errno != EINTR)
            return false;
        if (w == 0 && Clock::now() - c->quietSince >= std::chrono::milliseconds(s_idleLimitMs.load())) {
            LOG_INFO(kLogVxi11, "[vxi-INFO] an idle connection closed\r\n");
            return false;
        }
    }
}

// Reads n bytes of a record by its deadline, looking at the stop flag
// between waits; false when the peer closed or failed, the server stops or
// the deadline passes.
static bool ReadFull(Connection* c, char* p, size_t n, Clock::time_point deadline)
{
    while (n > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            LOG_INFO(kLogVxi11, "[vxi-INFO] a record not whole within %u ms: connection closed\r\n",
                     static_cast<unsigned>(s_recordLimitMs.load()));
            return false;
        }
        pollfd pf{c->fd, POLLIN, 0};
        const int w = poll(&pf, 1, static_cast<int>(std::min<long long>(left, kLoopPollMs)));
        if (s_stop)
            return false;
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return false;
        if (w == 0)
            continue;
        const ssize_t r = recv(c->fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

static void SetInRecord(Connection* c, bool on)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    c->inRecord = on;
    if (on)
        c->since = Clock::now();
}

// One record of fragments (record marking), whole within the record limit
// from its first byte, its buffer charged to the total as it grows; false
// at the end of the connection, for a record over kVxi11MaxCall, one that
// does not fit the total or one that comes too slowly.
static bool ReadRecord(Connection* c, HeapText* rec)
{
    rec->Resize(0);
    if (!AwaitRecord(c))
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(s_recordLimitMs.load());
    SetInRecord(c, true);
    for (;;) {
        unsigned char mark[4];
        if (!ReadFull(c, reinterpret_cast<char*>(mark), sizeof mark, deadline))
            return false;
        const uint32_t h = static_cast<uint32_t>(mark[0]) << 24 | mark[1] << 16 | mark[2] << 8 | mark[3];
        size_t left = h & ~kLastFragment;
        if (left > kVxi11MaxCall - rec->size()) {
            VXI_ERRO("call over %zu bytes refused\r\n", kVxi11MaxCall);
            return false;
        }
        // Grown as the bytes come, not as announced (doubled, to the end of
        // the last fragment at most); in place, so charged by the new
        // capacity alone.
        const size_t end = h & kLastFragment ? rec->size() + left : kVxi11MaxCall;
        while (left > 0) {
            const size_t n = std::min(left, kReadChunk);
            const size_t at = rec->size();
            if (at + n > rec->capacity()) {
                const size_t was = rec->capacity();
                const size_t room = std::max(at + n, std::min(2 * was, end));
                if (!Recharge(was, room)) {
                    VXI_ERRO("records over %zu bytes in all: connection closed\r\n", kVxi11MaxBuffered);
                    return false;
                }
                if (!rec->Reserve(room)) {
                    Recharge(room, was);
                    VXI_ERRO("alloc mem error!\r\n");
                    return false;
                }
            }
            rec->Resize(at + n);
            if (!ReadFull(c, rec->data() + at, n, deadline))
                return false;
            left -= n;
        }
        if (h & kLastFragment) {
            SetInRecord(c, false);
            return true;
        }
    }
}

// A record's buffer after its call: its charge goes, and a large one's memory.
static void ReleaseRecord(HeapText* rec)
{
    Recharge(rec->capacity(), 0);
    if (rec->capacity() > kVxi11FreeBytes)
        rec->Clear();
    else
        rec->Resize(0);
}

// Writes the reply as one fragment; false when the peer does not take it in time.
static bool WriteRecord(int fd, const std::vector<char>& reply)
{
    const uint32_t h = static_cast<uint32_t>(reply.size()) | kLastFragment;
    std::vector<char> out = {static_cast<char>(h >> 24), static_cast<char>(h >> 16), static_cast<char>(h >> 8),
                             static_cast<char>(h)};
    out.insert(out.end(), reply.begin(), reply.end());
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    size_t done = 0;
    while (done < out.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd pf{fd, POLLOUT, 0};
        const int w = left > 0 ? poll(&pf, 1, static_cast<int>(std::min<long long>(left, kLoopPollMs))) : 0;
        if (s_stop || (w == 0 && left <= 0) || (w < 0 && errno != EINTR))
            return false;
        if (w <= 0)
            continue;
        const ssize_t r = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (r > 0)
            done += static_cast<size_t>(r);
    }
    return true;
}

// What this thread's allocator arena keeps of a connection's buffers goes
// back to the system. Under a sanitizer its own allocator serves malloc: the
// C library's pools are unused, and trimming them from several threads at
// once races their first set-up.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KRV_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KRV_SANITIZER_ALLOCATOR 1
#endif
static void TrimThreadPool()
{
#ifndef KRV_SANITIZER_ALLOCATOR
    malloc_trim(0);
#endif
}

static void ServeConnection(Connection* c)
{
    pthread_setname_np(pthread_self(), "vxi11_conn");
    Vxi11Caller caller;
    caller.conn = c->id;
    caller.fd = c->fd;
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    if (getpeername(c->fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0 && peer.sin_family == AF_INET)
        caller.peer = ntohl(peer.sin_addr.s_addr);
    HeapText call;
    std::vector<char> reply;
    t_connection = c;
    t_record = &call;
    for (;;) {
        const bool got = ReadRecord(c, &call);
        const bool answer = got && Vxi11HandleCall(call.data(), call.size(), &reply, caller);
        ReleaseRecord(&call);
        // no call: nothing to answer on this stream
        if (!answer || !WriteRecord(c->fd, reply))
            break;
        if (reply.capacity() > kVxi11FreeBytes)  // a long read's: not kept while idle
            std::vector<char>().swap(reply);
        c->quietSince = Clock::now();
        std::lock_guard<std::mutex> lock(s_mutex);
        c->since = c->quietSince;
    }
    t_record = nullptr;
    t_connection = nullptr;
    Vxi11EndConnection(c->id);
    call.Clear();
    std::vector<char>().swap(reply);
    TrimThreadPool();
    c->done = true;
}

static void ServeUdp()
{
    pthread_setname_np(pthread_self(), "vxi11_udp");
    std::vector<char> datagram(kUdpMax), reply;
    while (!s_stop) {
        pollfd pf{s_udpFd, POLLIN, 0};
        if (poll(&pf, 1, kLoopPollMs) <= 0)
            continue;
        sockaddr_storage from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(s_udpFd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                   &fromLen);
        if (n <= 0)
            continue;
        Vxi11Caller udp;
        udp.udp = true;
        if (Vxi11HandleCall(datagram.data(), static_cast<size_t>(n), &reply, udp))
            sendto(s_udpFd, reply.data(), reply.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}

// A socket bound to the platform's server address on a free port (a stream
// socket listening); -1 on failure.
static int BoundSocket(int type, uint16_t* port)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(BoardServerAddr());
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        (type == SOCK_STREAM && listen(fd, SOMAXCONN) != 0)) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// ---- Port mapper ------------------------------------------------------------

static bool PortMap(bool set, rpcprog_t prog, rpcvers_t vers, int protocol, uint16_t port)
{
    return set ? pmap_set(prog, vers, protocol, port) : pmap_unset(prog, vers);
}

static std::atomic<Vxi11PortMapFn> s_portMap{PortMap};

void Vxi11SetPortMap(Vxi11PortMapFn map) { s_portMap = map ? map : PortMap; }
bool Vxi11Registered() { return s_registered; }

static void Unregister()
{
    for (const Program& p : kPrograms)
        s_portMap.load()(false, p.prog, p.vers, 0, 0);
}

// Every program on both transports, or none (what a failed try set is
// removed again); *why names the registration that failed.
static bool Register(const char** why)
{
    const Vxi11PortMapFn map = s_portMap;
    for (const Program& p : kPrograms)
        for (const int protocol : {IPPROTO_UDP, IPPROTO_TCP})
            if (!map(true, p.prog, p.vers, protocol, protocol == IPPROTO_UDP ? s_udpPort : s_tcpPort)) {
                *why = protocol == IPPROTO_UDP ? p.udpText : p.tcpText;
                Unregister();
                return false;
            }
    return true;
}

// Registration thread: tries every kVxi11RegisterRetryMs until the port
// mapper takes the programs (it may start after the server) or the server
// stops; the server answers on its ports meanwhile.
static void RegisterUntilDone()
{
    pthread_setname_np(pthread_self(), "vxi11_pmap");
    bool logged = false;
    while (!s_stop) {
        const char* why = nullptr;
        if (Register(&why)) {
            s_registered = true;
            LOG_INFO(kLogVxi11, "[vxi-INFO] registered with the port mapper\r\n");
            return;
        }
        if (!logged)
            VXI_ERRO("%s Trying again every %u ms.\r\n", why, static_cast<unsigned>(kVxi11RegisterRetryMs));
        logged = true;
        for (uint32_t waited = 0; waited < kVxi11RegisterRetryMs && !s_stop; waited += kLoopPollMs)
            Sleepms(kLoopPollMs);
    }
}

static void Teardown()
{
    if (s_registered)
        Unregister();
    s_registered = false;
    if (s_udpFd >= 0)
        close(s_udpFd);
    if (s_tcpFd >= 0)
        close(s_tcpFd);
    s_udpFd = s_tcpFd = -1;
    s_udpPort = s_tcpPort = 0;
}

static int Fail(const char* text)
{
    VXI_ERRO("%s\r\n", text);
    Teardown();
    return -1;
}

int vxi11_init()
{
    if (s_useRpcbind)
        Unregister();  // an earlier run's registrations
    uint16_t port = 0;
    if ((s_udpFd = BoundSocket(SOCK_DGRAM, &port)) < 0)
        return Fail("cannot create udp service.");
    s_udpPort = port;
    if ((s_tcpFd = BoundSocket(SOCK_STREAM, &port)) < 0)
        return Fail("cannot create tcp service.");
    s_tcpPort = port;
    return 0;
}

int vxi11_srv_run()
{
    std::thread udp(ServeUdp);
    std::thread registering;
    if (s_useRpcbind)
        registering = std::thread(RegisterUntilDone);
    std::list<Connection> conns;
    const auto reap = [&](bool all) {
        for (auto it = conns.begin(); it != conns.end();)
            if (all || it->done) {
                it->thread.join();
                close(it->fd);
                it = conns.erase(it);
                --s_connCount;
            } else {
                ++it;
            }
    };
    while (!s_stop) {
        reap(false);
        pollfd pf{s_tcpFd, POLLIN, 0};
        const int n = poll(&pf, 1, kLoopPollMs);
        if (n < 0 && errno != EINTR)
            break;
        if (n <= 0)
            continue;
        const int fd = accept4(s_tcpFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Connections shut down to free their places end at once; their
        // threads are bounded too.
        bool room = static_cast<int>(conns.size()) < kMaxConnectionThreads;
        if (room) {
            std::lock_guard<std::mutex> lock(s_mutex);
            int placed = 0;
            for (const Connection& k : conns)
                placed += !k.evicted && !k.done;
            room = placed < kVxi11MaxConnections || MakeRoom(conns);
        }
        if (!room) {
            close(fd);
            continue;
        }
        conns.emplace_back();
        Connection& c = conns.back();
        c.fd = fd;
        c.id = s_nextConn++;
        c.quietSince = c.since = Clock::now();
        ++s_connCount;
        c.thread = std::thread(ServeConnection, &c);
    }
    if (!s_stop)
        LOG_ERROR(kLogVxi11, "[usb-ERRO]:vxi11_srv_run end! erorr\n");
    // Waiting calls end once they see the stop.
    s_stop = true;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_cv.notify_all();
    }
    reap(true);
    udp.join();
    if (registering.joinable())
        registering.join();
    return -1;
}

void* vxi11_srv_run_thread(void*)
{
    pthread_setname_np(pthread_self(), "vxi11_srv");
    const int r = vxi11_init();
    if (r != 0) {
        LOG_ERROR(kLogVxi11, "[usb-ERRO]:vxi11 server init error,retValue=%d\n", r);
        s_state = -1;
        return nullptr;
    }
    LOG_INFO(kLogVxi11, "[usb-WARN]:vxi11_init ok!\n");
    s_state = 1;
    vxi11_srv_run();
    s_state = 0;
    Teardown();
    return nullptr;
}

// Large buffers (records, messages, their copies) are mapped for themselves
// and unmapped when freed: a fixed threshold, which the allocator otherwise
// raises to the largest block freed, after which such blocks stay in the
// connection threads' arenas.
static void MapLargeBuffers()
{
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, static_cast<int>(kVxi11FreeBytes)); });
}

int scpi_adpt_vxi11_srv_run()
{
    std::lock_guard<std::mutex> lock(s_runMutex);
    if (s_started)
        return 0;
    MapLargeBuffers();
    s_stop = false;
    s_state = 0;
    const int r = pthread_create(&s_thread, nullptr, vxi11_srv_run_thread, nullptr);
    if (r != 0)
        LOG_ERROR(kLogVxi11, "[usb-ERRO]:scpi_thread create error,retValue=%d", r);
    s_started = r == 0;
    return 0;
}

void Vxi11Stop()
{
    std::lock_guard<std::mutex> lock(s_runMutex);
    if (!s_started)
        return;
    {
        std::lock_guard<std::mutex> l(s_mutex);
        s_stop = true;
        s_cv.notify_all();
    }
    pthread_join(s_thread, nullptr);
    s_started = false;
    s_state = 0;
}

void Vxi11Reset()
{
    Vxi11Stop();
    CloseLinks();
    s_stop = false;
    s_post = scpi_msg_cmd_post;
    s_useRpcbind = true;
    s_portMap = PortMap;
    s_idleLimitMs = kVxi11IdleLimitMs;
    s_recordLimitMs = kVxi11RecordLimitMs;
}
KRV_POWER_UP_RESET(StopServers, Vxi11Reset);
