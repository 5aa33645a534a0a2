// VXI-11 server (see Vxi11Server.h).
//
// Threads: the server thread owns the RPC transports and runs every
// dispatcher and handler; s_linkMutex guards the link table (tests and the
// power-up reset reach it from other threads); the response buffer is read
// under its own lock (ScpiAdapter.h) and param_mutex is taken only to engage
// the front-panel lock of SCPI. The start and stop are made by one thread at
// a time (s_runMutex).
#include "Communication/ETHLXI/Vxi11Server.h"

#include "App/Menu.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "platform/BoardNet.h"
#include "platform/ParamMutex.h"
#include "platform/TimeUtil.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

static const char kDeviceName[] = "inst0";
static const int kLoopPollMs = 100;            // the loop looks at its stop flag this often
static const uint32_t kReadWaitFactor = 5;     // a read waits 5 x io_timeout for the reply
static const uint32_t kReadWaitMaxMs = 3600000;  // an "infinite" io_timeout still ends
// A message longer than the data of one write may be is refused like one
// memory cannot be had for.
static const size_t kMaxMessage = VXI11_MAX_DATA;
static const int32_t kUsPerMs = 1000;

namespace {
struct LinkState {
    long lid = 0;
    char* buf = nullptr;   // the message being assembled
    size_t len = 0;
    bool continuing = false;
    uint32_t ioTimeout = 0;  // of the last partial write, ms
    int32_t partUs = 0;      // when it came (GetTimeus)
    uint64_t lastUse = 0;
};
}  // namespace

static std::mutex s_linkMutex;
// Never destroyed: the messages the links hold stay theirs until the process ends.
static std::vector<LinkState>& s_links = *new std::vector<LinkState>;
static long s_nextLid = KRV5000_LID;
static uint64_t s_useCount = 0;

static std::atomic<Vxi11PostFn> s_post{scpi_msg_cmd_write};
static std::atomic<bool> s_useRpcbind{true};
static std::atomic<bool> s_stop{false};
static std::atomic<int> s_state{0};
static std::atomic<uint16_t> s_tcpPort{0}, s_udpPort{0};

static std::mutex s_runMutex;
static pthread_t s_thread;
static bool s_started = false;

// Server thread only.
static SVCXPRT* s_udp = nullptr;
static SVCXPRT* s_tcp = nullptr;
static bool s_registered = false;  // with the port mapper

void Vxi11SetPost(Vxi11PostFn post) { s_post = post ? post : scpi_msg_cmd_write; }
void Vxi11UseRpcbind(bool on) { s_useRpcbind = on; }
int Vxi11ServerState() { return s_state; }
uint16_t Vxi11TcpPort() { return s_tcpPort; }
uint16_t Vxi11UdpPort() { return s_udpPort; }

int Vxi11LinkCount()
{
    std::lock_guard<std::mutex> lock(s_linkMutex);
    return static_cast<int>(s_links.size());
}

// ---- Links ------------------------------------------------------------------

static void DropMessage(LinkState& l)
{
    std::free(l.buf);
    l.buf = nullptr;
    l.len = 0;
    l.continuing = false;
}

// The open link of that id (s_linkMutex held), marked as used.
static LinkState* FindLink(long lid)
{
    for (LinkState& l : s_links)
        if (l.lid == lid) {
            l.lastUse = ++s_useCount;
            return &l;
        }
    return nullptr;
}

static long OpenLink()
{
    std::lock_guard<std::mutex> lock(s_linkMutex);
    if (static_cast<int>(s_links.size()) >= kVxi11MaxLinks) {
        auto oldest = s_links.begin();
        for (auto it = s_links.begin(); it != s_links.end(); ++it)
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        DropMessage(*oldest);
        s_links.erase(oldest);
    }
    LinkState l;
    l.lid = s_nextLid++;
    l.lastUse = ++s_useCount;
    s_links.push_back(l);
    return l.lid;
}

static void CloseLinks()
{
    std::lock_guard<std::mutex> lock(s_linkMutex);
    for (LinkState& l : s_links)
        DropMessage(l);
    s_links.clear();
    s_nextLid = KRV5000_LID;
}

// ---- Handlers ---------------------------------------------------------------

bool_t create_link_1_svc(Create_LinkParms* a, Create_LinkResp* r, svc_req*)
{
    // The abort channel is the TCP transport, where DEVICE_ASYNC is registered.
    r->abortPort = s_tcpPort;
    r->maxRecvSize = VXI11_MAX_RECV_SIZE;
    if (!a->device || std::strcmp(a->device, kDeviceName) != 0) {
        r->error = VXI11_ERR_NO_DEVICE;
        r->lid = 0;
        return TRUE;
    }
    r->error = VXI11_OK;
    r->lid = OpenLink();
    return TRUE;
}

