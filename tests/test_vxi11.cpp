// VXI-11 server: the handlers against a recording post, the links' locks,
// replies through the real command thread over RPC (a libtirpc client per
// connection over loopback, without the port mapper), and the eth0 helpers
// on the simulated board.
#include "App/KeyBoard.h"
#include "BaseWave/ArbFile.h"
#include "Communication/ETHLXI/NetHelpers.h"
#include "Communication/ETHLXI/Vxi11Server.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/SCPI/ScpiError.h"
#include "platform/BoardFs.h"
#include "RemoteReplies.h"
#include "SimFixture.h"
#include "StdoutCapture.h"
#include "ThreadWait.h"
#include "UsbtmcFixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

static std::mutex s_postedMutex;
static std::vector<std::string> s_posted;
static std::vector<std::shared_ptr<ScpiReplySink>> s_postedSinks;  // of messages not yet taken
static int s_postResult = 0;

static int RecordPost(const std::shared_ptr<ScpiReplySink>& sink, const char* text, int length)
{
    std::lock_guard<std::mutex> lock(s_postedMutex);
    s_posted.emplace_back(text, static_cast<size_t>(length));
    if (s_postResult == 0)
        s_postedSinks.push_back(sink);
    return s_postResult;
}

// The command thread's part for the messages posted so far: each is begun
// (its text taken), answered with reply and ended.
static void TakeAndRunPosted(const std::string& reply = "")
{
    std::vector<std::shared_ptr<ScpiReplySink>> sinks;
    {
        std::lock_guard<std::mutex> lock(s_postedMutex);
        sinks.swap(s_postedSinks);
    }
    for (const auto& sink : sinks) {
        sink->Begin();
        sink->Append(reply.data(), reply.size());
        sink->End();
    }
}

static std::vector<std::string> TakePosted()
{
    std::lock_guard<std::mutex> lock(s_postedMutex);
    std::vector<std::string> out;
    out.swap(s_posted);
    return out;
}

// Posts go to RecordPost from here on, each taken (a test that refuses them
// sets s_postResult itself), with nothing recorded yet.
static void RecordPosts()
{
    TakePosted();
    {
        std::lock_guard<std::mutex> lock(s_postedMutex);
        s_postResult = 0;
    }
    Vxi11SetPost(RecordPost);
}

struct Piece {
    long error;
    long reason;
    std::string data;
};

// The calls of one link, straight to the handlers.
class Vxi11Test : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        RecordPosts();
    }
    void TearDown() override
    {
        TakeAndRunPosted();
        SimFixture::TearDown();
    }
    static long Link(const char* device = "inst0", bool lockDevice = false, u_long lockTimeout = 0)
    {
        Create_LinkParms a{};
        a.device = const_cast<char*>(device);
        a.lockDevice = lockDevice;
        a.lock_timeout = lockTimeout;
        Create_LinkResp r{};
        EXPECT_TRUE(create_link_1_svc(&a, &r, nullptr));
        EXPECT_EQ(r.maxRecvSize, static_cast<u_long>(VXI11_MAX_RECV_SIZE));
        return r.error == VXI11_OK ? r.lid : -r.error;
    }
    static long Write(long lid, const std::string& data, bool end, u_long ioTimeout = 1000, long flags = 0,
                      u_long lockTimeout = 0)
    {
        Device_WriteParms a{};
        a.lid = lid;
        a.io_timeout = ioTimeout;
        a.lock_timeout = lockTimeout;
        a.flags = flags | (end ? VXI11_FLAG_END : 0);
        a.data.data_len = static_cast<u_int>(data.size());
        a.data.data_val = const_cast<char*>(data.data());
        Device_WriteResp r{};
        EXPECT_TRUE(device_write_1_svc(&a, &r, nullptr));
        if (r.error == VXI11_OK) {
            EXPECT_EQ(r.size, data.size());
        }
        return r.error;
    }
    static Piece Read(long lid, u_long size, u_long ioTimeout = 1000)
    {
        Device_ReadParms a{};
        a.lid = lid;
        a.requestSize = size;
        a.io_timeout = ioTimeout;
        Device_ReadResp r{};
        EXPECT_TRUE(device_read_1_svc(&a, &r, nullptr));
        Piece p{r.error, r.reason, std::string(r.data.data_val ? r.data.data_val : "", r.data.data_len)};
        xdr_free(reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_Device_ReadResp)),
                 reinterpret_cast<char*>(&r));
        return p;
    }
    static long Lock(long lid, long flags = 0, u_long lockTimeout = 0)
    {
        Device_LockParms a{lid, flags, lockTimeout};
        Device_Error e{-1};
        EXPECT_TRUE(device_lock_1_svc(&a, &e, nullptr));
        return e.error;
    }
    // A call that takes a link id and answers an error.
    template <bool_t (*F)(Device_Link*, Device_Error*, svc_req*)>
    static long OnLink(long lid)
    {
        Device_Link l = lid;
        Device_Error e{-1};
        EXPECT_TRUE(F(&l, &e, nullptr));
        return e.error;
    }
    static long Unlock(long lid) { return OnLink<device_unlock_1_svc>(lid); }
    static long Destroy(long lid) { return OnLink<destroy_link_1_svc>(lid); }
    static long Abort(long lid) { return OnLink<device_abort_1_svc>(lid); }
};

TEST_F(Vxi11Test, LinksOnInst0OnlyAndNoneGivesWay)
{
    EXPECT_EQ(Link(), KRV5000_LID);
    EXPECT_EQ(Link(), KRV5000_LID + 1);
    for (const char* name : {"inst1", "", "INST0", "gpib0,1"})
        EXPECT_EQ(Link(name), -VXI11_ERR_NO_DEVICE) << name;
    EXPECT_EQ(Vxi11LinkCount(), 2);
    // A link is gone once destroyed; a full table refuses a new link.
    EXPECT_EQ(Destroy(KRV5000_LID), VXI11_OK);
    EXPECT_EQ(Destroy(KRV5000_LID), VXI11_ERR_INVALID_LINK);
    EXPECT_EQ(Write(KRV5000_LID, "*IDN?", true), VXI11_ERR_INVALID_LINK);
    EXPECT_EQ(Read(KRV5000_LID, 100).error, VXI11_ERR_INVALID_LINK);
    EXPECT_EQ(Read(KRV5000_LID, 100).reason, VXI11_REASON_END);
    while (Vxi11LinkCount() < kVxi11MaxLinks)
        Link();
    EXPECT_EQ(Link(), -VXI11_ERR_NO_RESOURCES);
    EXPECT_EQ(Vxi11LinkCount(), kVxi11MaxLinks);
    EXPECT_EQ(Write(KRV5000_LID + 1, "x", true), VXI11_OK) << "the oldest link stays";
    EXPECT_EQ(TakePosted(), std::vector<std::string>{"x"});
}

// Writes of one link and the messages they post, each as the client sent it
// (the command thread adds the line end a command needs).
TEST_F(Vxi11Test, MessagesAssembledFromWrites)
{
    struct Part {
        std::string data;
        bool end;
    };
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {"END, no line end", {{"*IDN?", true}}, {"*IDN?"}},
        {"line end, no END", {{"*IDN?\n", false}}, {"*IDN?\n"}},
        {"CR, no END", {{"*RST\r", false}}, {"*RST\r"}},
        {"held, then END", {{"*IDN?", false}, {"", true}}, {"*IDN?"}},
        {"parts, the last with END and a line end", {{"*ID", false}, {"N?\n", true}}, {"*IDN?\n"}},
        {"a line end inside a continuing message", {{"AB", false}, {"C\n", false}, {"D", true}}, {"ABC\nD"}},
        {"two messages", {{"A\n", false}, {"B", true}}, {"A\n", "B"}},
        {"empty with END", {{"", true}}, {"\n"}},
    };
    for (const Case& c : cases) {
        const long lid = Link();
        for (const Part& p : c.parts)
            EXPECT_EQ(Write(lid, p.data, p.end), VXI11_OK) << c.name;
        EXPECT_EQ(TakePosted(), c.posted) << c.name;
        Destroy(lid);
    }
}

TEST_F(Vxi11Test, EachLinkAssemblesItsOwnMessage)
{
    const long a = Link(), b = Link();
    Write(a, "CHANnel1:BASe:", false);
    Write(b, "*IDN?", false);
    Write(a, "FREQuency 1000", true);
    Write(b, "", true);
    EXPECT_EQ(TakePosted(), (std::vector<std::string>{"CHANnel1:BASe:FREQuency 1000", "*IDN?"}));
}

