// SCPI error queue and status registers (see ScpiError.h).
#include "Communication/SCPI/ScpiError.h"
#include "platform/PowerUpRegistry.h"

#include <cstring>

// Keeps one static error queue and one static register array, and binds both to a parser context
// through its pointers. A push stores the code, raises status bits and then calls the context's
// error callback; popping or clearing reverses only the queue's summary bit. Register writes go
// through SCPI_RegSet, which carries a change upward from enable or event register to status byte
// to service request. Contexts bound by SCPI_ErrorInit share the same storage, and nothing here
// takes a lock.
static scpi_fifo_t local_error_queue;
static scpi_reg_val_t scpi_regs[SCPI_REG_COUNT];

// ---- Queue: 17 slots, one always free ----

static const int16_t kFifoSlots = SCPI_ERROR_QUEUE_SIZE + 1;

void fifo_init(scpi_fifo_t* fifo)
{
    fifo->wr = 0;
    fifo->rd = 0;
    fifo->size = SCPI_ERROR_QUEUE_SIZE;
}

// Leaves size alone, so the queue must have been through fifo_init before.
void fifo_clear(scpi_fifo_t* fifo)
{
    fifo->wr = 0;
    fifo->rd = 0;
}

// The free slot tells full from empty, since equal indices mean empty. With size 16 and rd 3, the
// queue is full at wr 2, because (3 + 16) % 17 = 2.
static bool fifo_is_full(const scpi_fifo_t* fifo) { return fifo->wr == (fifo->rd + fifo->size) % kFifoSlots; }

bool fifo_add(scpi_fifo_t* fifo, int16_t value)
{
    // A full queue gives up its oldest entry, so the newest error is always kept and the result is
    // always true.
    if (fifo_is_full(fifo)) {
        int16_t dropped;
        fifo_remove(fifo, &dropped);
    }
    fifo->data[fifo->wr] = value;
    fifo->wr = static_cast<int16_t>((fifo->wr + 1) % kFifoSlots);
    return true;
}

// On an empty queue it returns false and leaves *value untouched, which SCPI_ErrorPop relies on. A
// null value just discards the entry.
bool fifo_remove(scpi_fifo_t* fifo, int16_t* value)
{
    if (fifo->wr == fifo->rd)
        return false;
    if (value)
        *value = fifo->data[fifo->rd];
    fifo->rd = static_cast<int16_t>((fifo->rd + 1) % kFifoSlots);
    return true;
}

int16_t fifo_count(scpi_fifo_t* fifo)
{
    // The difference goes negative once wr has wrapped past the end: wr 2 and rd 5 give -3, and
    // adding 17 gives 14 entries.
    int16_t count = static_cast<int16_t>(fifo->wr - fifo->rd);
    if (count < 0)
        count = static_cast<int16_t>(count + kFifoSlots);
    return count;
}

// ---- Errors ----

// The event-status bit an error code in [from, to] sets.
struct ErrorClass {
    int16_t from;
    int16_t to;
    scpi_reg_val_t bit;
};

// The ranges do not overlap, so a code sets at most one bit: -113 sets ESR_CER and -222 sets
// ESR_EER. Zero and codes below -899 match no row and set no event bit.
static const ErrorClass errs[] = {
    {-199, -100, ESR_CER}, {-299, -200, ESR_EER}, {-399, -300, ESR_DER}, {1, 32767, ESR_DER},
    {-499, -400, ESR_QER}, {-599, -500, ESR_PON}, {-699, -600, ESR_URQ}, {-799, -700, ESR_REQ},
    {-899, -800, ESR_OPC},
};

// Empties the shared queue but keeps the register values, so calling it again loses pending errors
// and not the status.
void SCPI_ErrorInit(scpi_t* context)
{
    fifo_init(&local_error_queue);
    context->error_queue = &local_error_queue;
    context->registers = scpi_regs;
}

void SCPI_ErrorPush(scpi_t* context, int16_t err)
{
    if (!context->error_queue)
        SCPI_ErrorInit(context);  // an error before the first SCPI_Init
    fifo_add(context->error_queue, err);
    for (const ErrorClass& c : errs)
        if (err >= c.from && err <= c.to)
            SCPI_RegSetBits(context, SCPI_REG_ESR, c.bit);
    // The queue and both registers are updated before the callback runs, so a callback that reads
    // them sees the new error.
    SCPI_RegSetBits(context, SCPI_REG_STB, STB_QMA);
    if (context->interface && context->interface->error)
        context->interface->error(context, err);
    context->cmd_error = true;
}

