// VXI-11 server: SCPI over the LAN as LXI instruments take it, through the
// same command queue and response buffer as USBTMC (ScpiAdapter.h).
//
// The core, abort and interrupt programs are ONC RPC services on one UDP and
// one TCP transport, registered with the port mapper (rpcbind). Their
// argument and result records are the XDR codecs rpcgen makes from vxi11.x
// (the generated vxi11.h); the dispatchers here decode, call the handlers
// and free the records, and a failure of any of those steps is answered or
// logged without ending the process. Nothing in the instrument starts the
// server: scpi_adpt_vxi11_srv_run does, for the KRV5000X-vxi11 program and
// for tests, which need the USBTMC personality running (its command thread
// executes what the server posts).
//
// Links: create_link opens a link on the device "inst0"; each link has its
// own message assembly, so writes of several clients never mix, and a link
// ends with destroy_link (the least recently used one gives way when
// kVxi11MaxLinks are open). A reply is read in pieces of at most the
// requested size; END comes with the last piece only.
#pragma once

#include "vxi11.h"

#include <cstddef>
#include <cstdint>

#define KRV5000_LID 5000            // id of the first link
#define VXI11_MAX_RECV_SIZE 1024    // largest write data the server asks for
static const int kVxi11MaxLinks = 16;

// Error codes of the protocol that the server answers.
enum Vxi11Error {
    VXI11_OK = 0,
    VXI11_ERR_NO_DEVICE = 3,     // device not accessible
    VXI11_ERR_INVALID_LINK = 4,
    VXI11_ERR_IO_TIMEOUT = 15,
    VXI11_ERR_IO = 17,
    VXI11_ERR_NO_MEMORY = 23,
};
// Write flags and read reasons.
#define VXI11_FLAG_END 0x08
#define VXI11_REASON_REQCNT 0x01
#define VXI11_REASON_END 0x04

#define VXI_ERRO(fmt, ...) std::printf("[vxi-ERRO] f:%s,l:%d," fmt, __func__, __LINE__, ##__VA_ARGS__)

// Creates the server thread; 0. A second call while it runs does nothing.
int scpi_adpt_vxi11_srv_run();
void* vxi11_srv_run_thread(void* arg);
// Transports and registrations: 0 or -1 (what failed is logged).
int vxi11_init();
// The service loop; returns -1 once it ends (Vxi11Stop).
int vxi11_srv_run();

// Ends the service loop, removes the registrations and joins the thread.
void Vxi11Stop();
// State of the server thread: 1 serving (transports up and registered), -1
// its start failed, 0 stopped or still starting.
int Vxi11ServerState();
// Ports of the transports while serving (0 otherwise).
uint16_t Vxi11TcpPort();
uint16_t Vxi11UdpPort();
// Whether vxi11_init registers with the port mapper (default true); tests
// without rpcbind turn it off and reach the ports directly.
void Vxi11UseRpcbind(bool on);

// Where complete messages go (scpi_msg_cmd_write unless replaced; tests and
// fuzzing watch them). Null restores the default.
using Vxi11PostFn = int (*)(const char* text, int length);
void Vxi11SetPost(Vxi11PostFn post);
// Links open now.
int Vxi11LinkCount();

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
};
// The procedure a call names, or null when no program of the server has it.
const Vxi11Proc* Vxi11FindProc(rpcprog_t prog, rpcvers_t vers, rpcproc_t proc);
// Largest argument and result record of any procedure.
static const size_t kVxi11MaxRecord = 256;

// Dispatchers of the three programs.
void device_async_1(svc_req* req, SVCXPRT* xprt);
void device_core_1(svc_req* req, SVCXPRT* xprt);
void device_intr_1(svc_req* req, SVCXPRT* xprt);

// Power-up state: server stopped, links closed, posting restored.
void Vxi11Reset();
