// Shared set-up of the SCPI fuzz targets: the command context over the real
// command table on a simulated board, its replies collected in s_reply, its
// settings reaching the remote dispatcher and the channel model, and each
// message run as the command thread runs it, followed by the apply step of
// what it changed (ScpiFuzzInput).
#pragma once

#include "App/KeyBoard.h"
#include "App/Menu.h"
#include "App/SysParam.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/SCPI/ScpiCommands.h"
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiParser.h"
#include "Hardware/HardwareLimits.h"
#include "platform/ParamMutex.h"
#include "platform/Startup.h"
#include "platform/sim/SimBoard.h"

#include <string>

static scpi_thread s_personality;  // the dispatcher the settings reach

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
    InitHBW();
    {
        ParamLock guard;
        InitMenuUnderLock();
    }
    KeyInputReset();
    ScpiCommandsReset();
    scpi_context.interface = &kCapture;
    scpi_context.parent = &s_personality.comm;
}

// One message under param_mutex, as the command thread runs it; then the UI
// loop's passes until every key it queued (the refresh keys of its
// settings) has been handled.
static int ScpiFuzzInput(const char* text, int len)
{
    int result;
    {
        ParamLock guard;
        result = SCPI_Input(&scpi_context, text, len);
    }
    while (!KeybufferIsEmpty())
        MainLoopPass();
    return result;
}
