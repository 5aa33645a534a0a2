// VXI-11 server: SCPI over the LAN as LXI instruments take it, through the
// SCPI command queue of the USBTMC personality (ScpiAdapter.h), each link
// with replies of its own.
//
// The core, abort and interrupt programs are ONC RPC services on one TCP
// and one UDP port, registered with the port mapper (rpcbind) as soon as it
// answers. The server
// speaks the RPC itself: each TCP connection has a thread of its own that
// reads its record-marked calls and answers them in order, and one thread
// answers the UDP datagrams, so a read that waits for its reply holds up
// only its own connection, and an abort (on a connection of its own) is
// served at once. Argument and result records are the XDR codecs rpcgen
// makes from vxi11.x (the generated vxi11.h).
//
// Links: create_link opens a link on the device "inst0" over TCP; a link
// ends with destroy_link or with the connection that made it (also while one
// of its calls waits: a wait watches its connection), and while
// kVxi11MaxLinks are open no other is made (error 9). A link serves only the
// connection that made it (other connections and UDP calls get error 4),
// but device_abort, which comes on a connection of its own, from any
// connection of the same host. Each link assembles
// its own message from its writes (END, or a line end in a single write,
// ends it) and gets the replies of its own messages: device_read waits up
// to io_timeout for the reply of the link's last message (error 15 when
// there is none), device_abort ends the wait with error 23, device_clear
// empties the reply (that of a message still running too), drops what the
// link posted and was not yet executed, and cancels an upload the link
// armed. device_lock gives one link the
// device: other links' calls wait for it up to their lock_timeout when they
// set the waitlock flag, and fail with error 11 at once otherwise.
//
// Bounds a peer cannot lift: every copy the server holds of a call's data
// is counted in one total (kVxi11MaxBuffered beyond kVxi11FreeBytes of each
// holder): the records being received (and their buffers while they grow),
// the decoded arguments of calls other than device_write (whose data is
// decoded in place), the links' unfinished messages by the memory they
// take, and the command thread's copies of their messages until it takes
// them. A record grows in place (realloc) and is charged once, by its
// buffer; a write whose whole message is a large record hands that buffer
// to the command queue as its text, so the message is charged once too. A
// record that does not fit ends its connection; a write that does not fit
// answers error 23, drops its link's message and is a refused message
// (-223; an upload the link armed is disarmed). Large buffers are mapped
// for themselves and a connection's thread returns what its allocator kept
// when the connection ends.
//
// Bounds in time: a record must arrive whole within the record limit from
// its first byte (Vxi11SetRecordLimit), or its connection is closed; a
// connection that sends nothing while no call of it runs is closed after
// the idle limit (Vxi11SetIdleLimit). When every connection place is
// taken, a new connection takes the place of the connection without a link
// that has waited longest (since it was accepted, began its unfinished
// record or had its last call answered), which is closed; when every link
// is open, create_link takes the link of the connection whose unfinished
// record began first, and closes that connection. A connection with a link
// between its calls, or with a call running, keeps its place and its link.
//
// Threads and locks: s_mutex (Vxi11Server.cpp) guards the link table, every
// link's state and the lock; s_cv wakes whoever waits on them. The command
// thread reaches a link's reply through ScpiReplySink while it holds
// param_mutex, so nothing here takes param_mutex while it holds s_mutex.
#pragma once

#include "Communication/SCPI/ScpiAdapter.h"

#include "vxi11.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#define KRV5000_LID 5000            // id of the first link
#define VXI11_MAX_RECV_SIZE 1024    // largest write data the server asks for
static const int kVxi11MaxLinks = 16;
// TCP connections served at once (links and their abort channels); another
// takes the place of one without a link (see above).
static const int kVxi11MaxConnections = 2 * kVxi11MaxLinks + 4;

// Error codes of the protocol that the server answers.
enum Vxi11Error {
    VXI11_OK = 0,
    VXI11_ERR_NO_DEVICE = 3,     // device not accessible
    VXI11_ERR_INVALID_LINK = 4,
    VXI11_ERR_NOT_SUPPORTED = 8,
    VXI11_ERR_NO_RESOURCES = 9,  // out of resources
    VXI11_ERR_LOCKED = 11,       // device locked by another link
    VXI11_ERR_NO_LOCK = 12,      // no lock held by this link
    VXI11_ERR_IO_TIMEOUT = 15,
    VXI11_ERR_IO = 17,
    VXI11_ERR_ABORT = 23,
    VXI11_ERR_NO_MEMORY = 23,
};
// Operation flags and read reasons.
#define VXI11_FLAG_WAITLOCK 0x01
#define VXI11_FLAG_END 0x08
#define VXI11_REASON_REQCNT 0x01
#define VXI11_REASON_END 0x04

#define VXI_ERRO(fmt, ...) LOG_ERROR(kLogVxi11, "[vxi-ERRO] f:%s,l:%d," fmt, __func__, __LINE__, ##__VA_ARGS__)

