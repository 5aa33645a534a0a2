// Shared set-up of the SCPI fuzz targets: the command context over the real
// command table on a simulated board, its replies collected in s_reply.
#pragma once

#include "App/SysParam.h"
#include "Communication/SCPI/ScpiCommands.h"
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiParser.h"
#include "platform/sim/SimBoard.h"

#include <string>

static std::string s_reply;

static size_t Capture(scpi_t*, const char* data, size_t len)
{
    s_reply.append(data, len);
    return len;
}

static const scpi_interface_t kCapture = {SCPI_Error, Capture, SCPI_Control, SCPI_Flush, SCPI_Reset};

// Once per process: the board's root, a manual clock (*RST's settling wait
// takes no time), the settings and the command context writing to s_reply.
static void ScpiFuzzInit(const char* root)
{
    SimSetRoot(root);
    SimClockManual(true, 100000);
    SysParamInit(0);
    ScpiCommandsReset();
    scpi_context.interface = &kCapture;
}