// Engages the front-panel lock of SCPI and posts one message.
static int PostMessage(const char* text, int length)
{
    pthread_mutex_lock(&param_mutex);
    if (!IsScpiLockHWKey())
        ScpiLockHWKey(true);
    pthread_mutex_unlock(&param_mutex);
    return s_post.load()(text, length);
}

bool_t device_write_1_svc(Device_WriteParms* a, Device_WriteResp* r, svc_req*)
{
    r->error = VXI11_OK;
    r->size = 0;
    char* message = nullptr;
    size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(s_linkMutex);
        LinkState* l = FindLink(a->lid);
        if (!l) {
            r->error = VXI11_ERR_INVALID_LINK;
            return TRUE;
        }
        const size_t n = a->data.data_len;
        r->size = static_cast<u_long>(n);
        const int32_t now = GetTimeus();
        if (l->continuing &&
            static_cast<int64_t>(static_cast<int32_t>(now - l->partUs)) > static_cast<int64_t>(l->ioTimeout) * kUsPerMs)
            DropMessage(*l);  // the rest came too late: start anew
        char* grown = n > kMaxMessage - l->len ? nullptr : static_cast<char*>(std::realloc(l->buf, l->len + n + 1));
        if (!grown) {
            VXI_ERRO("alloc mem error!\r\n");
            r->error = VXI11_ERR_NO_MEMORY;
            DropMessage(*l);
            return TRUE;
        }
        l->buf = grown;
        if (n > 0)
            std::memcpy(l->buf + l->len, a->data.data_val, n);
        l->len += n;
        const char last = l->len > 0 ? l->buf[l->len - 1] : '\0';
        const bool complete = (a->flags & VXI11_FLAG_END) || (!l->continuing && (last == '\n' || last == '\r'));
        if (!complete) {
            l->ioTimeout = static_cast<uint32_t>(a->io_timeout);
            l->partUs = now;
            l->continuing = true;
            return TRUE;
        }
        // A one-part message ends with a line end, like one from USBTMC.
        if (!l->continuing && last != '\n')
            l->buf[l->len++] = '\n';
        message = l->buf;
        length = l->len;
        l->buf = nullptr;
        DropMessage(*l);
    }
    if (PostMessage(message, static_cast<int>(length)) != 0)
        r->error = VXI11_ERR_IO;  // not taken: the reply would never come
    std::free(message);
    return TRUE;
}

bool_t device_read_1_svc(Device_ReadParms* a, Device_ReadResp* r, svc_req*)
{
    r->error = VXI11_OK;
    r->reason = VXI11_REASON_END;
    r->data.data_len = 0;
    r->data.data_val = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_linkMutex);
        if (!FindLink(a->lid)) {
            r->error = VXI11_ERR_INVALID_LINK;
            return TRUE;
        }
    }
    const uint64_t wait = static_cast<uint64_t>(a->io_timeout) * kReadWaitFactor;
    if (scpi_msg_reponse_wait(static_cast<int>(wait < kReadWaitMaxMs ? wait : kReadWaitMaxMs)) != 0) {
        r->error = VXI11_ERR_IO_TIMEOUT;
        return TRUE;
    }
    char* reply = scpi_msg_tx_read_start();
    const size_t avail = static_cast<size_t>(scpi_msg_reponse_avail_len());
    const size_t n = avail < a->requestSize ? avail : static_cast<size_t>(a->requestSize);
    char* data = n > 0 ? static_cast<char*>(std::malloc(n)) : nullptr;
    if (n > 0 && !data) {
        scpi_msg_tx_read_end(0);
        VXI_ERRO("alloc mem error!\r\n");
        r->error = VXI11_ERR_NO_MEMORY;
        return TRUE;
    }
    if (n > 0)
        std::memcpy(data, reply, n);
    scpi_msg_tx_read_end(static_cast<int>(n));
    r->data.data_val = data;
    r->data.data_len = static_cast<u_int>(n);
    // END with the last piece of the reply only.
    r->reason = n == avail ? VXI11_REASON_END : VXI11_REASON_REQCNT;
    return TRUE;
}

bool_t device_clear_1_svc(Device_GenericParms*, Device_Error* r, svc_req*)
{
    scpi_msg_reponse_buf_clear();
    r->error = VXI11_OK;
    return TRUE;
}

