// Simulated FPGA: an in-process model behind the FPGA device calls.
#include "platform/FpgaDevice.h"
#include "platform/sim/SimFpga.h"

#include "FPGA/FpgaRegMap.h"
#include "platform/BoardClock.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace {

// Models the FPGA in memory behind the same device calls the board offers. A record that passes
// RecordOk goes one of two ways: byte records read a register or change it through WriteReg, whose
// side effects build serial words, rewind wave memories and clear CH_SAFE_STATUS bits; block
// records go through BlockWrite into the memory chosen by WAVE_DATA_SEL. A block is accepted only
// while WAVE_DATA_WE is non-zero, so select and enable come first. The SimFpga controls inspect
// and alter the same state under the same lock.
constexpr int kCfgFd = 100;
constexpr int kDevFd = 101;
constexpr size_t kJournalCap = 1u << 20;
constexpr uint32_t kDdrSamples = 16u * 1024 * 1024;

// pos is where the next block lands and loaded counts the samples kept since the last rewind. A
// rewind leaves data alone, so after a shorter wave the tail of a longer one is still there.
struct WaveMem {
    std::vector<int16_t> data;
    uint32_t pos = 0;
    uint32_t loaded = 0;
};

struct Sim {
    bool cfgPresent = true;
    bool devPresent = true;
    int cfgResult = 0;
    int cfgWrites = 0;
    uint32_t cfgLastCount = 0;
    uint8_t reg[FPGA_REG_SPACE] = {};
    std::deque<SimFpgaWrite> journal;
    std::deque<SimFpgaBlock> blocks;
    std::map<uint8_t, WaveMem> mem;
    std::vector<uint16_t> dacWords;
    std::vector<uint32_t> clockWords;
    int badRecords = 0;
    void (*keyHandler)(int) = nullptr;
};

// Guards s_sim and s_init. It is not recursive: the public functions take it, and the helpers
// above them expect it to be held already.
std::mutex s_lock;
Sim s_sim;
bool s_init = false;

// Replaces the whole state, so journals, wave memories, device presence and the armed key handler
// go back to their defaults too.
void PowerUp(Sim& s)
{
    s = Sim();
    s.reg[PLL_IS_VALID] = 0xFF;
    s.reg[EXT_10M_VALID] = 0x00;
    s.reg[SLAVE_BOARD_DETECH] = 0xFF;
    s.reg[FPGA_Version_H] = 0x5A;
    s.reg[FPGA_Version_L] = 0xC9;
}

Sim& State()
{
    if (!s_init) {
        PowerUp(s_sim);
        s_init = true;
    }
    return s_sim;
}

// Capacity in 16-bit samples, 0 for an unknown select. Bit 0 is masked off, so both selects of a
// pair have the same capacity, yet each has its own entry in mem.
uint32_t MemCapacity(uint8_t sel)
{
    switch (sel & ~1u) {
    case eFWR_B_WAVE:
    case eFWR_TM_WAVE: return 8192;
    case eFWR_M_WAVE: return 2048;
    case eFWR_CAL_DATA: return 1536;
    case eFWR_DDR: return kDdrSamples;
    default: return 0;
    }
}

template <typename T>
void Push(std::deque<T>& q, const T& v)
{
    // A full journal drops its oldest entry, so memory stays bounded and the latest writes
    // survive.
    if (q.size() >= kJournalCap) q.pop_front();
    q.push_back(v);
}

void WriteReg(Sim& s, uint16_t addr, uint8_t value)
{
    // Recorded before the read-only check, so the journal also shows writes that change nothing.
    Push(s.journal, SimFpgaWrite{addr, value, BoardClockUs()});
    if (addr >= FPGA_REG_READ_ONLY) return;  // status registers belong to the FPGA
    uint8_t before = s.reg[addr];
    s.reg[addr] = value;
    switch (addr) {
    // Writing the high byte completes the word, so the low byte must be there first: 0x34, then
    // 0x12 at the next address, appends 0x1234.
    case AD9122_CONFIG + 1:
        s.dacWords.push_back(static_cast<uint16_t>(value << 8 | s.reg[AD9122_CONFIG]));
        break;
    // The third byte completes the word: 0x11, 0x22 and 0x33 at rising addresses append 0x332211.
    case LMK04906_CONFIG + 2:
        s.clockWords.push_back(static_cast<uint32_t>(value) << 16 |
                               static_cast<uint32_t>(s.reg[LMK04906_CONFIG + 1]) << 8 |
                               s.reg[LMK04906_CONFIG]);
        break;
    case WAVE_DATA_WE:
        // Only a change from zero to non-zero rewinds, and it rewinds the memory selected at that
        // moment. Writing the enable again while it is set keeps pos, so later blocks still
        // append.
        if (value && !before) {
            WaveMem& m = s.mem[s.reg[WAVE_DATA_SEL]];
            m.pos = 0;
            m.loaded = 0;
        }
        break;
    case CH_SAFE_CLR:
        // Bit 0 clears the low four status bits and bit 1 the high four: a status of 0x35 becomes
        // 0x30 after value 1, 0x05 after value 2 and 0 after value 3.
        if (value & 1) s.reg[CH_SAFE_STATUS] &= 0xF0;
        if (value & 2) s.reg[CH_SAFE_STATUS] &= 0x0F;
        break;
    default: break;
    }
}

