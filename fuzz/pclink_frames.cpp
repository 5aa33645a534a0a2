// Fuzz target: the PC-link byte stream of a transport (TCP's frame sizes).
//
// The stream is cut into frames as the TCP server cuts it (CComm::WantBytes)
// and analysed. Properties: every reply has the transport's frame size (a
// screen or settings image after its header aside, and file answers their
// packet size); whatever came before, once the idle time has passed a
// parameter read is answered with one frame holding the frequency held.
#define FUZZ_TARGET_NAME "pclink frames"
#include "FuzzCheck.h"

#include "App/ParamAccess.h"
#include "App/SysParam.h"
#include "Communication/PCLink/Comm.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "platform/sim/SimBoard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CComm* comm = [] {
        SimSetRoot("/tmp/krv-fuzz-root");
        SimClockManual(true, 100000);
        SysParamInit(0);
        return new CComm(64, 128);
    }();
    std::vector<std::vector<uint8_t>> replies;
    const CommSendFn send = [&](const uint8_t* b, uint32_t n) {
        replies.emplace_back(b, b + n);
        return static_cast<int>(n);
    };
    size_t off = 0;
    while (off < size) {
        bool whole = true;
        const uint32_t want = comm->WantBytes(data + off, static_cast<uint32_t>(size - off), &whole);
        if (want == 0 || (whole && size - off < want))
            break;
        const uint32_t take = static_cast<uint32_t>(size - off < want ? size - off : want);
        std::vector<uint8_t> frame(data + off, data + off + take);  // exact size: a read past it is caught
        replies.clear();
        comm->CommandAnalysis(eCommLAN, send, frame.data(), take);
        comm->RunUnlocked(send);
        for (const auto& r : replies)
            Check(r.size() == 64 || r.size() == 128 || r.size() == 128 + sizeof(Sys_Param) || r.size() > 512,
                  "reply of a wrong size");
        off += take;
    }
    SimClockAdvance(COMM_IDLE_MS + 1);
    uint8_t frame[COMM_FRAME_BYTES] = {0xAA, 0x55, COMM_CMD_READ_PARAM, 0, 0, 0,
                                       static_cast<uint8_t>(eRM_Freq & 0xFF), static_cast<uint8_t>(eRM_Freq >> 8)};
    bool whole = false;
    Check(comm->WantBytes(frame, sizeof frame, &whole) == sizeof frame && whole, "back to commands");
    replies.clear();
    comm->CommandAnalysis(eCommLAN, send, frame, sizeof frame);
    Check(replies.size() == 1 && replies[0].size() == 64, "one reply to a read");
    double v;
    std::memcpy(&v, replies[0].data() + 10, sizeof v);
    Check(replies[0][8] == 0 && replies[0][9] == 0 && v == GetChFrequency(CH1), "the frequency read");
    return 0;
}
