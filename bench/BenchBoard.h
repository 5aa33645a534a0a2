// The simulated board of a benchmark: a fresh root in a temporary folder
// and the power-up of the settings, the FPGA and the menus, with the
// screen and its images when asked.
#pragma once

#include "App/Image.h"
#include "App/Menu.h"
#include "App/SysParam.h"
#include "FPGA/FpgaAccess.h"
#include "LCD/FrameBuffer.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimFpga.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// The board's root ("/tmp/krv-bench-NAME-XXXXXX"); ends the program when no
// folder can be made.
inline std::string BenchBoardUp(const char* name, bool screen)
{
    std::string root = std::string("/tmp/krv-bench-") + name + "-XXXXXX";
    if (!mkdtemp(root.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    SimSetRoot(root);
    SysParamInit(0);
    SimFpgaReset();
    initregstr();
    InitFpga();
    if (screen) {
        InitFBO();
        InitResource();
    }
    MenuPowerUpReset();
    return root;
}
