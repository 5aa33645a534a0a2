// Handlers of the KEY: commands: a remote key press enters the key queue as
// a panel key does, a key's code can be read, single keys locked and
// unlocked, and the key LEDs read. Each row's tag is its key code.
#include "App/KeyBoard.h"
#include "App/Menu.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/SCPI/ScpiCommands.h"
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiHandlers.h"
#include "Hardware/BoardServices.h"
#include "platform/PowerUpRegistry.h"

#include <cstdio>
#include <cstring>

static const int kLedBits = 3;    // CH1, CH2, Trigger

uint32_t ui_lock;

void ScpiKeyReset() { ui_lock = 0; }
KRV_POWER_UP_RESET(Communication, ScpiKeyReset);

void toBinaryString(Binary_t* data, int bit)
{
    std::memset(data->bin, 0, sizeof data->bin);
    for (int i = 0; i < bit && i < static_cast<int>(sizeof data->bin) - 1; ++i) {
        data->bin[i] = (data->base & 1u) ? '1' : '0';
        data->base = static_cast<uint8_t>(data->base >> 1);
    }
}

scpi_result_t SCPI_Key(scpi_t* context)
{
    const int32_t tag = SCPI_CmdTag(context);
    SCPI_INFO("tag %d\r\n", tag);
    auto* comm = static_cast<scpi_comm*>(context->parent);
    if (!comm)
        return SCPI_RES_ERR;
    comm->scpiCmdAsyncToUI(tag);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetKey(scpi_t* context)
{
    const int32_t tag = SCPI_CmdTag(context);
    SCPI_INFO("getkey tag %d\r\n", tag);
    SCPI_ResultInt(context, tag);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_SetKeyLock(scpi_t* context)
{
    bool on = false;
    if (!SCPI_ParamBool(context, &on, true))
        return SCPI_RES_ERR;
    // The first lock makes the lock table permanent, the last unlock ends it.
    if (on) {
        ui_lock = ui_lock + 1;
        SetKeyLocalTimer(kLockForever);
    } else {
        if (ui_lock != 0)
            ui_lock = ui_lock - 1;
        if (ui_lock == 0)
            SetKeyLocalTimer(0);
    }
    return SetRealKeyLock(static_cast<uint32_t>(SCPI_CmdTag(context)), on ? 1 : 0) ? SCPI_RES_OK : SCPI_RES_ERR;
}

scpi_result_t SCPI_GetAllKeyLock(scpi_t* context)
{
    uint8_t flags[InfoKeyMapSize];
    ScpiGetRealKeyLockAll(flags, sizeof flags);
    const bool all = IsScpiLockHWKey();
    char text[InfoKeyMapSize + 1];
    for (int i = 0; i < InfoKeyMapSize; ++i)
        text[i] = all || flags[i] == 1 ? '1' : '0';
    text[InfoKeyMapSize] = '\0';
    return resultText(context, text);
}

scpi_result_t SCPI_GetKeyLock(scpi_t* context)
{
    return resultBool(context, IsScpiLockHWKey() || GetRealKeyLock(static_cast<uint32_t>(SCPI_CmdTag(context))));
}

scpi_result_t SCPI_GetKeyLed(scpi_t* context)
{
    const int32_t tag = SCPI_CmdTag(context);
    SCPI_INFO("tag:%d\r\n", tag);
    uint8_t state = 0;
    return resultBool(context, GetKeysStatus(&state, static_cast<uint32_t>(tag)) != 0);
}

scpi_result_t SCPI_KeyLed(scpi_t* context)
{
    Binary_t bits{};
    bits.base = GetLedStatus();
    toBinaryString(&bits, kLedBits);
    return resultText(context, bits.bin);
}
