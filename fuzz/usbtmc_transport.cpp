// Fuzz target: USBTMC bulk transfers from the host. The input is a sequence
// of device reads, each a length byte (1..255 bytes follow) and its bytes.
// Checks beside crashes: a decoded header encodes back to the same 12 bytes;
// a posted message is never longer than the bytes that came in (plus the
// line end an empty message becomes); the reassembly never outgrows its
// bound.
#define FUZZ_TARGET_NAME "usbtmc transport"
#include "FuzzCheck.h"

#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/USBTMC/Usbtmc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static size_t s_posted = 0;   // bytes posted for this input
static size_t s_longest = 0;  // longest message posted

static int Capture(const char*, int length)
{
    s_posted += static_cast<size_t>(length);
    if (static_cast<size_t>(length) > s_longest)
        s_longest = static_cast<size_t>(length);
    return 0;
}

// The transport's log lines go to standard output: not into the fuzzer's log.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    UsbtmcSetPost(Capture);
    USBTMC_Reset();
    scpi_msg_reponse_buf_clear();
    // A pending reply, so that requests reach the reply path.
    scpi_msg_reponse_write("0123456789abcdefghijKLMNO", 25);
    s_posted = s_longest = 0;
    size_t in = 0;
    for (size_t at = 0; at < size;) {
        const size_t n = data[at++];
        if (n == 0 || at + n > size)
            break;
        const uint8_t* read = data + at;
        at += n;
        in += n;
        usb_tmc_bulk_header h;
        if (UsbtmcDecodeHeader(read, n, &h)) {
            uint8_t again[USBTMC_HEADER_SIZE];
            UsbtmcEncodeHeader(&h, again);
            Check(std::memcmp(again, read, USBTMC_HEADER_SIZE) == 0, "header encoded back otherwise");
        }
        if (USBTMC_Data_parse(read, static_cast<int>(n)) < 0)
            USBTMC_Reset();  // as the thread recovers
        Check(s_longest <= in + 1, "a message longer than the bytes that came in");
        Check(s_longest <= USBTMC_MAX_MESSAGE + 1, "reassembly past its bound");
    }
    USBTMC_Reset();
    return 0;
}