// Creates the server thread; 0. A second call while it runs does nothing.
int scpi_adpt_vxi11_srv_run();
void* vxi11_srv_run_thread(void* arg);
// The sockets: 0 or -1 (what failed is logged).
int vxi11_init();
// Serves until Vxi11Stop; returns -1 once it ends.
int vxi11_srv_run();

// Ends the service, its connections and links, removes the registrations
// and joins the threads.
void Vxi11Stop();
// State of the server thread: 1 serving (sockets up; see Vxi11Registered), -1
// its start failed, 0 stopped or still starting.
int Vxi11ServerState();
// Ports while serving (0 otherwise).
uint16_t Vxi11TcpPort();
uint16_t Vxi11UdpPort();
// Whether the server registers with the port mapper (default true); tests
// without rpcbind turn it off and reach the ports directly.
void Vxi11UseRpcbind(bool on);
// The server serves on its ports once they are bound, and registers its
// programs with the port mapper on a thread of its own, trying again at
// this interval until the port mapper takes them (rpcbind may start later).
static const uint32_t kVxi11RegisterRetryMs = 1000;
// Whether the programs are registered now.
bool Vxi11Registered();
// Sets (set true: prog and vers on protocol at port) or removes (set false)
// one registration; true when the port mapper took it. pmap_set and
// pmap_unset unless replaced (tests); null restores them.
using Vxi11PortMapFn = bool (*)(bool set, rpcprog_t prog, rpcvers_t vers, int protocol, uint16_t port);
void Vxi11SetPortMap(Vxi11PortMapFn map);

// Bytes of each record being received and of each link's unfinished and
// posted messages that are free of the total.
static const size_t kVxi11FreeBytes = 65536;
// A connection with no call running that sends nothing this long is closed.
static const uint32_t kVxi11IdleLimitMs = 60000;
// Sets the idle limit (0: kVxi11IdleLimitMs).
void Vxi11SetIdleLimit(uint32_t ms);
// A record (all fragments of a call) must arrive within this from its first
// byte, or its connection is closed.
static const uint32_t kVxi11RecordLimitMs = 10000;
// Sets the record limit (0: kVxi11RecordLimitMs).
void Vxi11SetRecordLimit(uint32_t ms);
// Bytes held beyond the free ones now (records, messages).
size_t Vxi11BufferedBytes();
// Calls that wait now (for a reply or for the lock).
int Vxi11WaitingCalls();

// Where complete messages go (scpi_msg_cmd_post unless replaced; tests and
// fuzzing watch them). Null restores the default.
using Vxi11PostFn = int (*)(const std::shared_ptr<ScpiReplySink>& sink, const char* text, int length);
void Vxi11SetPost(Vxi11PostFn post);
// Links open now.
int Vxi11LinkCount();
// TCP connections served now.
int Vxi11ConnectionCount();

// One procedure of a program: its argument and result codecs and sizes.
struct Vxi11Proc {
    rpcprog_t prog;
    rpcvers_t vers;
    rpcproc_t proc;
    xdrproc_t argXdr;
    size_t argSize;
    xdrproc_t resXdr;
    size_t resSize;
    bool_t (*handler)(void* arg, void* res, svc_req* req);
    bool_t (*decode)(XDR* x, void* arg);
    bool inPlace;  // decode leaves the data in the call's bytes (a write's: no copy)
};
// The procedure a call names, or null when no program of the server has it.
const Vxi11Proc* Vxi11FindProc(rpcprog_t prog, rpcvers_t vers, rpcproc_t proc);
// Largest argument and result record of any procedure.
static const size_t kVxi11MaxRecord = 256;
// Largest call record taken over TCP (a write of the largest data and its
// header); a longer one ends the connection.
static const size_t kVxi11MaxCall = VXI11_MAX_DATA + 1024;
// Total of the bytes held beyond the free ones: one largest message being
// assembled (or posted) and one largest call being received.
static const size_t kVxi11MaxBuffered = 2 * kVxi11MaxCall;

// Who makes a call: its transport, its TCP connection and the peer.
struct Vxi11Caller {
    bool udp = false;
    uint64_t conn = 0;  // the TCP connection (0: none)
    int fd = -1;        // its socket, watched while a call waits (-1: none)
    uint32_t peer = 0;  // the peer's IPv4 address (0: none)
};

// One RPC call message (without its record mark) and the reply to send;
// false when the bytes are no call (nothing can be answered). Handlers
// called without it serve the caller of no transport (links made so).
bool Vxi11HandleCall(const char* bytes, size_t length, std::vector<char>* reply,
                     const Vxi11Caller& caller = Vxi11Caller());
// libtirpc decodes the padding of opaque data into one static scratch
// buffer: whoever decodes such records in this process (the server, a
// client of a test) holds this meanwhile.
std::mutex& Vxi11DecodeLock();
// Ends the links a connection made (as when it closes).
void Vxi11EndConnection(uint64_t conn);

// Power-up state: server stopped, links closed, posting restored.
void Vxi11Reset();