bool BlockWrite(Sim& s, uint16_t port, const int16_t* data, uint32_t count)
{
    if (port != WAVE_DATA || !s.reg[WAVE_DATA_WE]) return false;
    uint8_t sel = s.reg[WAVE_DATA_SEL];
    uint32_t cap = MemCapacity(sel);
    if (!cap) return false;
    // The entry holds the count asked for, even when fewer samples are stored below.
    Push(s.blocks, SimFpgaBlock{sel, count, BoardClockUs()});
    WaveMem& m = s.mem[sel];
    uint32_t n = count;
    // Samples past the end are dropped and the call still succeeds: with cap 2048 and pos 2000, a
    // block of 100 stores 48. Testing pos first keeps the unsigned cap - pos from wrapping.
    if (m.pos >= cap) n = 0;
    else if (n > cap - m.pos) n = cap - m.pos;
    // Grows the vector before the copy and never shrinks it; memcpy needs the room to exist.
    if (m.data.size() < m.pos + n) m.data.resize(m.pos + n, 0);
    std::memcpy(m.data.data() + m.pos, data, n * sizeof(int16_t));
    m.pos += n;
    m.loaded += n;
    return true;
}

bool RecordOk(const userCmd* cmd, const void* data, uint32_t total)
{
    if (!cmd || !data || cmd->head != USER_CMD_HEAD || cmd->ch != 0 || cmd->AWEnR != 0)
        return false;
    // The record has room for 32 address bits, so on a 64-bit host only the low half of the
    // pointer can be compared.
    if (cmd->AddrUser != static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))) return false;
    // Bit 15 of Adata tells the two kinds apart: clear for a single byte, set for a block.
    if (cmd->unit == USER_CMD_UNIT_BYTE) return total == 1 && !(cmd->Adata & 0x8000);
    if (cmd->unit == USER_CMD_UNIT_BLOCK) return (cmd->Adata & 0x8000) != 0;
    return false;
}

}  // namespace

// Device calls.

int FpgaCfgOpen(const char*)
{
    std::lock_guard<std::mutex> g(s_lock);
    if (!State().cfgPresent) {
        errno = ENOENT;
        return -1;
    }
    return kCfgFd;
}

int FpgaCfgWrite(int fd, const void*, uint32_t count)
{
    std::lock_guard<std::mutex> g(s_lock);
    Sim& s = State();
    if (fd != kCfgFd) {
        errno = EBADF;
        return -1;
    }
    ++s.cfgWrites;
    s.cfgLastCount = count;
    // The attempt is counted even when a failure was requested; errno is set only for a negative
    // result, as with a real write.
    if (s.cfgResult < 0) errno = EIO;
    return s.cfgResult;
}

void FpgaCfgClose(int) {}

int FpgaDevOpen(const char*)
{
    std::lock_guard<std::mutex> g(s_lock);
    if (!State().devPresent) {
        errno = ENOENT;
        return -1;
    }
    return kDevFd;
}

void FpgaDevClose(int) {}

int FpgaDevRead(int fd, const userCmd* cmd, void* data, uint32_t total)
{
    std::lock_guard<std::mutex> g(s_lock);
    Sim& s = State();
    // Blocks can be written but not read back, so a valid block record is refused and counted as
    // bad here as well.
    if (fd != kDevFd || !RecordOk(cmd, data, total) || cmd->unit != USER_CMD_UNIT_BYTE) {
        ++s.badRecords;
        errno = EINVAL;
        return -1;
    }
    *static_cast<uint8_t*>(data) = cmd->Adata < FPGA_REG_SPACE ? s.reg[cmd->Adata] : 0;
    return 1;
}

int FpgaDevWrite(int fd, const userCmd* cmd, const void* data, uint32_t total)
{
    std::lock_guard<std::mutex> g(s_lock);
    Sim& s = State();
    bool ok = fd == kDevFd && RecordOk(cmd, data, total);
    if (ok && cmd->unit == USER_CMD_UNIT_BYTE) {
        // An address beyond the register space is accepted without effect or journal entry,
        // matching the read side, which returns 0 for it.
        if (cmd->Adata < FPGA_REG_SPACE)
            WriteReg(s, cmd->Adata, *static_cast<const uint8_t*>(data));
        return 1;
    }
    // Masking off the block mark leaves the port number. total counts 16-bit samples here, not
    // bytes.
    if (ok && BlockWrite(s, cmd->Adata & 0x7FFF, static_cast<const int16_t*>(data), total))
        return static_cast<int>(total);
    ++s.badRecords;
    errno = EINVAL;
    return -1;
}