TEST_F(Vxi11Test, LatePartStartsAnew)
{
    const long lid = Link();
    Write(lid, "*RS", false, 5);
    SimClockAdvance(6);  // past the part's io_timeout
    Write(lid, "*IDN?", true);
    Write(lid, "*RS", false, 5);
    SimClockAdvance(4);
    Write(lid, "T", true);
    EXPECT_EQ(TakePosted(), (std::vector<std::string>{"*IDN?", "*RST"}));
    // The same across the wrap of the 32-bit microsecond clock (2^31 us).
    SimClockManual(true, 2147483);
    Write(lid, "*RS", false, 5);
    SimClockAdvance(4);
    Write(lid, "T", true);
    SimClockManual(true, 2147483);
    Write(lid, "*RS", false, 5);
    SimClockAdvance(6);
    Write(lid, "*OPC?", true);
    EXPECT_EQ(TakePosted(), (std::vector<std::string>{"*RST", "*OPC?"}));
}

TEST_F(Vxi11Test, RefusedPostIsAnError)
{
    const long lid = Link();
    s_postResult = -1;
    EXPECT_EQ(Write(lid, "*IDN?", true), VXI11_ERR_IO);
    // Nothing of it is waited for.
    EXPECT_EQ(Read(lid, 100, 0).error, VXI11_ERR_IO_TIMEOUT);
}

// Unfinished and posted messages are bounded in all: a write beyond the
// total answers 23 and drops its link's message; what a link holds within
// its free bytes is always taken; a message stays counted until the command
// thread takes it, or its link is cleared or ends.
TEST_F(Vxi11Test, MessagesBoundedInAll)
{
    const std::string chunk(VXI11_MAX_DATA / 4, 'x');
    const long a = Link(), b = Link(), c = Link();
    for (long lid : {a, b})
        for (int n = 0; n < 4; ++n)
            ASSERT_EQ(Write(lid, chunk, false), VXI11_OK);
    StdoutCapture out;
    EXPECT_EQ(Write(c, chunk, false), VXI11_ERR_NO_MEMORY);
    EXPECT_LE(Vxi11BufferedBytes(), kVxi11MaxBuffered);
    EXPECT_EQ(Write(c, "*IDN?", true), VXI11_OK) << "the refused part is gone, a small message goes";
    EXPECT_EQ(TakePosted(), std::vector<std::string>{"*IDN?"});
    EXPECT_EQ(Write(a, "", true), VXI11_OK);
    EXPECT_EQ(TakePosted().at(0).size(), static_cast<size_t>(VXI11_MAX_DATA));
    EXPECT_EQ(Write(c, chunk, false), VXI11_ERR_NO_MEMORY) << "a posted message counts until taken";
    TakeAndRunPosted();
    EXPECT_EQ(Write(c, chunk, false), VXI11_OK) << "taken by the command thread";
    EXPECT_EQ(Write(b, "x", false), VXI11_ERR_NO_MEMORY) << "no message over the largest";
    Device_GenericParms clear{c, 0, 0, 0};
    Device_Error e{-1};
    ASSERT_TRUE(device_clear_1_svc(&clear, &e, nullptr));
    EXPECT_EQ(Vxi11BufferedBytes(), 0u) << "refused and cleared messages hold nothing";
    EXPECT_EQ(Write(b, "", true), VXI11_OK);
    EXPECT_EQ(TakePosted(), std::vector<std::string>{"\n"}) << "b's message was dropped";
    EXPECT_NE(out.Take().find("alloc mem error!"), std::string::npos);
}

// The lock: one link at a time; others fail at once, or wait up to their
// lock_timeout with the waitlock flag; it ends with its link.
TEST_F(Vxi11Test, LockGivesOneLinkTheDevice)
{
    const long a = Link(), b = Link();
    EXPECT_EQ(Unlock(a), VXI11_ERR_NO_LOCK);
    EXPECT_EQ(Lock(a), VXI11_OK);
    EXPECT_EQ(Lock(b), VXI11_ERR_LOCKED);
    EXPECT_EQ(Unlock(b), VXI11_ERR_NO_LOCK);
    EXPECT_EQ(Write(b, "*RST", true), VXI11_ERR_LOCKED);
    EXPECT_EQ(Read(b, 100).error, VXI11_ERR_LOCKED);
    const auto t0 = SteadyClock::now();
    EXPECT_EQ(Write(b, "*RST", true, 1000, VXI11_FLAG_WAITLOCK, 30), VXI11_ERR_LOCKED);
    EXPECT_GE(SteadyClock::now() - t0, milliseconds(30));
    EXPECT_EQ(Link("inst0", true, 0), -VXI11_ERR_LOCKED) << "create_link with lockDevice";
    EXPECT_EQ(Write(a, "A", true), VXI11_OK);
    EXPECT_EQ(TakePosted(), std::vector<std::string>{"A"}) << "only the holder's write went";

    // A waiting write goes once the holder unlocks.
    std::atomic<long> waited{-1};
    std::atomic<pid_t> tid{0};
    std::thread w([&] { waited = Write(b, "B", true, 1000, VXI11_FLAG_WAITLOCK, 60000); });
    ASSERT_TRUE(WaitUntil([] { return Vxi11WaitingCalls() == 1; }));  // in its wait for the lock
    EXPECT_EQ(waited, -1);
    EXPECT_EQ(Unlock(a), VXI11_OK);
    w.join();
    EXPECT_EQ(waited, VXI11_OK);
    EXPECT_EQ(TakePosted(), std::vector<std::string>{"B"});

    // The holder's link ends: so does its lock.
    EXPECT_EQ(Lock(b), VXI11_OK);
    EXPECT_EQ(Lock(b), VXI11_OK) << "the holder may lock again";
    EXPECT_EQ(Destroy(b), VXI11_OK);
    EXPECT_EQ(Lock(a), VXI11_OK);
    const long c = Link("inst0", true, 0);
    EXPECT_EQ(c, -VXI11_ERR_LOCKED);
    EXPECT_EQ(Vxi11LinkCount(), 1) << "a link refused its lock is not kept";
}

// A link that waits for a reply: it times out with error 15, and
// device_abort ends it with 23; the abort does not reach a later call.
TEST_F(Vxi11Test, AbortEndsAPendingRead)
{
    const long a = Link(), b = Link();
    const auto t0 = SteadyClock::now();
    EXPECT_EQ(Read(a, 100, 40).error, VXI11_ERR_IO_TIMEOUT);
    EXPECT_GE(SteadyClock::now() - t0, milliseconds(40));
    // An abort of another link does not end the wait: the reply that comes
    // after it does (a wait checks for an abort before its reply).
    ASSERT_EQ(Write(a, "Q", true), VXI11_OK);
    std::atomic<long> got{-1};
    std::thread r0([&] { got = Read(a, 100, 600000).error; });
    ASSERT_TRUE(WaitUntil([] { return Vxi11WaitingCalls() == 1; }));
    EXPECT_EQ(Abort(b), VXI11_OK);
    TakeAndRunPosted("A\n");
    r0.join();
    EXPECT_EQ(got, VXI11_OK);
    got = -1;
    std::thread r([&] { got = Read(a, 100, 600000).error; });
    ASSERT_TRUE(WaitUntil([] { return Vxi11WaitingCalls() == 1; }));
    EXPECT_EQ(Abort(a), VXI11_OK);
    r.join();
    EXPECT_EQ(got, VXI11_ERR_ABORT);
    EXPECT_EQ(Abort(KRV5000_LID + 9), VXI11_ERR_INVALID_LINK);
    EXPECT_EQ(Read(a, 100, 30).error, VXI11_ERR_IO_TIMEOUT) << "the abort is spent";
    // A read ends when its link ends.
    std::thread r2([&] { got = Read(a, 100, 600000).error; });
    ASSERT_TRUE(WaitUntil([] { return Vxi11WaitingCalls() == 1; }));
    EXPECT_EQ(Destroy(a), VXI11_OK);
    r2.join();
    EXPECT_EQ(got, VXI11_ERR_INVALID_LINK);
}

// ---- Over RPC, through the command thread -----------------------------------

namespace {
template <typename F>
xdrproc_t Xdr(F f) { return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f)); }

