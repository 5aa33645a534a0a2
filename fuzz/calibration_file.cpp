// Fuzz target: calibration texts (file, PC link, SCPI) and the flatness
// tables computed from what they load.
//
// Property: a refused text leaves the tables, the parser state and the
// serial number as they were, through the FIFO and through the file. Each
// input starts from the shipped calibration.
#define FUZZ_TARGET_NAME "calibration text"
#include "FuzzCheck.h"

#include "App/Fifo.h"
#include "App/SysParam.h"
#include "Hardware/Calibration.h"
#include "Hardware/OutputLevel.h"
#include "platform/BoardFs.h"
#include "platform/sim/SimBoard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static const char* const kCalFile = "/AppData/LocalN.cal";

static CalDataBuffer s_shipped[2];
static std::string s_shippedText;

static bool TablesAre(const CalDataBuffer* t)
{
    return std::memcmp(CalTablBuff, t, sizeof CalTablBuff) == 0;
}

static void Init()
{
    SimSetRoot("/tmp/krv-fuzz-root");
    SysParamInit(0);
    FILE* f = BoardFopen(kCalFile, "rb");
    if (f) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            s_shippedText.append(buf, n);
        std::fclose(f);
    }
    LoadCalData();
    std::memcpy(s_shipped, CalTablBuff, sizeof s_shipped);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool init = (Init(), true);
    (void)init;
    std::memcpy(CalTablBuff, s_shipped, sizeof CalTablBuff);
    claarFileParam();
    SetSerialNumber("FUZZ-1");
    const File_Param paramBefore = FileParam;

    // The text as a remote transfer leaves it: at the start of the buffer,
    // possibly filling it without a terminator.
    FifoClear(&USBRxFiFo);
    const size_t n = size < USBRxFiFo.Size ? size : USBRxFiFo.Size;
    std::memcpy(USBRxFiFo.buff, data, n);
    USBRxFiFo.IWrite = static_cast<uint32_t>(n);
    if (!LoadCalDataForFIFO(&USBRxFiFo)) {
        Check(TablesAre(s_shipped), "refused but the tables changed");
        Check(FileParam == paramBefore, "refused but the parser state changed");
        Check(std::strcmp(GetSerialNumber(), "FUZZ-1") == 0, "refused but the serial number changed");
    } else {
        SortACCal(CH1);
        SortACCal(CH2);
        static const uint8_t codes[] = {0x0B, 0x07, 0x06, 0x08, 0x04, 0x00, 0x0C};
        static uint16_t table[CAL_TABLE_SIZE];
        for (uint8_t att : codes)
            for (double vpp : {0.0, 0.004, 0.3, 2.0, 25.0}) {
                CalcCalValue(CH2, att, table, CAL_COARSE_POINTS, CAL_COARSE_STEP, vpp);
                CalcCalValue(CH1, att, table + CAL_COARSE_POINTS, CAL_FINE_POINTS, CAL_FINE_STEP,
                             vpp);
            }
    }

    // The same text as the calibration file, loaded over the shipped tables.
    std::memcpy(CalTablBuff, s_shipped, sizeof CalTablBuff);
    FILE* f = BoardFopen(kCalFile, "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    claarFileParam();
    if (!LoadCalData())
        Check(TablesAre(s_shipped), "refused file but the tables changed");
    f = BoardFopen(kCalFile, "wb");
    if (f) {
        std::fwrite(s_shippedText.data(), 1, s_shippedText.size(), f);
        std::fclose(f);
    }
    return 0;
}