int FpgaDevArmKeySignal(int fd, void (*handler)(int))
{
    std::lock_guard<std::mutex> g(s_lock);
    if (fd != kDevFd) return -1;
    State().keyHandler = handler;
    return 0;
}

// Controls.

void SimFpgaReset()
{
    // The key handler is lost with the old state, so it has to be armed again before
    // SimFpgaKeyEvent can reach it.
    std::lock_guard<std::mutex> g(s_lock);
    PowerUp(s_sim);
    s_init = true;
}

void SimFpgaSetPresent(bool cfgDevice, bool regDevice)
{
    std::lock_guard<std::mutex> g(s_lock);
    State().cfgPresent = cfgDevice;
    State().devPresent = regDevice;
}

void SimFpgaSetCfgWriteResult(int result)
{
    std::lock_guard<std::mutex> g(s_lock);
    State().cfgResult = result;
}

int SimFpgaCfgWrites()
{
    std::lock_guard<std::mutex> g(s_lock);
    return State().cfgWrites;
}

uint32_t SimFpgaCfgLastCount()
{
    std::lock_guard<std::mutex> g(s_lock);
    return State().cfgLastCount;
}

uint8_t SimFpgaReg(uint16_t addr)
{
    std::lock_guard<std::mutex> g(s_lock);
    return addr < FPGA_REG_SPACE ? State().reg[addr] : 0;
}

void SimFpgaSetStatus(uint16_t addr, uint8_t value)
{
    // Stores straight into the array, which lets a test set the registers WriteReg protects;
    // nothing is journaled and no side effect runs.
    std::lock_guard<std::mutex> g(s_lock);
    if (addr < FPGA_REG_SPACE) State().reg[addr] = value;
}

void SimFpgaSetStatus32(uint16_t addr, uint32_t value)
{
    // Lowest byte first: 0x11223344 puts 0x44 at addr and 0x11 at addr + 3. SimFpgaSetStatus locks
    // for each byte, so the lock must not be held here.
    for (int i = 0; i < 4; ++i)
        SimFpgaSetStatus(static_cast<uint16_t>(addr + i), static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<SimFpgaWrite> SimFpgaJournal()
{
    std::lock_guard<std::mutex> g(s_lock);
    return {State().journal.begin(), State().journal.end()};
}

void SimFpgaJournalClear()
{
    std::lock_guard<std::mutex> g(s_lock);
    State().journal.clear();
    State().blocks.clear();
}

std::vector<SimFpgaBlock> SimFpgaBlocks()
{
    std::lock_guard<std::mutex> g(s_lock);
    return {State().blocks.begin(), State().blocks.end()};
}

std::vector<int16_t> SimFpgaWaveMem(uint8_t sel)
{
    std::lock_guard<std::mutex> g(s_lock);
    // find is used instead of [], which would add an empty memory for a select that was merely
    // asked about.
    auto it = State().mem.find(sel);
    return it == State().mem.end() ? std::vector<int16_t>() : it->second.data;
}

uint32_t SimFpgaWaveMemLoaded(uint8_t sel)
{
    std::lock_guard<std::mutex> g(s_lock);
    auto it = State().mem.find(sel);
    return it == State().mem.end() ? 0 : it->second.loaded;
}

std::vector<uint16_t> SimFpgaDacWords()
{
    std::lock_guard<std::mutex> g(s_lock);
    return State().dacWords;
}

std::vector<uint32_t> SimFpgaClockWords()
{
    std::lock_guard<std::mutex> g(s_lock);
    return State().clockWords;
}

void SimFpgaSerialClear()
{
    std::lock_guard<std::mutex> g(s_lock);
    State().dacWords.clear();
    State().clockWords.clear();
}

int SimFpgaBadRecords()
{
    std::lock_guard<std::mutex> g(s_lock);
    return State().badRecords;
}

bool SimFpgaKeyEvent(uint8_t scanCode)
{
    void (*handler)(int);
    {
        std::lock_guard<std::mutex> g(s_lock);
        State().reg[KEY_VALUE] = scanCode;
        handler = State().keyHandler;
    }
    // The scan code stays in KEY_VALUE even when no handler is armed; false tells the caller that
    // nobody was notified.
    if (!handler) return false;
    handler(SIGIO);  // outside the lock: the handler reads KEY_VALUE
    return true;
}

bool SimFpgaKeyArmed()
{
    std::lock_guard<std::mutex> g(s_lock);
    return State().keyHandler != nullptr;
}