// A read's reply decoded as the server decodes calls: one at a time.
bool_t XdrReadResp(XDR* x, Device_ReadResp* r)
{
    std::lock_guard<std::mutex> lock(Vxi11DecodeLock());
    return xdr_Device_ReadResp(x, r);
}

// A libtirpc client of one program on the server's TCP or UDP port.
class RpcClient {
public:
    RpcClient(rpcprog_t prog, uint16_t port, bool tcp)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval wait{5, 0};
        clnt_ = tcp ? clnttcp_create(&a, prog, 1, &sock_, 0, 0) : clntudp_create(&a, prog, 1, wait, &sock_);
    }
    ~RpcClient()
    {
        if (clnt_)
            clnt_destroy(clnt_);
    }
    template <typename A, typename R>
    clnt_stat Call(rpcproc_t proc, bool_t (*xa)(XDR*, A*), A* arg, bool_t (*xr)(XDR*, R*), R* res)
    {
        return CallRaw(proc, Xdr(xa), reinterpret_cast<caddr_t>(arg), Xdr(xr), reinterpret_cast<caddr_t>(res));
    }
    clnt_stat CallRaw(rpcproc_t proc, xdrproc_t xa, caddr_t arg, xdrproc_t xr, caddr_t res)
    {
        timeval t{60, 0};
        return clnt_call(clnt_, proc, xa, arg, xr, res, t);
    }
    CLIENT* clnt_ = nullptr;
    int sock_ = RPC_ANYSOCK;
};

// A VISA-like session: a core connection with one link.
class Session {
public:
    Session() : core_(DEVICE_CORE, Vxi11TcpPort(), true)
    {
        Create_LinkParms cl{};
        cl.device = const_cast<char*>("inst0");
        Create_LinkResp r{};
        if (core_.clnt_ && core_.Call(create_link, xdr_Create_LinkParms, &cl, xdr_Create_LinkResp, &r) == RPC_SUCCESS)
            error_ = r.error;
        lid_ = r.lid;
        abortPort_ = r.abortPort;
    }
    long Write(std::string text, u_long ioTimeout = 20000, long flags = VXI11_FLAG_END)
    {
        Device_WriteParms w{};
        w.lid = lid_;
        w.io_timeout = ioTimeout;
        w.flags = flags;
        w.data.data_len = static_cast<u_int>(text.size());
        w.data.data_val = &text[0];
        Device_WriteResp wr{};
        if (core_.Call(device_write, xdr_Device_WriteParms, &w, xdr_Device_WriteResp, &wr) != RPC_SUCCESS)
            return -1;
        return wr.error;
    }
    // The whole reply, in pieces of chunk bytes; the error of the piece that failed.
    Piece Read(u_long ioTimeout = 20000, u_long chunk = VXI11_MAX_RECV_SIZE)
    {
        Piece whole{0, 0, ""};
        for (;;) {
            Device_ReadParms rd{};
            rd.lid = lid_;
            rd.requestSize = chunk;
            rd.io_timeout = ioTimeout;
            Device_ReadResp rr{};
            if (core_.Call(device_read, xdr_Device_ReadParms, &rd, XdrReadResp, &rr) != RPC_SUCCESS)
                return {-1, 0, whole.data};
            whole.data.append(rr.data.data_val ? rr.data.data_val : "", rr.data.data_len);
            whole.error = rr.error;
            whole.reason = rr.reason;
            clnt_freeres(core_.clnt_, Xdr(xdr_Device_ReadResp), reinterpret_cast<caddr_t>(&rr));
            if (whole.error != VXI11_OK || (whole.reason & VXI11_REASON_END))
                return whole;
        }
    }
    std::string Query(const std::string& text)
    {
        const long e = Write(text);
        if (e != VXI11_OK)
            return "<write error " + std::to_string(e) + ">";
        const Piece p = Read();
        return p.error == VXI11_OK ? p.data : "<read error " + std::to_string(p.error) + ">";
    }
    template <typename A>
    long Generic(rpcproc_t proc, bool_t (*xa)(XDR*, A*), A* arg)
    {
        Device_Error e{-1};
        return core_.Call(proc, xa, arg, xdr_Device_Error, &e) == RPC_SUCCESS ? e.error : -1;
    }
    long Clear()
    {
        Device_GenericParms g{lid_, 0, 0, 1000};
        return Generic(device_clear, xdr_Device_GenericParms, &g);
    }
    long Lock(long flags = 0, u_long lockTimeout = 0)
    {
        Device_LockParms l{lid_, flags, lockTimeout};
        return Generic(device_lock, xdr_Device_LockParms, &l);
    }
    // The client's end of the connection goes, as when its process is killed.
    void HangUp() { shutdown(core_.sock_, SHUT_RDWR); }
    int ReadStb()
    {
        Device_GenericParms g{lid_, 0, 0, 1000};
        Device_ReadStbResp r{};
        if (core_.Call(device_readstb, xdr_Device_GenericParms, &g, xdr_Device_ReadStbResp, &r) != RPC_SUCCESS ||
            r.error != VXI11_OK)
            return -1;
        return r.stb;
    }
    RpcClient core_;
    long error_ = -1;
    long lid_ = 0;
    u_short abortPort_ = 0;
};

// A TCP connection to the server's port (whose sends and receives fail
// rather than hang when the server stops serving it).
int ConnectTcp()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Vxi11TcpPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// Whether the server closed the connection (the client reads its end, or
// its reset when the server left bytes unread).
bool ClosedByServer(int fd)
{
    char c;
    const ssize_t r = recv(fd, &c, 1, 0);
    return r == 0 || (r < 0 && errno == ECONNRESET);
}

// Whether the server has closed the connection or sent anything (it sends
// only replies, and none is due on the sockets asked about).
bool Readable(int fd)
{
    pollfd pf{fd, POLLIN, 0};
    return poll(&pf, 1, 0) > 0;
}

// A record mark.
std::string Mark(uint32_t h)
{
    return std::string{char(h >> 24), char(h >> 16 & 0xff), char(h >> 8 & 0xff), char(h & 0xff)};
}

// Begins a record of 1 MiB on the socket and sends 128 KiB of it: a record
// under way that the server shows by the bytes it holds.
void BeginLongRecord(int fd)
{
    const std::string part = Mark(0x80000000u | (1u << 20)) + std::string(128u << 10, '\0');
    ASSERT_EQ(send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    ASSERT_TRUE(WaitUntil([] { return Vxi11BufferedBytes() > 0; }));
}

// device_enable_srq arguments whose handle is longer than the 40 bytes allowed.
bool_t XdrLongHandle(XDR* x, Device_EnableSrqParms* a)
{
    u_int tooLong = 1000;
    return xdr_Device_Link(x, &a->lid) && xdr_bool(x, &a->enable) && xdr_u_int(x, &tooLong);
}
}  // namespace

class Vxi11RpcTest : public UsbtmcFixture {
protected:
    void SetUp() override
    {
        UsbtmcFixture::SetUp();
        Vxi11UseRpcbind(false);
        // Records of 16 MiB in the client library's small fragments take a
        // while under a sanitizer or an emulator; the limit's own test sets
        // its own.
        Vxi11SetRecordLimit(120000);
        scpi_adpt_vxi11_srv_run();
        ASSERT_TRUE(WaitUntil([] { return Vxi11ServerState() != 0; }));
        ASSERT_EQ(Vxi11ServerState(), 1);
    }
    void TearDown() override
    {
        Vxi11Stop();
        UsbtmcFixture::TearDown();
    }
};

TEST_F(Vxi11RpcTest, ScpiThroughTheCoreChannel)
{
    Session s;
    ASSERT_EQ(s.error_, VXI11_OK);
    EXPECT_EQ(s.abortPort_, Vxi11TcpPort());
    EXPECT_EQ(s.Write("CHANnel1:BASe:FREQuency 2500;:CHANnel1:BASe:FREQuency?"), VXI11_OK);
    const Piece p = s.Read(20000, 5);  // several pieces
    EXPECT_EQ(p.error, VXI11_OK);
    EXPECT_EQ(std::strtod(p.data.c_str(), nullptr), 2500.0) << p.data;
    EXPECT_EQ(p.data.substr(p.data.size() - 2), "\r\n");
    // A message in parts, the last with END and without a line end, runs.
    EXPECT_EQ(s.Write("CHANnel1:BASe:FREQ", 20000, 0), VXI11_OK);
    EXPECT_EQ(s.Write("uency?", 20000, VXI11_FLAG_END), VXI11_OK);
    EXPECT_EQ(std::strtod(s.Read().data.c_str(), nullptr), 2500.0);

    // A setting, then a read: nothing to read, error 15 after io_timeout.
    EXPECT_EQ(s.Write("CHANnel1:BASe:FREQuency 3000"), VXI11_OK);
    const auto t0 = SteadyClock::now();
    EXPECT_EQ(s.Read(150).error, VXI11_ERR_IO_TIMEOUT);
    EXPECT_GE(SteadyClock::now() - t0, milliseconds(150));

    Device_Link lid = s.lid_;
    EXPECT_EQ(s.Generic(destroy_link, xdr_Device_Link, &lid), VXI11_OK);
    EXPECT_EQ(Vxi11LinkCount(), 0);
}

