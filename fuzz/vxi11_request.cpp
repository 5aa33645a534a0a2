// Fuzz target: ONC RPC call messages to the VXI-11 server, decoded as its
// dispatchers decode them (call header, then the procedure's arguments with
// the generated codecs) and handed to the handlers (posting to a recorder).
//
// Properties: decoding stays inside the message; decoded arguments encode
// again and that encoding is a fixed point (decode and encode once more give
// the same bytes); a handler answers every call it is given, without
// waiting when no timeout allows it to; the message a write posts is no
// longer than the data that link was given (and its line end).
#define FUZZ_TARGET_NAME "vxi11 request"
#include "FuzzCheck.h"

#include "Communication/ETHLXI/Vxi11Server.h"
#include "Communication/SCPI/ScpiAdapter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

// Data bytes written to each link since its last post; the write being
// handled names the link a post comes from.
static std::map<Device_Link, size_t> s_given;
static Device_Link s_writing = 0;
static int Record(const std::shared_ptr<ScpiReplySink>&, const char*, int length)
{
    size_t& given = s_given[s_writing];
    Check(static_cast<size_t>(length) <= given + 1, "a post longer than the data written (%d > %zu + 1)", length,
          given);
    given = 0;
    return 0;
}

// Decodes (or encodes, or frees) a record through the library, which calls
// the codec: *record is allocated on decoding.
static bool Code(XDR* x, const Vxi11Proc* p, char** record)
{
    return xdr_reference(x, record, static_cast<u_int>(p->argSize), p->argXdr);
}

static void Free(const Vxi11Proc* p, char** record)
{
    XDR f;
    f.x_op = XDR_FREE;
    xdr_reference(&f, record, static_cast<u_int>(p->argSize), p->argXdr);
}

static std::vector<char> Encode(const Vxi11Proc* p, char* record, size_t room)
{
    std::vector<char> out(room);
    XDR e;
    xdrmem_create(&e, out.data(), static_cast<u_int>(room), XDR_ENCODE);
    Check(Code(&e, p, &record), "decoded arguments do not encode");
    out.resize(xdr_getpos(&e));
    xdr_destroy(&e);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        Vxi11SetPost(Record);
        return true;
    }();
    (void)once;
    std::vector<char> msgBytes(data, data + size);  // exact size: a read past it is caught
    XDR x;
    xdrmem_create(&x, msgBytes.data(), static_cast<u_int>(size), XDR_DECODE);
    rpc_msg msg{};
    char cred[MAX_AUTH_BYTES], verf[MAX_AUTH_BYTES];
    msg.rm_call.cb_cred.oa_base = cred;
    msg.rm_call.cb_verf.oa_base = verf;
    if (!xdr_callmsg(&x, &msg) || msg.rm_direction != CALL) {
        xdr_destroy(&x);
        return 0;
    }
    const Vxi11Proc* p = Vxi11FindProc(msg.rm_call.cb_prog, msg.rm_call.cb_vers, msg.rm_call.cb_proc);
    if (!p || p->argSize == 0) {
        xdr_destroy(&x);
        return 0;
    }
    char* arg = nullptr;
    const bool decoded = Code(&x, p, &arg);
    const u_int used = xdr_getpos(&x);
    xdr_destroy(&x);
    Check(used <= size, "decoding read past the message");
    if (!decoded) {
        Free(p, &arg);
        return 0;
    }
    // An encoding is no longer than the bytes decoded; it is a fixed point.
    const std::vector<char> once1 = Encode(p, arg, size + 8);
    Check(once1.size() <= used, "the encoding is longer than the message");
    char* again = nullptr;
    XDR d;
    xdrmem_create(&d, const_cast<char*>(once1.data()), static_cast<u_int>(once1.size()), XDR_DECODE);
    Check(Code(&d, p, &again), "an encoding does not decode");
    xdr_destroy(&d);
    Check(Encode(p, again, once1.size() + 8) == once1, "encoding is not a fixed point");
    Free(p, &again);

    // The handler, on a server that never waits: no message is executed and
    // no call waits for a reply or a lock.
    switch (p->proc) {
    case device_write: {
        auto* w = reinterpret_cast<Device_WriteParms*>(arg);
        s_given[w->lid] += w->data.data_len;
        s_writing = w->lid;
        w->lock_timeout = 0;
        break;
    }
    case device_read:
        reinterpret_cast<Device_ReadParms*>(arg)->io_timeout = 0;
        reinterpret_cast<Device_ReadParms*>(arg)->lock_timeout = 0;
        break;
    case device_readstb: case device_trigger: case device_clear: case device_remote: case device_local:
        reinterpret_cast<Device_GenericParms*>(arg)->lock_timeout = 0;
        break;
    case device_lock:
        reinterpret_cast<Device_LockParms*>(arg)->lock_timeout = 0;
        break;
    case create_link:
        reinterpret_cast<Create_LinkParms*>(arg)->lock_timeout = 0;
        break;
    default:
        break;
    }
    alignas(std::max_align_t) char res[kVxi11MaxRecord] = {};
    Check(p->handler(arg, res, nullptr), "a handler gave no answer");
    xdr_free(p->resXdr, res);
    Free(p, &arg);
    return 0;
}
