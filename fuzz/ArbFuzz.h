// Shared body of the arbitrary-file fuzz targets: the input is a whole file
// read by one reader into channel 1's base wave. The target defines
// FUZZ_TARGET_NAME before it includes this header.
//
// Properties: a refused file writes nothing to the FPGA (no wave memory or
// DDR block) and leaves no memory load open; an accepted one processed all
// its points, its table lies within the DAC range, and the DDR memory got
// its power-of-two point count.
#pragma once

#include "FuzzCheck.h"

#include "BaseWave/ArbFile.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/FpgaRegMap.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimFpga.h"

#include <cstdio>
#include <cstdlib>

template <typename Reader>
static int ArbFuzzOne(const uint8_t* data, size_t size, Reader reader)
{
    static const bool init = [] {
        SimSetRoot("/tmp/krv-fuzz-root");
        initregstr();
        InitFpga();
        return true;
    }();
    (void)init;
    SimFpgaJournalClear();
    FILE* fp = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!fp)
        return 0;
    static DACDATA table[8192];
    cstArbParam p;
    const int n = reader(fp, CH1, &p, table, 0);
    std::fclose(fp);
    Check(SimFpgaReg(WAVE_DATA_WE) == 0, "a memory load left open");
    if (n <= 0) {
        Check(SimFpgaBlocks().empty(), "a refused file reached the FPGA");
        return 0;
    }
    Check(n >= ARB_MIN_POINTS && n == p.PointNumTotal, "points processed");
    for (DACDATA v : table)
        Check(v >= -16380 && v <= 16380, "table outside the DAC range");
    Check(SimFpgaWaveMemLoaded(eFWR_DDR + CH1) == static_cast<uint32_t>(p.PointNumDDR), "DDR point count");
    return 0;
}