// Clients in parallel, each with its own queries, and a USBTMC host beside
// them: every reply is the asker's.
TEST_F(Vxi11RpcTest, EachLinkReadsItsOwnReplies)
{
    const std::string idn = Query("*IDN?");
    ASSERT_EQ(idn.rfind("KESTA Technologies,", 0), 0u) << idn;
    {
        Session set;
        set.Write("CHANnel1:BASe:FREQuency 1234.5;:CHANnel2:BASe:FREQuency 6789");
    }
    struct Asker {
        std::string question, answer;
        int wrong;
        std::string sample;
    };
    std::vector<Asker> askers = {
        {"*IDN?", idn, 0, ""}, {"CHANnel1:BASe:FREQuency?", "", 0, ""}, {"CHANnel2:BASe:FREQuency?", "", 0, ""}};
    askers[1].answer = Query(askers[1].question);
    askers[2].answer = Query(askers[2].question);
    ASSERT_NE(askers[1].answer, askers[2].answer);
    const int kRounds = 60;
    std::vector<std::thread> threads;
    for (Asker& a : askers)
        threads.emplace_back([&a] {
            Session s;
            for (int i = 0; i < kRounds; ++i) {
                const std::string got = s.Query(a.question);
                if (got != a.answer) {
                    ++a.wrong;
                    a.sample = got;
                }
            }
        });
    int usbWrong = 0;
    for (int i = 0; i < kRounds; ++i)
        usbWrong += Query("CHANnel1:BASe:FREQuency?") != askers[1].answer;
    for (std::thread& t : threads)
        t.join();
    for (const Asker& a : askers)
        EXPECT_EQ(a.wrong, 0) << a.question << " answered " << a.sample;
    EXPECT_EQ(usbWrong, 0);
}

// One link's read waits for its reply; other links are served meanwhile,
// and an abort on the abort channel ends the wait with error 23.
TEST_F(Vxi11RpcTest, PendingReadHoldsUpOnlyItsLink)
{
    Session a, b;
    ASSERT_EQ(a.error_, VXI11_OK);
    std::atomic<long> got{-1};
    std::thread reader([&] { got = a.Read(600000).error; });
    ASSERT_TRUE(WaitUntil([] { return Vxi11WaitingCalls() == 1; })) << "the reader's call in its wait";
    ASSERT_EQ(b.Query("*IDN?").rfind("KESTA", 0), 0u);
    EXPECT_EQ(b.Clear(), VXI11_OK);
    EXPECT_EQ(got, -1) << "the read waits";
    EXPECT_EQ(Vxi11WaitingCalls(), 1);
    RpcClient abort(DEVICE_ASYNC, a.abortPort_, true);
    Device_Link lid = a.lid_;
    Device_Error e{-1};
    ASSERT_EQ(abort.Call(device_abort, xdr_Device_Link, &lid, xdr_Device_Error, &e), RPC_SUCCESS);
    EXPECT_EQ(e.error, VXI11_OK);
    reader.join();
    EXPECT_EQ(got, VXI11_ERR_ABORT);
    EXPECT_EQ(a.Query("*IDN?").rfind("KESTA", 0), 0u) << "the session goes on";
}

// A command that runs longer than the read's io_timeout: the read fails in
// time, and the late reply never answers a later query of the session.
TEST_F(Vxi11RpcTest, LateReplyNeverAnswersTheNextQuery)
{
    Session s;
    s.Write("CHANnel1:BASe:FREQuency 4321");
    {
        ParamLock guard;  // the command thread cannot run
        EXPECT_EQ(s.Write("*IDN?"), VXI11_OK);
        EXPECT_EQ(s.Read(100).error, VXI11_ERR_IO_TIMEOUT);
        EXPECT_EQ(s.Write("CHANnel1:BASe:FREQuency?"), VXI11_OK);
    }
    EXPECT_EQ(std::strtod(s.Read().data.c_str(), nullptr), 4321.0);
    EXPECT_EQ(s.Read(50).error, VXI11_ERR_IO_TIMEOUT) << "nothing left over";
}

// Links end with their connection, and no live link gives way to a new one.
TEST_F(Vxi11RpcTest, LinksEndWithTheirConnection)
{
    {
        std::vector<std::unique_ptr<Session>> all;
        for (int i = 0; i < kVxi11MaxLinks; ++i) {
            all.push_back(std::make_unique<Session>());
            ASSERT_EQ(all.back()->error_, VXI11_OK);
        }
        Session extra;
        EXPECT_EQ(extra.error_, VXI11_ERR_NO_RESOURCES);
        EXPECT_EQ(all.front()->Query("*IDN?").rfind("KESTA", 0), 0u) << "the oldest link lives";
        // A client killed with its reply unread: the reply goes with it.
        EXPECT_EQ(all.back()->Write("CHANnel1:BASe:FREQuency?"), VXI11_OK);
    }
    ASSERT_TRUE(WaitUntil([] { return Vxi11LinkCount() == 0 && Vxi11ConnectionCount() == 0; }));
    Session next;
    ASSERT_EQ(next.error_, VXI11_OK);
    EXPECT_EQ(next.Read(50).error, VXI11_ERR_IO_TIMEOUT);
    EXPECT_EQ(next.Query("*IDN?").rfind("KESTA", 0), 0u);
}

// An upload takes the next message of the link that armed it: other links'
// messages run as commands meanwhile, and a device_clear cancels it.
TEST_F(Vxi11RpcTest, UploadBelongsToItsLinkAndClearCancelsIt)
{
    Session a, b;
    Query("CHANnel1:BASe:FREQuency 2000");
    const std::string image = a.Query("SYSTem:CONFigure?");
    ASSERT_EQ(image.substr(0, 2), "#4") << image.substr(0, 20);
    EXPECT_EQ(a.Write("CHANnel1:BASe:FREQuency 3000"), VXI11_OK);
    EXPECT_EQ(a.Write("SYSTem:CONFigure"), VXI11_OK);
    EXPECT_EQ(b.Query("*IDN?").rfind("KESTA", 0), 0u) << "not taken as the upload";
    EXPECT_EQ(a.Write(image), VXI11_OK);
    EXPECT_EQ(std::strtod(b.Query("CHANnel1:BASe:FREQuency?").c_str(), nullptr), 2000.0);

    EXPECT_EQ(a.Write("CHANnel1:BASe:FREQuency?"), VXI11_OK);
    EXPECT_EQ(a.Write("SYSTem:CONFigure"), VXI11_OK);
    EXPECT_EQ(a.Clear(), VXI11_OK);
    EXPECT_EQ(a.Read(50).error, VXI11_ERR_IO_TIMEOUT) << "the clear emptied the reply";
    EXPECT_EQ(a.Query("*IDN?").rfind("KESTA", 0), 0u) << "the upload is cancelled";
}

// The uploads' data as the bytes themselves, not as a block: the settings
// image is taken over; a command line after WFILE is a calibration text
// that does not parse, refused, and runs not.
TEST_F(Vxi11RpcTest, UploadsTakeTheBytesAsSent)
{
    Session s;
    s.Write("CHANnel1:BASe:FREQuency 2000");
    const std::string block = s.Query("SYSTem:CONFigure?");
    ASSERT_EQ(block.substr(0, 6), "#41520") << block.substr(0, 20);
    s.Write("CHANnel1:BASe:FREQuency 3000;:SYSTem:CONFigure");
    EXPECT_EQ(s.Write(block.substr(6, 1520)), VXI11_OK);
    EXPECT_EQ(std::strtod(s.Query("CHANnel1:BASe:FREQuency?").c_str(), nullptr), 2000.0);
    StdoutCapture out;
    s.Write("WFILE");
    s.Write("CHANnel1:BASe:FREQuency 4000");
    EXPECT_EQ(s.Query("SYSTem:ERRor?"), "-230,\"Data corrupt or stale\"\r\n");
    EXPECT_EQ(std::strtod(s.Query("CHANnel1:BASe:FREQuency?").c_str(), nullptr), 2000.0);
    EXPECT_NE(out.Take().find("LoadCalDataForFIFO: refused"), std::string::npos);
}

