// Fuzz target: calibration texts (file, PC link, SCPI) and the flatness
// tables computed from what they load.
#include "App/Fifo.h"
#include "App/SysParam.h"
#include "Hardware/Calibration.h"
#include "platform/sim/SimBoard.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool init = (SimSetRoot("/tmp/krv-fuzz-root"), SysParamInit(0), true);
    (void)init;
    std::memset(CalTablBuff, 0, sizeof CalTablBuff);
    claarFileParam();
    // The text as a remote transfer leaves it: at the start of the buffer,
    // possibly filling it without a terminator.
    FifoClear(&USBRxFiFo);
    const size_t n = size < USBRxFiFo.Size ? size : USBRxFiFo.Size;
    std::memcpy(USBRxFiFo.buff, data, n);
    USBRxFiFo.IWrite = static_cast<uint32_t>(n);
    if (LoadCalDataForFIFO(&USBRxFiFo)) {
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
    return 0;
}