// The queue ran empty: the summary bit goes and the callback hears 0.
static void errorQueueEmptied(scpi_t* context)
{
    if (!context->error_queue)
        return;
    // Testing the bit as well as the count makes the callback hear 0 once per emptying; popping an
    // already empty queue stays silent.
    if (fifo_count(context->error_queue) == 0 && (SCPI_RegGet(context, SCPI_REG_STB) & STB_QMA)) {
        SCPI_RegClearBits(context, SCPI_REG_STB, STB_QMA);
        if (context->interface && context->interface->error)
            context->interface->error(context, 0);
    }
}

int16_t SCPI_ErrorPop(scpi_t* context)
{
    // Stays 0, the "No error" code, when there is nothing to remove.
    int16_t err = 0;
    if (!context->error_queue)
        return err;
    fifo_remove(context->error_queue, &err);
    errorQueueEmptied(context);
    return err;
}

int32_t SCPI_ErrorCount(scpi_t* context) { return context->error_queue ? fifo_count(context->error_queue) : 0; }

// The event register keeps its bits; SCPI_EventClear is what resets those.
void SCPI_ErrorClear(scpi_t* context)
{
    if (!context->error_queue)
        return;
    fifo_clear(context->error_queue);
    errorQueueEmptied(context);
}

// The result is a string literal, never null, and must not be freed.
const char* SCPI_ErrorTranslate(int16_t err)
{
    switch (err) {
    case SCPI_ERROR_NO_ERROR: return "No error";
    case SCPI_ERROR_INVALID_CHARACTER: return "Invalid character";
    case SCPI_ERROR_INVALID_SEPARATOR: return "Invalid separator";
    case SCPI_ERROR_DATA_TYPE_ERROR: return "Data type error";
    case SCPI_ERROR_PARAMETER_NOT_ALLOWED: return "Parameter not allowed";
    case SCPI_ERROR_MISSING_PARAMETER: return "Missing parameter";
    case SCPI_ERROR_UNDEFINED_HEADER: return "Undefined header";
    case SCPI_ERROR_INVALID_SUFFIX: return "Invalid suffix";
    case SCPI_ERROR_SUFFIX_NOT_ALLOWED: return "Suffix not allowed";
    case SCPI_ERROR_INVALID_STRING_DATA: return "Invalid string data";
    case SCPI_ERROR_INVALID_BLOCK_DATA: return "Invalid block data";
    case SCPI_ERROR_EXECUTION_ERROR: return "Execution error";
    case SCPI_ERROR_DATA_OUT_OF_RANGE: return "Data out of range";
    case SCPI_ERROR_TOO_MUCH_DATA: return "Too much data";
    case SCPI_ERROR_ILLEGAL_PARAMETER_VALUE: return "Illegal parameter value";
    case SCPI_ERROR_DATA_CORRUPT: return "Data corrupt or stale";
    case SCPI_ERROR_FILE_NAME_ERROR: return "File name error";
    case SCPI_ERROR_SYSTEM_ERROR: return "System error";
    case SCPI_ERROR_OUT_OF_RANGE: return "Out of range!";
    case SCPI_ERROR_CHANNEL_OVERLOAD: return "Channel overload!";
    case SCPI_ERROR_IP_FORMAT: return "IP format error!";
    case SCPI_ERROR_MASK_FORMAT: return "Mask format error!";
    case SCPI_ERROR_RENAME: return "Rename error!";
    case SCPI_ERROR_DELETE: return "delete error!";
    case SCPI_ERROR_FILE_SAVE: return "file save error!";
    case SCPI_ERROR_NO_USB: return "NO USB disk!";
    case SCPI_ERROR_NODB_AT_HIGHZ: return "No dBm at highZ!";
    case SCPI_ERROR_IO_CONFILICT: return "IO confilict!";
    case SCPI_ERROR_MODEL_MATCH: return "Models do not match!";
    default: return "Unknown error";
    }
}

// ---- Registers ----

scpi_reg_val_t SCPI_RegGet(scpi_t* context, scpi_reg_name_t name)
{
    if (name < 0 || name >= SCPI_REG_COUNT || !context->registers)
        return 0;
    return context->registers[name];
}