// The status byte: the error queue's bit until the errors are read, and
// message available while the link's reply waits.
TEST_F(Vxi11RpcTest, ReadStbAnswersTheStatusByte)
{
    Session s;
    EXPECT_EQ(s.ReadStb(), 0);
    EXPECT_EQ(s.Write("NOSUCH:COMMand"), VXI11_OK);
    EXPECT_EQ(s.Write("*IDN?"), VXI11_OK);
    ASSERT_TRUE(WaitUntil([&] { return s.ReadStb() == (STB_QMA | STB_MAV); }));
    s.Read();
    EXPECT_EQ(s.ReadStb(), STB_QMA);
    EXPECT_EQ(s.Query("SYSTem:ERRor?").rfind("-113", 0), 0u);
    EXPECT_EQ(s.ReadStb(), 0);
}

// Calls the server cannot serve are answered with the RPC's own errors, and
// the server serves on; the core channel makes no link over UDP.
TEST_F(Vxi11RpcTest, BadCallsAnsweredServerGoesOn)
{
    for (bool tcp : {true, false}) {
        RpcClient core(DEVICE_CORE, tcp ? Vxi11TcpPort() : Vxi11UdpPort(), tcp);
        ASSERT_NE(core.clnt_, nullptr);
        const xdrproc_t none = Xdr(xdr_void);
        EXPECT_EQ(core.CallRaw(NULLPROC, none, nullptr, none, nullptr), RPC_SUCCESS) << "null procedure";
        Device_Error e{};
        Device_Link lid = KRV5000_LID;
        EXPECT_EQ(core.Call(21, xdr_Device_Link, &lid, xdr_Device_Error, &e), RPC_PROCUNAVAIL);
        Device_EnableSrqParms srqOn{};
        EXPECT_EQ(core.Call(device_enable_srq, XdrLongHandle, &srqOn, xdr_Device_Error, &e), RPC_CANTDECODEARGS);
        Create_LinkParms cl{};
        cl.device = const_cast<char*>("inst9");
        Create_LinkResp link{};
        EXPECT_EQ(core.Call(create_link, xdr_Create_LinkParms, &cl, xdr_Create_LinkResp, &link), RPC_SUCCESS);
        EXPECT_EQ(link.error, VXI11_ERR_NO_DEVICE) << (tcp ? "tcp" : "udp");
        cl.device = const_cast<char*>("inst0");
        EXPECT_EQ(core.Call(create_link, xdr_Create_LinkParms, &cl, xdr_Create_LinkResp, &link), RPC_SUCCESS);
        EXPECT_EQ(link.error, tcp ? VXI11_OK : VXI11_ERR_NOT_SUPPORTED);
        RpcClient intr(DEVICE_INTR, tcp ? Vxi11TcpPort() : Vxi11UdpPort(), tcp);
        Device_SrqParms srq{};
        EXPECT_EQ(intr.CallRaw(device_intr_srq, Xdr(xdr_Device_SrqParms), reinterpret_cast<caddr_t>(&srq), none,
                               nullptr),
                  RPC_SUCCESS);
        // Another version of a program, and a program the server does not have.
        CLIENT* v2 = nullptr;
        {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(tcp ? Vxi11TcpPort() : Vxi11UdpPort());
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            int sock = RPC_ANYSOCK;
            timeval wait{5, 0};
            v2 = tcp ? clnttcp_create(&a, DEVICE_CORE, 2, &sock, 0, 0) : clntudp_create(&a, DEVICE_CORE, 2, wait, &sock);
        }
        ASSERT_NE(v2, nullptr);
        timeval t{20, 0};
        EXPECT_EQ(clnt_call(v2, NULLPROC, none, nullptr, none, nullptr, t), RPC_PROGVERSMISMATCH);
        clnt_destroy(v2);
    }
}

// A client that hangs up while one of its calls waits (for its reply, for
// the lock): the call, its link and the lock it holds end at once, not at
// the call's own timeout.
TEST_F(Vxi11RpcTest, HangUpEndsAWaitingCallAndItsLock)
{
    for (const bool lockWait : {false, true}) {
        SCOPED_TRACE(lockWait ? "waiting for the lock" : "waiting for a reply, holding the lock");
        Session gone, other;
        Session& holder = lockWait ? other : gone;
        ASSERT_EQ(holder.Lock(), VXI11_OK);
        std::thread waiter([&] {
            if (lockWait)
                gone.Lock(VXI11_FLAG_WAITLOCK, 3600000);
            else
                gone.Read(3600000);
        });
        ASSERT_TRUE(WaitUntil([] { return Vxi11WaitingCalls() == 1; }));
        gone.HangUp();
        const auto t0 = SteadyClock::now();
        ASSERT_TRUE(WaitUntil([] { return Vxi11LinkCount() == 1; }));
        EXPECT_LT(SteadyClock::now() - t0, std::chrono::seconds(1));
        waiter.join();
        EXPECT_EQ(Vxi11WaitingCalls(), 0);
        // The other client writes without waiting for a lock.
        EXPECT_EQ(other.Write("CHANnel1:BASe:FREQuency 1500"), VXI11_OK);
        EXPECT_EQ(std::strtod(other.Query("CHANnel1:BASe:FREQuency?").c_str(), nullptr), 1500.0);
        if (lockWait) {
            Device_Link lid = other.lid_;
            EXPECT_EQ(other.Generic(device_unlock, xdr_Device_Link, &lid), VXI11_OK) << "its lock stays";
        }
    }
}

// A link serves the connection that made it only: another connection or a
// datagram naming it reads nothing of it, takes no lock and ends nothing;
// device_abort comes from a connection of its own.
TEST_F(Vxi11RpcTest, LinkServesOnlyItsConnection)
{
    Session owner;
    ASSERT_EQ(owner.error_, VXI11_OK);
    ASSERT_EQ(owner.Write("*IDN?"), VXI11_OK);
    ASSERT_TRUE(WaitUntil([&] { return (owner.ReadStb() & STB_MAV) != 0; }));
    for (const bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "another connection" : "a datagram");
        RpcClient core(DEVICE_CORE, tcp ? Vxi11TcpPort() : Vxi11UdpPort(), tcp);
        Device_ReadParms rd{};
        rd.lid = owner.lid_;
        rd.requestSize = 1024;
        Device_ReadResp rr{};
        ASSERT_EQ(core.Call(device_read, xdr_Device_ReadParms, &rd, XdrReadResp, &rr), RPC_SUCCESS);
        EXPECT_EQ(rr.error, VXI11_ERR_INVALID_LINK);
        EXPECT_EQ(rr.data.data_len, 0u);
        clnt_freeres(core.clnt_, Xdr(xdr_Device_ReadResp), reinterpret_cast<caddr_t>(&rr));
        std::string text = "CHANnel1:BASe:FREQuency 777";
        Device_WriteParms w{};
        w.lid = owner.lid_;
        w.flags = VXI11_FLAG_END;
        w.data.data_len = static_cast<u_int>(text.size());
        w.data.data_val = &text[0];
        Device_WriteResp wr{};
        ASSERT_EQ(core.Call(device_write, xdr_Device_WriteParms, &w, xdr_Device_WriteResp, &wr), RPC_SUCCESS);
        EXPECT_EQ(wr.error, VXI11_ERR_INVALID_LINK);
        Device_LockParms lk{owner.lid_, 0, 0};
        Device_GenericParms g{owner.lid_, 0, 0, 0};
        Device_Link lid = owner.lid_;
        Device_Error e{-1};
        EXPECT_EQ(core.Call(device_lock, xdr_Device_LockParms, &lk, xdr_Device_Error, &e), RPC_SUCCESS);
        EXPECT_EQ(e.error, VXI11_ERR_INVALID_LINK);
        EXPECT_EQ(core.Call(device_clear, xdr_Device_GenericParms, &g, xdr_Device_Error, &e), RPC_SUCCESS);
        EXPECT_EQ(e.error, VXI11_ERR_INVALID_LINK);
        EXPECT_EQ(core.Call(destroy_link, xdr_Device_Link, &lid, xdr_Device_Error, &e), RPC_SUCCESS);
        EXPECT_EQ(e.error, VXI11_ERR_INVALID_LINK);
        RpcClient async(DEVICE_ASYNC, tcp ? owner.abortPort_ : Vxi11UdpPort(), tcp);
        EXPECT_EQ(async.Call(device_abort, xdr_Device_Link, &lid, xdr_Device_Error, &e), RPC_SUCCESS);
        EXPECT_EQ(e.error, tcp ? VXI11_OK : VXI11_ERR_INVALID_LINK) << "an abort on the abort channel";
    }
    EXPECT_EQ(Vxi11LinkCount(), 1);
    EXPECT_EQ(owner.Lock(), VXI11_OK) << "no other took the lock";
    EXPECT_EQ(owner.Read().data.rfind("KESTA", 0), 0u) << "the reply waited for its link";
    EXPECT_NE(std::strtod(owner.Query("CHANnel1:BASe:FREQuency?").c_str(), nullptr), 777.0);
}

