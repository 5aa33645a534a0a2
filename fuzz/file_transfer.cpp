// Fuzz target: file-transfer packets (TCP's 128-byte packets).
//
// The input is a series of packets, each optionally followed by data: the
// head and command are set and, by a flag bit of the input, the packet's
// check value made right, so that the deeper rules run. Properties: every
// answer is a packet (or the settings read) with a right check value; a
// packet whose name is not a plain file name is answered -100 once and
// changes neither the settings nor the transfer state.
#define FUZZ_TARGET_NAME "file transfer"
#include "FuzzCheck.h"

#include "App/SysParam.h"
#include "Communication/PCLink/Comm.h"
#include "common/Crc.h"
#include "platform/sim/SimBoard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static uint32_t Ecc(const uint8_t* p, uint32_t n, uint32_t start)
{
    int32_t e = static_cast<int32_t>(start);
    CalcEcc(p, 0, n, &e, 0);
    return static_cast<uint32_t>(e);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CComm* comm = [] {
        SimSetRoot("/tmp/krv-fuzz-root");
        SimClockManual(true, 100000);
        SysParamInit(0);
        return new CComm(64, 128);
    }();
    comm->Reset();
    std::vector<std::vector<uint8_t>> replies;
    const CommSendFn send = [&](const uint8_t* b, uint32_t n) {
        replies.emplace_back(b, b + n);
        return static_cast<int>(n);
    };
    size_t off = 0;
    while (size - off >= 1 + FILE_PKG_BYTES) {
        const uint8_t how = data[off++];
        std::vector<uint8_t> pkt(data + off, data + off + FILE_PKG_BYTES);
        off += FILE_PKG_BYTES;
        pkt[0] = 0xAA, pkt[1] = 0x55, pkt[2] = COMM_CMD_FILE_Transfer, pkt[3] = 0;
        uint32_t len;
        std::memcpy(&len, &pkt[24], 4);
        len %= 4096;  // small frames, so that data follows
        std::memcpy(&pkt[24], &len, 4);
        const uint32_t dataLen = static_cast<uint32_t>(size - off < len ? size - off : len);
        uint32_t ecc = Ecc(pkt.data() + 12, FILE_PKG_BYTES - 12, 0);
        if (how & 2)
            ecc = Ecc(data + off, dataLen, ecc);
        if (how & 1)
            std::memcpy(&pkt[8], &ecc, 4);
        const bool plain = FileNameIsPlain(reinterpret_cast<const char*>(&pkt[32]), FILE_NAME_BYTES);
        Sys_Param before;
        std::memcpy(&before, &SysRunParam, sizeof before);
        const enumCommStatus state = comm->State();
        replies.clear();
        comm->CommandAnalysis(eCommLAN, send, pkt.data(), FILE_PKG_BYTES);
        comm->RunUnlocked(send);
        if (!plain && state == CS_CommandAnalysis) {
            Check(replies.size() == 1 && comm->State() == state, "a refused name answers once");
            int32_t ack;
            std::memcpy(&ack, &replies[0][20], 4);
            Check(ack == COMM_Err, "a refused name answers -100");
            Check(std::memcmp(&before, &SysRunParam, sizeof before) == 0, "a refused name changes nothing");
        }
        if (comm->State() == CS_Transfer && dataLen) {
            std::vector<uint8_t> bytes(data + off, data + off + dataLen);
            comm->CommandAnalysis(eCommLAN, send, bytes.data(), dataLen);
            off += dataLen;
        }
        for (const auto& r : replies) {
            Check(r.size() == FILE_PKG_BYTES || r.size() == FILE_PKG_BYTES + sizeof(Sys_Param) || r.size() == 64,
                  "answer of a wrong size");
            if (r.size() == 64)
                continue;  // a command reply after the transfer state ended
            uint32_t got;
            std::memcpy(&got, &r[8], 4);
            Check(got == Ecc(r.data() + 12, static_cast<uint32_t>(r.size() - 12), 0), "answer check value");
        }
    }
    return 0;
}