// Sets or clears a status-byte summary bit from a register and its enable.
static void regUpdateSummary(scpi_t* context, scpi_reg_name_t reg, scpi_reg_name_t enable,
                             scpi_reg_val_t summary)
{
    scpi_reg_val_t stb = SCPI_RegGet(context, SCPI_REG_STB);
    // Reads the array without a null check; SCPI_RegSet has already made that check before calling
    // here.
    if (context->registers[reg] & context->registers[enable])
        stb |= summary;
    else
        stb &= static_cast<scpi_reg_val_t>(~summary);
    SCPI_RegSet(context, SCPI_REG_STB, stb);
}

// An enable register's case writes its event register back unchanged, so that the summary is
// worked out again under the new mask. The recursion ends at the status byte, whose case calls no
// further set.
void SCPI_RegSet(scpi_t* context, scpi_reg_name_t name, scpi_reg_val_t val)
{
    if (name < 0 || name >= SCPI_REG_COUNT || !context->registers)
        return;
    scpi_reg_val_t* regs = context->registers;
    switch (name) {
    case SCPI_REG_STB: {
        const scpi_reg_val_t old = regs[SCPI_REG_STB];
        // STB_SRQ is masked out of the enable so that it cannot request service by itself. With
        // ESE and SRE both 0x20, error -113 sets ESR 0x20, the summary makes the status byte 0x20,
        // and it is stored as 0x60 with one control call. The following STB_QMA makes it 0x64
        // without a second call.
        if (val & (regs[SCPI_REG_SRE] & ~STB_SRQ)) {
            val |= STB_SRQ;
            regs[SCPI_REG_STB] = val;
            // The service request is signalled when it rises, not again
            // while it stays raised.
            if (!(old & STB_SRQ) && context->interface && context->interface->control)
                context->interface->control(context, SCPI_CTRL_SRQ, val);
        } else {
            // STB_SRQ is derived, so a caller's own value for it is dropped when no enabled bit is
            // set.
            regs[SCPI_REG_STB] = static_cast<scpi_reg_val_t>(val & ~STB_SRQ);
        }
        break;
    }
    case SCPI_REG_ESR:
        regs[name] = val;
        regUpdateSummary(context, SCPI_REG_ESR, SCPI_REG_ESE, STB_ESR);
        break;
    case SCPI_REG_OPER:
        regs[name] = val;
        regUpdateSummary(context, SCPI_REG_OPER, SCPI_REG_OPERE, STB_OPS);
        break;
    case SCPI_REG_QUES:
        regs[name] = val;
        regUpdateSummary(context, SCPI_REG_QUES, SCPI_REG_QUESE, STB_QES);
        break;
    case SCPI_REG_SRE:
        regs[name] = val;
        SCPI_RegSet(context, SCPI_REG_STB, regs[SCPI_REG_STB]);
        break;
    case SCPI_REG_ESE:
        regs[name] = val;
        SCPI_RegSet(context, SCPI_REG_ESR, regs[SCPI_REG_ESR]);
        break;
    case SCPI_REG_OPERE:
        regs[name] = val;
        SCPI_RegSet(context, SCPI_REG_OPER, regs[SCPI_REG_OPER]);
        break;
    case SCPI_REG_QUESE:
        regs[name] = val;
        SCPI_RegSet(context, SCPI_REG_QUES, regs[SCPI_REG_QUES]);
        break;
    default: break;
    }
}

// Going through SCPI_RegSet keeps the summaries in step; writing the array directly would leave
// them stale.
void SCPI_RegSetBits(scpi_t* context, scpi_reg_name_t name, scpi_reg_val_t bits)
{
    SCPI_RegSet(context, name, static_cast<scpi_reg_val_t>(SCPI_RegGet(context, name) | bits));
}

void SCPI_RegClearBits(scpi_t* context, scpi_reg_name_t name, scpi_reg_val_t bits)
{
    SCPI_RegSet(context, name, static_cast<scpi_reg_val_t>(SCPI_RegGet(context, name) & ~bits));
}

// Zeroing the event register also drops STB_ESR, and with it the service request if no other
// enabled bit holds it.
void SCPI_EventClear(scpi_t* context) { SCPI_RegSet(context, SCPI_REG_ESR, 0); }

void ScpiErrorReset()
{
    fifo_init(&local_error_queue);
    // Written directly, so no callback is called; contexts already bound keep valid pointers to
    // the same storage.
    std::memset(scpi_regs, 0, sizeof scpi_regs);
}
KRV_POWER_UP_RESET(Communication, ScpiErrorReset);