// Records being received are bounded in all: of 35 connections that each
// send most of a long record and never its end, those beyond the total are
// closed; another client is served, and what they held goes with them.
TEST_F(Vxi11RpcTest, HalfSentRecordsBoundedInAll)
{
    const size_t kRecord = 2u << 20;
    const size_t kHeld = kRecord - kVxi11FreeBytes;  // charged for a record read but its last byte
    const std::string wire = std::string{char(0x80 | (kRecord >> 24)), char(kRecord >> 16 & 0xff),
                                         char(kRecord >> 8 & 0xff), char(kRecord & 0xff)} +
                             std::string(kRecord - 1, '\0');
    std::vector<int> fds;
    StdoutCapture out;
    for (int i = 0; i < 35; ++i) {
        fds.push_back(ConnectTcp());
        send(fds.back(), wire.data(), wire.size(), MSG_NOSIGNAL);
    }
    // Each connection is closed, or served and holding its record read.
    const auto countClosed = [&] {
        int n = 0;
        for (int fd : fds) {
            pollfd pf{fd, POLLIN, 0};
            n += poll(&pf, 1, 0) > 0;  // the server sends nothing but its end
        }
        return n;
    };
    int closed = 0;
    const bool settled = WaitUntil([&] {
        closed = countClosed();
        const int served = Vxi11ConnectionCount();
        return served + closed == 35 && Vxi11BufferedBytes() == served * kHeld;
    });
    const std::string printed = out.Take();
    ASSERT_TRUE(settled) << Vxi11BufferedBytes() << " bytes held by " << Vxi11ConnectionCount() << ", " << closed
                         << " closed";
    const int kept = Vxi11ConnectionCount();
    EXPECT_GE(kept, 1);
    EXPECT_LE(kept * kHeld, kVxi11MaxBuffered);
    EXPECT_GE(closed, 1);
    for (int fd : fds) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, 0) > 0) {
            EXPECT_TRUE(ClosedByServer(fd));
        }
    }
    {
        Session s;
        EXPECT_EQ(s.Query("*IDN?").rfind("KESTA", 0), 0u);
    }
    for (int fd : fds)
        close(fd);
    ASSERT_TRUE(WaitUntil([] { return Vxi11ConnectionCount() == 0; }));
    EXPECT_EQ(Vxi11BufferedBytes(), 0u);
    EXPECT_NE(printed.find("in all: connection closed"), std::string::npos) << printed;
}

// Connections that send nothing while no call of theirs runs are closed
// after the idle limit, and a call that waits keeps its connection.
TEST_F(Vxi11RpcTest, IdleConnectionsClosed)
{
    const uint32_t kShortMs = 300;
    std::vector<int> idle;
    for (int i = 0; i < kVxi11MaxConnections; ++i)
        idle.push_back(ConnectTcp());
    ASSERT_TRUE(WaitUntil([] { return Vxi11ConnectionCount() == kVxi11MaxConnections; }));
    Vxi11SetIdleLimit(kShortMs);
    for (int fd : idle) {
        EXPECT_TRUE(ClosedByServer(fd));
        close(fd);
    }
    ASSERT_TRUE(WaitUntil([] { return Vxi11ConnectionCount() == 0; }));
    Vxi11SetIdleLimit(0);  // the default: no client waits on its way
    Session s;
    ASSERT_EQ(s.error_, VXI11_OK);
    EXPECT_EQ(s.Query("*IDN?").rfind("KESTA", 0), 0u);

    // A read that waits past the limit: its connection stays.
    std::atomic<long> got{-1};
    std::thread reader([&] { got = s.Read(3600000).error; });
    ASSERT_TRUE(WaitUntil([] { return Vxi11WaitingCalls() == 1; }));
    Vxi11SetIdleLimit(kShortMs);
    const int later = ConnectTcp();
    EXPECT_TRUE(ClosedByServer(later)) << "idle past the limit";
    close(later);
    Vxi11SetIdleLimit(0);
    EXPECT_EQ(Vxi11LinkCount(), 1);
    EXPECT_EQ(got, -1);
    RpcClient abort(DEVICE_ASYNC, s.abortPort_, true);
    Device_Link lid = s.lid_;
    Device_Error e{-1};
    ASSERT_EQ(abort.Call(device_abort, xdr_Device_Link, &lid, xdr_Device_Error, &e), RPC_SUCCESS);
    reader.join();
    EXPECT_EQ(got, VXI11_ERR_ABORT);
    // Idle again: the connection and its link go.
    Vxi11SetIdleLimit(kShortMs);
    ASSERT_TRUE(WaitUntil([] { return Vxi11LinkCount() == 0; }));
}

// A record must arrive whole within the record limit from its first byte:
// one trickled a byte at a time, or in fragments of a byte, ends its
// connection at the limit; between calls no limit runs.
TEST_F(Vxi11RpcTest, SlowRecordsClosedAtTheRecordLimit)
{
    const uint32_t kLimitMs = 300;
    Vxi11SetRecordLimit(kLimitMs);
    Session linked;
    ASSERT_EQ(linked.error_, VXI11_OK);
    for (const bool fragments : {false, true}) {
        SCOPED_TRACE(fragments ? "fragments of one byte" : "one byte at a time");
        const int fd = ConnectTcp();
        std::atomic<bool> stop{false};
        const auto t0 = SteadyClock::now();
        std::thread trickle([&] {
            const std::string head = fragments ? "" : Mark(0x80000000u | 1000);
            const std::string step = fragments ? Mark(1) + "x" : "x";
            send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            while (!stop && send(fd, step.data(), step.size(), MSG_NOSIGNAL) > 0)
                std::this_thread::sleep_for(milliseconds(20));
        });
        EXPECT_TRUE(ClosedByServer(fd));
        const auto took = SteadyClock::now() - t0;
        stop = true;
        trickle.join();
        close(fd);
        EXPECT_GE(took, milliseconds(kLimitMs));
        EXPECT_LT(took, milliseconds(kVxi11RecordLimitMs)) << "closed at the limit set";
    }
    std::this_thread::sleep_for(milliseconds(2 * kLimitMs));  // a pause between calls longer than the limit
    EXPECT_EQ(linked.Query("*IDN?").rfind("KESTA", 0), 0u);
    EXPECT_EQ(Vxi11LinkCount(), 1);
}

// Every place taken: a new connection takes the place of the connection
// without a link that has waited longest (a record under way first, then
// the oldest of those that send nothing), and clients with a link keep
// theirs.
TEST_F(Vxi11RpcTest, NewConnectionTakesThePlaceOfOneWithoutALink)
{
    Session keeper;
    ASSERT_EQ(keeper.error_, VXI11_OK);
    const int trickler = ConnectTcp();
    BeginLongRecord(trickler);
    std::vector<int> idle;
    while (static_cast<int>(idle.size()) + 2 < kVxi11MaxConnections)
        idle.push_back(ConnectTcp());
    ASSERT_TRUE(WaitUntil([] { return Vxi11ConnectionCount() == kVxi11MaxConnections; }));
    Session first;
    ASSERT_EQ(first.error_, VXI11_OK);
    EXPECT_TRUE(ClosedByServer(trickler));
    EXPECT_FALSE(Readable(idle[0]));
    Session second;
    ASSERT_EQ(second.error_, VXI11_OK);
    EXPECT_TRUE(ClosedByServer(idle[0]));
    EXPECT_FALSE(Readable(idle[1]));
    for (Session* s : {&keeper, &first, &second})
        EXPECT_EQ(s->Query("*IDN?").rfind("KESTA", 0), 0u);
    EXPECT_EQ(Vxi11LinkCount(), 3);
    EXPECT_TRUE(WaitUntil([] { return Vxi11BufferedBytes() == 0; })) << "the record went with its connection";
    close(trickler);
    for (int fd : idle)
        close(fd);
}