bool_t destroy_link_1_svc(Device_Link* lid, Device_Error* r, svc_req*)
{
    std::lock_guard<std::mutex> lock(s_linkMutex);
    for (auto it = s_links.begin(); it != s_links.end(); ++it)
        if (it->lid == *lid) {
            DropMessage(*it);
            s_links.erase(it);
            break;
        }
    r->error = VXI11_OK;
    return TRUE;
}

bool_t device_readstb_1_svc(Device_GenericParms*, Device_ReadStbResp* r, svc_req*)
{
    r->error = VXI11_OK;
    r->stb = 0;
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
bool_t device_abort_1_svc(Device_Link* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t device_trigger_1_svc(Device_GenericParms* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t device_remote_1_svc(Device_GenericParms* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t device_local_1_svc(Device_GenericParms* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t device_lock_1_svc(Device_LockParms* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t device_unlock_1_svc(Device_Link* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t device_enable_srq_1_svc(Device_EnableSrqParms* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t create_intr_chan_1_svc(Device_RemoteFunc* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t destroy_intr_chan_1_svc(void* a, Device_Error* r, svc_req* q) { return NoOp(a, r, q); }
bool_t device_intr_srq_1_svc(Device_SrqParms*, void*, svc_req*) { return TRUE; }

// ---- Dispatchers ------------------------------------------------------------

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

// Any codec as the library's codec type (through the generic function
// pointer type, which the conversion warning leaves alone).
#define VXI11_XDR(x) reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(x))
#define VXI11_PROC(prog, vers, proc, A, xa, R, xr, f) \
    {prog, vers, proc, VXI11_XDR(xa), RecordSize<A>(), VXI11_XDR(xr), RecordSize<R>(), Call<A, R, f>}

static const Vxi11Proc kProcs[] = {
    VXI11_PROC(DEVICE_ASYNC, DEVICE_ASYNC_VERSION, device_abort, Device_Link, xdr_Device_Link, Device_Error,
               xdr_Device_Error, device_abort_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, create_link, Create_LinkParms, xdr_Create_LinkParms,
               Create_LinkResp, xdr_Create_LinkResp, create_link_1_svc),
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, device_write, Device_WriteParms, xdr_Device_WriteParms,
               Device_WriteResp, xdr_Device_WriteResp, device_write_1_svc),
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
    VXI11_PROC(DEVICE_CORE, DEVICE_CORE_VERSION, destroy_intr_chan, void, xdr_void, Device_Error, xdr_Device_Error,
               destroy_intr_chan_1_svc),
    VXI11_PROC(DEVICE_INTR, DEVICE_INTR_VERSION, device_intr_srq, Device_SrqParms, xdr_Device_SrqParms, void,
               xdr_void, device_intr_srq_1_svc),
};

const Vxi11Proc* Vxi11FindProc(rpcprog_t prog, rpcvers_t vers, rpcproc_t proc)
{
    for (const Vxi11Proc& p : kProcs)
        if (p.prog == prog && p.vers == vers && p.proc == proc)
            return &p;
    return nullptr;
}

static void Dispatch(rpcprog_t prog, svc_req* req, SVCXPRT* xprt)
{
    if (req->rq_proc == NULLPROC) {
        svc_sendreply(xprt, VXI11_XDR(xdr_void), nullptr);
        return;
    }
    const Vxi11Proc* p = Vxi11FindProc(prog, req->rq_vers, req->rq_proc);
    if (!p) {
        svcerr_noproc(xprt);
        return;
    }
    alignas(std::max_align_t) char arg[kVxi11MaxRecord] = {};
    alignas(std::max_align_t) char res[kVxi11MaxRecord] = {};
    if (!svc_getargs(xprt, p->argXdr, arg)) {
        svcerr_decode(xprt);
        svc_freeargs(xprt, p->argXdr, arg);  // what was decoded before the fault
        return;
    }
    if (p->handler(arg, res, req) && !svc_sendreply(xprt, p->resXdr, res))
        svcerr_systemerr(xprt);
    // The server goes on: at worst the arguments' memory is lost.
    if (!svc_freeargs(xprt, p->argXdr, arg))
        std::fprintf(stderr, "unable to free arguments\n");
    xdr_free(p->resXdr, res);
}

void device_async_1(svc_req* req, SVCXPRT* xprt) { Dispatch(DEVICE_ASYNC, req, xprt); }
void device_core_1(svc_req* req, SVCXPRT* xprt) { Dispatch(DEVICE_CORE, req, xprt); }
void device_intr_1(svc_req* req, SVCXPRT* xprt) { Dispatch(DEVICE_INTR, req, xprt); }

// ---- Transports and the service loop ----------------------------------------

struct Program {
    rpcprog_t prog;
    rpcvers_t vers;
    void (*dispatch)(svc_req*, SVCXPRT*);
    const char* udpText;
    const char* tcpText;
};
static const Program kPrograms[] = {
    {DEVICE_ASYNC, DEVICE_ASYNC_VERSION, device_async_1, "unable to register (DEVICE_ASYNC, DEVICE_ASYNC_VERSION, udp).",
     "unable to register (DEVICE_ASYNC, DEVICE_ASYNC_VERSION, tcp)."},
    {DEVICE_CORE, DEVICE_CORE_VERSION, device_core_1, "unable to register (DEVICE_CORE, DEVICE_CORE_VERSION, udp).",
     "unable to register (DEVICE_CORE, DEVICE_CORE_VERSION, tcp)."},
    {DEVICE_INTR, DEVICE_INTR_VERSION, device_intr_1, "unable to register (DEVICE_INTR, DEVICE_INTR_VERSION, udp).",
     "unable to register (DEVICE_INTR, DEVICE_INTR_VERSION, tcp)."},
};

// A socket bound to the platform's server address on a free port (a stream
// socket listening: the transport listens only on sockets it binds itself);
// -1 on failure.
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

static void Teardown()
{
    if (s_registered)
        for (const Program& p : kPrograms)
            svc_unregister(p.prog, p.vers);
    s_registered = false;
    if (s_udp)
        svc_destroy(s_udp);
    if (s_tcp)
        svc_destroy(s_tcp);
    s_udp = s_tcp = nullptr;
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
    const bool rpcbind = s_useRpcbind;
    if (rpcbind)
        for (const Program& p : kPrograms)
            pmap_unset(p.prog, p.vers);
    s_registered = rpcbind;
    uint16_t port = 0;
    int fd = BoundSocket(SOCK_DGRAM, &port);
    s_udp = fd >= 0 ? svcudp_create(fd) : nullptr;
    if (!s_udp) {
        if (fd >= 0)
            close(fd);
        return Fail("cannot create udp service.");
    }
    s_udpPort = port;
    for (const Program& p : kPrograms)
        if (!svc_register(s_udp, p.prog, p.vers, p.dispatch, rpcbind ? IPPROTO_UDP : 0))
            return Fail(p.udpText);
    fd = BoundSocket(SOCK_STREAM, &port);
    s_tcp = fd >= 0 ? svctcp_create(fd, 0, 0) : nullptr;
    if (!s_tcp) {
        if (fd >= 0)
            close(fd);
        return Fail("cannot create tcp service.");
    }
    s_tcpPort = port;
    for (const Program& p : kPrograms)
        if (!svc_register(s_tcp, p.prog, p.vers, p.dispatch, rpcbind ? IPPROTO_TCP : 0))
            return Fail(p.tcpText);
    return 0;
}

int vxi11_srv_run()
{
    std::vector<pollfd> fds;
    while (!s_stop) {
        fds.assign(svc_pollfd, svc_pollfd + svc_max_pollfd);
        const int n = poll(fds.data(), fds.size(), kLoopPollMs);
        if (n > 0)
            svc_getreq_poll(fds.data(), n);
        else if (n < 0 && errno != EINTR)
            break;
    }
    return -1;
}

void* vxi11_srv_run_thread(void*)
{
    const int r = vxi11_init();
    if (r != 0) {
        std::printf("[usb-ERRO]:vxi11 server init error,retValue=%d\n", r);
        s_state = -1;
        return nullptr;
    }
    std::printf("[usb-WARN]:vxi11_init ok!\n");
    s_state = 1;
    vxi11_srv_run();
    s_state = 0;
    Teardown();
    if (!s_stop)
        std::printf("[usb-ERRO]:vxi11_srv_run end! erorr\n");
    return nullptr;
}

int scpi_adpt_vxi11_srv_run()
{
    std::lock_guard<std::mutex> lock(s_runMutex);
    if (s_started)
        return 0;
    s_stop = false;
    s_state = 0;
    const int r = pthread_create(&s_thread, nullptr, vxi11_srv_run_thread, nullptr);
    if (r != 0)
        std::printf("[usb-ERRO]:scpi_thread create error,retValue=%d", r);
    s_started = r == 0;
    return 0;
}

void Vxi11Stop()
{
    std::lock_guard<std::mutex> lock(s_runMutex);
    if (!s_started)
        return;
    s_stop = true;
    pthread_join(s_thread, nullptr);
    s_started = false;
    s_state = 0;
}

void Vxi11Reset()
{
    Vxi11Stop();
    CloseLinks();
    s_post = scpi_msg_cmd_write;
    s_useRpcbind = true;
}