// Every link open: a new link takes the link of the connection whose record
// under way began first, and that connection is closed; links between
// their calls stay.
TEST_F(Vxi11RpcTest, NewLinkTakesTheLinkOfARecordUnderWay)
{
    std::vector<std::unique_ptr<Session>> all;
    for (int i = 0; i < kVxi11MaxLinks; ++i) {
        all.push_back(std::make_unique<Session>());
        ASSERT_EQ(all.back()->error_, VXI11_OK);
    }
    Session& slow = *all[3];
    BeginLongRecord(slow.core_.sock_);
    Session next;
    ASSERT_EQ(next.error_, VXI11_OK);
    EXPECT_TRUE(ClosedByServer(slow.core_.sock_));
    EXPECT_EQ(Vxi11LinkCount(), kVxi11MaxLinks);
    Session extra;
    EXPECT_EQ(extra.error_, VXI11_ERR_NO_RESOURCES) << "no other link is in the middle of a record";
    for (const auto& s : all) {
        if (s.get() != &slow) {
            EXPECT_EQ(s->Query("*IDN?").rfind("KESTA", 0), 0u);
        }
    }
    EXPECT_EQ(next.Query("*IDN?").rfind("KESTA", 0), 0u);
}

// Large writes of two links at once are each held once (the record, then
// as the message it becomes): two of 12 MiB at once, and one of 16 MiB
// while another link holds an unfinished message of 16 MiB, are all
// served; what they held goes when the command thread takes them.
TEST_F(Vxi11RpcTest, LargeWritesOfTwoLinksServed)
{
    RecordPosts();
    const size_t kMiB = 1u << 20;
    {
        Session a, b;
        const std::string data(12 * kMiB, ' ');
        long ea = -1, eb = -1;
        std::thread ta([&] { ea = a.Write(data); });
        std::thread tb([&] { eb = b.Write(data); });
        ta.join();
        tb.join();
        EXPECT_EQ(ea, VXI11_OK);
        EXPECT_EQ(eb, VXI11_OK);
        const std::vector<std::string> posted = TakePosted();
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_TRUE(posted[0] == data && posted[1] == data);
        TakeAndRunPosted();
        EXPECT_EQ(Vxi11BufferedBytes(), 0u);

        const std::string largest(VXI11_MAX_DATA, 'x');
        EXPECT_EQ(a.Write(largest, 20000, 0), VXI11_OK);
        EXPECT_EQ(b.Write(largest), VXI11_OK);
        EXPECT_EQ(a.Write("", 20000, VXI11_FLAG_END), VXI11_OK);
        EXPECT_EQ(TakePosted(), (std::vector<std::string>{largest, largest}));
        TakeAndRunPosted();
        EXPECT_EQ(Vxi11BufferedBytes(), 0u);
    }
    // Through the command queue: a large message arrives whole (over what the
    // parser takes: refused there).
    Vxi11SetPost(nullptr);
    Session s;
    EXPECT_EQ(s.Write(std::string(kMiB, ' ')), VXI11_OK);
    EXPECT_EQ(s.Query("SYSTem:ERRor?"), "-223,\"Too much data\"\r\n");
    EXPECT_EQ(Vxi11BufferedBytes(), 0u);
}

// Calls in several fragments are taken whole; a call longer than the
// server takes ends its connection, and the server serves on.
TEST_F(Vxi11RpcTest, RecordMarkingOverTcp)
{
    // create_link "inst0" as an RPC call message, built with the library.
    std::vector<char> call(512);
    XDR x;
    xdrmem_create(&x, call.data(), static_cast<u_int>(call.size()), XDR_ENCODE);
    rpc_msg m{};
    m.rm_xid = 77;
    m.rm_direction = CALL;
    m.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    m.rm_call.cb_prog = DEVICE_CORE;
    m.rm_call.cb_vers = DEVICE_CORE_VERSION;
    m.rm_call.cb_proc = create_link;
    m.rm_call.cb_cred = _null_auth;
    m.rm_call.cb_verf = _null_auth;
    Create_LinkParms cl{};
    cl.device = const_cast<char*>("inst0");
    ASSERT_TRUE(xdr_callmsg(&x, &m) && xdr_Create_LinkParms(&x, &cl));
    call.resize(xdr_getpos(&x));
    xdr_destroy(&x);

    const auto mark = [](std::string* out, uint32_t h) {
        for (int i = 3; i >= 0; --i)
            out->push_back(static_cast<char>(h >> (8 * i)));
    };
    const int fd = ConnectTcp();
    std::string wire;
    const size_t half = call.size() / 2;
    mark(&wire, static_cast<uint32_t>(half));
    wire.append(call.data(), half);
    mark(&wire, static_cast<uint32_t>(call.size() - half) | 0x80000000u);
    wire.append(call.data() + half, call.size() - half);
    ASSERT_EQ(send(fd, wire.data(), wire.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire.size()));
    char head[4];
    ASSERT_EQ(recv(fd, head, 4, MSG_WAITALL), 4);
    const uint32_t len = (static_cast<uint32_t>(static_cast<unsigned char>(head[0])) << 24 |
                          static_cast<unsigned char>(head[1]) << 16 | static_cast<unsigned char>(head[2]) << 8 |
                          static_cast<unsigned char>(head[3])) & 0x7fffffffu;
    std::vector<char> reply(len);
    ASSERT_EQ(recv(fd, reply.data(), len, MSG_WAITALL), static_cast<ssize_t>(len));
    XDR d;
    xdrmem_create(&d, reply.data(), len, XDR_DECODE);
    Create_LinkResp r{};
    rpc_msg rm{};
    rm.acpted_rply.ar_verf = _null_auth;
    rm.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&r);
    rm.acpted_rply.ar_results.proc = Xdr(xdr_Create_LinkResp);
    ASSERT_TRUE(xdr_replymsg(&d, &rm));
    xdr_destroy(&d);
    EXPECT_EQ(rm.rm_xid, 77u);
    EXPECT_EQ(r.error, VXI11_OK);
    EXPECT_EQ(Vxi11LinkCount(), 1);

    // A record announced longer than any call: the connection ends, its link too.
    std::string big;
    mark(&big, 0x7fffffffu);
    ASSERT_EQ(send(fd, big.data(), big.size(), MSG_NOSIGNAL), 4);
    EXPECT_TRUE(ClosedByServer(fd));
    close(fd);
    ASSERT_TRUE(WaitUntil([] { return Vxi11LinkCount() == 0; }));
    Session s;
    EXPECT_EQ(s.Query("*IDN?").rfind("KESTA", 0), 0u);
}

// ---- Network helpers --------------------------------------------------------

TEST(NetGateway, ParsedFromRoutesOnlyAsAnAddress)
{
    struct Case {
        const char* routes;
        const char* gateway;  // null: refused
    };
    const Case cases[] = {
        {"default via 192.168.1.1 dev eth0 \n192.168.1.0/24 dev eth0\n", "192.168.1.1"},
        {"10.0.0.0/8 dev eth1\ndefault via 10.0.0.254 dev eth1 metric 5\n", "10.0.0.254"},
        {"default via 1.2.3.4;reboot dev eth0\n", nullptr},
        {"default via $(reboot) dev eth0\n", nullptr},
        {"default via 1.2.3.4`x` dev eth0\n", nullptr},
        {"default dev ppp0\n", nullptr},
        {"192.168.1.0/24 dev eth0\n", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        char gw[32] = "untouched";
        const int r = net_GateWay_Parse(c.routes, gw, sizeof gw);
        EXPECT_EQ(r, c.gateway ? 0 : -1) << c.routes;
        if (c.gateway) {
            EXPECT_STREQ(gw, c.gateway) << c.routes;
        }
    }
}

class NetHelpersTest : public SimFixture {};

TEST_F(NetHelpersTest, AddressMaskMacOfTheBoard)
{
    SimShellJournalClear();
    char text[32];
    ASSERT_EQ(net_LocalIp_Get(text, sizeof text), 0);
    EXPECT_STREQ(text, "192.168.1.100");
    ASSERT_EQ(net_LocalNetMask_Get(text, sizeof text), 0);
    EXPECT_STREQ(text, "255.255.255.0");
    ASSERT_EQ(net_LocalMac_Get(text, sizeof text), 0);
    EXPECT_STREQ(text, "00-0a-35-00-1e-53");
    ASSERT_EQ(net_LocalMac_Get(text, 6), 0);
    EXPECT_STREQ(text, "00-0a") << "cut to the caller's length";
    EXPECT_EQ(net_LocalIp_Set("10.1.2.3"), 0);
    EXPECT_EQ(net_LocalNetMask_Set("255.0.0.0"), 0);
    for (const char* bad : {"300.1.1.1", "10.1.2", "10.1.2.3; reboot", ""}) {
        EXPECT_EQ(net_LocalIp_Set(bad), -1) << bad;
        EXPECT_EQ(net_LocalNetMask_Set(bad), -1) << bad;
    }
    net_LocalIp_Get(text, sizeof text);
    EXPECT_STREQ(text, "10.1.2.3");
    net_LocalNetMask_Get(text, sizeof text);
    EXPECT_STREQ(text, "255.0.0.0");
    EXPECT_TRUE(SimShellJournal().empty()) << "no shell for interface requests";
}

TEST_F(NetHelpersTest, GatewayReplacedThroughRoute)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "the board's shell sandbox cannot run here";
    char text[32];
    ASSERT_EQ(net_GateWay_Get(text, sizeof text), 0);
    EXPECT_STREQ(text, "192.168.1.1");
    EXPECT_EQ(net_GateWay_Set("192.168.1.254"), 0);
    ASSERT_EQ(net_GateWay_Get(text, sizeof text), 0);
    EXPECT_STREQ(text, "192.168.1.254");
    SimShellJournalClear();
    EXPECT_EQ(net_GateWay_Set("1.2.3.4;reboot"), -1);
    EXPECT_TRUE(SimShellJournal().empty());

    // A routing table whose gateway is not an address: it never reaches route.
    FILE* f = BoardFopen("/.sim/board/eth0", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("addr 192.168.1.100\nmask 255.255.255.0\ngateway 1.1.1.1;touch${IFS}/pwned\nmac 00:0A:35:00:1E:53\nup 1\n", f);
    std::fclose(f);
    SimShellJournalClear();
    net_GateWay_Set("192.168.1.2");
    for (const SimShellEntry& e : SimShellJournal())
        EXPECT_EQ(e.cmd.find("pwned"), std::string::npos) << e.cmd;
    EXPECT_NE(BoardAccess("/pwned", F_OK), 0);
}

// With the UI loop applying remote changes: an answer over VXI-11 comes once
// the settings before it are in the registers.
class Vxi11ApplyTest : public Vxi11RpcTest {
protected:
    void SetUp() override
    {
        Vxi11RpcTest::SetUp();
        ui_ = std::make_unique<UiLoopThread>();
    }
    void TearDown() override
    {
        ui_.reset();
        Vxi11RpcTest::TearDown();
    }
    std::unique_ptr<UiLoopThread> ui_;
};

TEST_F(Vxi11ApplyTest, AnswersOnceTheirSettingIsInTheRegisters)
{
    Session s;
    ASSERT_EQ(s.error_, VXI11_OK);
    ExpectEveryAnswerAfterItsRegisters(
        [&](CH_ID ch, uint64_t f) {
            EXPECT_EQ(s.Write("CHANnel" + std::to_string(ch + 1) + ":BASe:FREQuency " + std::to_string(f)), VXI11_OK);
        },
        [&](CH_ID ch) { return std::strtod(s.Query("CHANnel" + std::to_string(ch + 1) + ":BASe:FREQuency?").c_str(), nullptr); });
}

// A wave upload whose data the server refuses (a message over the largest:
// error 23) is disarmed, as over USBTMC: -223 is queued, nothing is stored,
// and the next message runs as a command.
TEST_F(Vxi11RpcTest, RefusedUploadIsDisarmed)
{
    Session s;
    ASSERT_EQ(s.error_, VXI11_OK);
    StdoutCapture out;
    ASSERT_EQ(s.Write("WARB1:CARRier \"big.bsv\""), VXI11_OK);
    EXPECT_EQ(s.Write(std::string(VXI11_MAX_DATA, 'x'), 20000, 0), VXI11_OK);
    EXPECT_EQ(s.Write("x"), VXI11_ERR_NO_MEMORY);
    EXPECT_EQ(s.Query("*IDN?").rfind("KESTA", 0), 0u) << "taken as a command";
    EXPECT_EQ(s.Query("SYSTem:ERRor?"), "-223,\"Too much data\"\r\n");
    EXPECT_NE(BoardAccess(ARB_REMOTE_DIR "big.bsv", F_OK), 0);
    EXPECT_EQ(Vxi11BufferedBytes(), 0u);
    EXPECT_NE(out.Take().find("alloc mem error!"), std::string::npos);
}

// The port mapper may start after the server: the server answers on its
// ports meanwhile and registers every program on both transports as soon as
// the port mapper takes them, trying again at its interval; the stop
// removes the registrations.
namespace {
std::mutex s_mapMutex;
bool s_mapperUp = false;
int s_mapTries = 0;
std::vector<std::string> s_mapped;
bool FakePortMap(bool set, rpcprog_t prog, rpcvers_t vers, int protocol, uint16_t port)
{
    std::lock_guard<std::mutex> lock(s_mapMutex);
    if (!set) {
        s_mapped.push_back("unset " + std::to_string(prog) + "/" + std::to_string(vers));
        return s_mapperUp;
    }
    ++s_mapTries;
    if (!s_mapperUp)
        return false;
    s_mapped.push_back(std::to_string(prog) + "/" + std::to_string(vers) +
                       (protocol == IPPROTO_TCP ? " tcp " : " udp ") + std::to_string(port));
    return true;
}
}  // namespace

TEST_F(Vxi11RpcTest, RegistersOnceThePortMapperAnswers)
{
    Vxi11Stop();
    s_mapperUp = false;
    s_mapTries = 0;
    s_mapped.clear();
    Vxi11UseRpcbind(true);
    Vxi11SetPortMap(FakePortMap);
    StdoutCapture out;
    scpi_adpt_vxi11_srv_run();
    ASSERT_TRUE(WaitUntil([] { return Vxi11ServerState() == 1; }));
    {
        Session s;
        EXPECT_EQ(s.Query("*IDN?").rfind("KESTA", 0), 0u) << "served before it is registered";
    }
    // Tried again and again while the port mapper is away.
    ASSERT_TRUE(WaitUntil([] {
        std::lock_guard<std::mutex> lock(s_mapMutex);
        return s_mapTries >= 3;
    }));
    EXPECT_FALSE(Vxi11Registered());
    const auto up = SteadyClock::now();
    {
        std::lock_guard<std::mutex> lock(s_mapMutex);
        s_mapperUp = true;
        s_mapped.clear();
    }
    ASSERT_TRUE(WaitUntil([] { return Vxi11Registered(); }));
    EXPECT_LT(SteadyClock::now() - up, milliseconds(kVxi11RegisterRetryMs * 10)) << "within its interval";
    const std::string udp = std::to_string(Vxi11UdpPort()), tcp = std::to_string(Vxi11TcpPort());
    std::vector<std::string> want;
    for (const char* prog : {"395184/1", "395183/1", "395185/1"})
        for (const std::string& t : {" udp " + udp, " tcp " + tcp})
            want.push_back(prog + t);
    std::vector<std::string> got;  // the registrations (a try under way as it came up undoes its own)
    {
        std::lock_guard<std::mutex> lock(s_mapMutex);
        for (const std::string& m : s_mapped)
            if (m.rfind("unset", 0) != 0)
                got.push_back(m);
        s_mapped.clear();
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    Vxi11Stop();
    EXPECT_EQ(s_mapped.size(), 3u) << "the stop unsets the three programs";
    EXPECT_FALSE(Vxi11Registered());
    EXPECT_NE(out.Take().find("Trying again every"), std::string::npos);
}

TEST_F(Vxi11ApplyTest, AnswersAfterTheApplyStep)
{
    Session s;
    ASSERT_EQ(s.error_, VXI11_OK);
    ExpectAnswersAfterTheApplyStep([&](const std::string& text) { EXPECT_EQ(s.Write(text), VXI11_OK); },
                                   [&](const std::string& text) { return s.Query(text); });
}
