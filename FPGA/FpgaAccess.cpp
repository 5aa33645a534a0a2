// FPGA access: device set-up, register transfers, wave memories, DDR
// streaming, buzzer, backlight and the register trace.
#include "FPGA/FpgaAccess.h"

#include "Hardware/BoardServices.h"
#include "platform/Log.h"
#include "platform/SystemPrintf.h"
#include "common/Crc.h"
#include "platform/BoardClock.h"
#include "platform/BoardFs.h"
#include "platform/PowerUpRegistry.h"
#include "platform/TimeUtil.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Moves bytes and sample blocks between the program and the FPGA's register space through one
// device handle kept here. Register calls build a userCmd for READ or WRITE and split wider values
// into byte accesses, lowest byte first, while wave samples go to WAVE_DATA as block commands. A
// wave upload is a bracket: select the memory and raise the write enable, send the data, lower the
// enable. InitFpga loads the bitstream first and stops there if that fails. Remembered state
// suppresses repeated flatness tables and backlight commands and tracks the position within a
// streamed DDR load.
int fFpga = -1;
// The key handler armed last, armed again when the device is reopened.
static void (*s_keyHandler)(int) = nullptr;

// Just a starting value: s_calSent decides whether the stored checksum counts, so a first table
// whose CRC equals this number is still sent.
static const uint32_t kCalCrcInitial = 0x12345678u;
// Lies outside the 0 to 100 percent range, so the first backlight request after a reset cannot
// match it.
static const int kBackLightUnknown = -1;

static int s_debug = 0;
// One slot per register address: 19 padded characters plus the terminator. Slots stay empty until
// initregstr runs.
static char s_regLabel[FPGA_REG_SPACE][20];
static uint32_t s_calCrc[2] = {kCalCrcInitial, kCalCrcInitial};
static bool s_calSent[2] = {false, false};
static int s_backLight = kBackLightUnknown;
static uint64_t s_ddrSource[2];  // source samples consumed by the current DDR load

// Unlike CloseFpga alone, this also forgets the key handler, so a later ReopenFpga arms nothing
// until InitKeyIRQ is called again. The configuration count is not reset.
void FpgaAccessReset()
{
    CloseFpga();
    s_keyHandler = nullptr;
    s_debug = 0;
    std::memset(s_regLabel, 0, sizeof s_regLabel);
    for (int ch = 0; ch < 2; ++ch) {
        s_calCrc[ch] = kCalCrcInitial;
        s_calSent[ch] = false;
        s_ddrSource[ch] = 0;
    }
    s_backLight = kBackLightUnknown;
}
KRV_POWER_UP_RESET(Core, FpgaAccessReset);

// An address at or past FPGA_REG_SPACE yields an empty string instead of a read outside the table,
// so the trace may pass it any 16-bit address.
static const char* Label(uint16_t addr)
{
    return addr < FPGA_REG_SPACE ? s_regLabel[addr] : "";
}

// Device set-up.

void MakeCMD(userCmd* cmd, uint8_t ch, uint16_t Adata, const void* useraddr, uint8_t unit,
             uint16_t AWEnR, int AEnFirst)
{
    cmd->head = USER_CMD_HEAD;
    cmd->ch = ch;
    cmd->unit = unit;
    // Keeps the low 32 bits of the buffer address; READ and WRITE also take the full pointer as a
    // separate argument.
    cmd->AddrUser = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(useraddr));
    cmd->Adata = Adata;
    cmd->AWEnR = AWEnR;
    // A negative AEnFirst leaves both enables 0. Otherwise its lowest bit picks one of them: 0
    // sets AEnH, 1 sets AEnL.
    if (AEnFirst < 0) {
        cmd->AEnL = 0;
        cmd->AEnH = 0;
    } else {
        cmd->AEnL = static_cast<uint8_t>(AEnFirst & 1);
        cmd->AEnH = static_cast<uint8_t>(!(AEnFirst & 1));
    }
}

void READ(const userCmd* cmd, void* data, uint32_t total)
{
    // With the device closed, data is left untouched, so a caller has to initialise it first;
    // ReadFPGAByte gets its 0 that way.
    if (fFpga < 0) return;
    FpgaDevRead(fFpga, cmd, data, total);
}

void WRITE(const userCmd* cmd, const void* data, uint32_t total)
{
    if (fFpga < 0) return;
    FpgaDevWrite(fFpga, cmd, data, total);
}

// Reads the whole image into memory, then offers it to the driver up to three times, opening and
// closing the configuration device around each write. A failed open ends the attempt at once,
// without a retry. Returns 0 as soon as one write is accepted, otherwise -1.
int ConfigFpga(int ch, const char* filename)
{
    FILE* f = BoardFopen(filename, "rb");
    if (!f) {
        LOG_ERROR(kLogFpga, "file open erro.\n");
        return -1;
    }
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (size < 0 || size > 0x0FFFFFFF) size = 0;  // the count has 28 bits
    // malloc(0) may return null, which would be mistaken for lack of memory, so at least one byte
    // is requested.
    char* buff = static_cast<char*>(std::malloc(size > 0 ? size : 1));
    if (!buff) {
        std::fclose(f);
        LOG_ERROR(kLogFpga, "malloc buff erro.\n");
        return -1;
    }
    LOG_INFO(kLogFpga, "file size %ld\n", size);
    size_t got = std::fread(buff, 1, size, f);
    std::fclose(f);
    LOG_INFO(kLogFpga, "read size %zu\n", got);

    static const char* const kCfg = "/dev/FPGA_CFG";
    // The low 28 bits hold the bytes actually read and the top four hold ch: channel 1 with 0x1000
    // bytes gives 0x10001000.
    uint32_t count = static_cast<uint32_t>(got) | static_cast<uint32_t>(ch) << 28;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = FpgaCfgOpen(kCfg);
        if (fd < 0) {
            std::free(buff);
            LOG_ERROR(kLogFpga, "Can't Open %s !!!\n", kCfg);
            return -1;
        }
        int r = FpgaCfgWrite(fd, buff, count);
        FpgaCfgClose(fd);
        if (r == 0) {
            std::free(buff);
            LOG_INFO(kLogFpga, "Ok.\n");
            return 0;
        }
        if (r == -1) LogWrite(stderr, LogLevel::Error, kLogFpga, "write: %s\n", std::strerror(errno));
    }
    std::free(buff);
    LOG_ERROR(kLogFpga, "Fail.\n");
    return -1;
}

// Successful configurations so far: registers written before the last one
// are gone, so caches of written values start again.
static std::atomic<uint32_t> s_configCount{0};

// Relaxed order suffices for comparing a counter; it publishes no other data to the reader.
uint32_t FpgaConfigCount() { return s_configCount.load(std::memory_order_relaxed); }

// Calling this with the device already open reloads the bitstream and raises the count, but
// returns before the DAC and PLL set-up.
void InitFpga()
{
    if (ConfigFpga(1, "/home/DateFiles/krv5000X.bit") != 0) return;
    s_configCount.fetch_add(1, std::memory_order_relaxed);
    if (fFpga >= 0) return;
    static const char* const kDev = "/dev/fpga";
    fFpga = FpgaDevOpen(kDev);
    if (fFpga < 0) LOG_ERROR(kLogFpga, "Can't Open %s !!!\n", kDev);
    else LOG_INFO(kLogFpga, "Open %s :%d!!!\n\r", kDev, fFpga);
    SetChDAC();
    // Reprograms the clock chip until it reports valid, waiting 5 ms per round. In the worst case
    // the waits add up to half a second, and set-up then continues without a valid PLL.
    for (int round = 0; round < 100; ++round) {
        SetPLL();
        Sleepms(5);
        if (ReadPllIsValid()) break;
    }
    // Repeated so that the final DAC set-up comes after the last SetPLL.
    SetChDAC();
}

// Putting the handle back to -1 keeps a second call from closing it twice and makes READ and WRITE
// drop out.
void CloseFpga()
{
    if (fFpga >= 0) {
        FpgaDevClose(fFpga);
        fFpga = -1;
    }
}

// Loads no bitstream and leaves the configuration count alone, so it relies on the configuration
// already in the FPGA.
void ReopenFpga()
{
    if (fFpga >= 0) return;
    fFpga = FpgaDevOpen("/dev/fpga");
    if (fFpga < 0) LOG_ERROR(kLogFpga, "Can't Open %s !!!\n", "/dev/fpga");
    else if (s_keyHandler) FpgaDevArmKeySignal(fFpga, s_keyHandler);
}

// The handler is stored even while the device is closed, so that a later ReopenFpga can arm it.
void InitKeyIRQ(void (*handler)(int))
{
    s_keyHandler = handler;
    if (fFpga < 0) return;
    FpgaDevArmKeySignal(fFpga, handler);
}

// Register transfers.

uint8_t ReadFPGAByte(uint16_t addr)
{
    uint8_t data = 0;
    userCmd cmd;
    MakeCMD(&cmd, 0, addr, &data, USER_CMD_UNIT_BYTE, 0, -1);
    READ(&cmd, &data, 1);
    return data;
}

uint8_t ReadFPGAUchar(uint16_t addr)
{
    uint8_t v = ReadFPGAByte(addr);
    if (s_debug) std::printf("Read (0x%04X)%s %u\r\n", addr, Label(addr), v);
    return v;
}

// Assembled from four byte reads, lowest byte first: 0x78, 0x56, 0x34, 0x12 at rising addresses
// give 0x12345678. It uses the untraced read, so the trace shows one line for the whole value.
uint32_t ReadFPGAInt(uint16_t addr)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(ReadFPGAByte(static_cast<uint16_t>(addr + i))) << (8 * i);
    if (s_debug) std::printf("Read (0x%04X)%s %u\r\n", addr, Label(addr), v);
    return v;
}

// The untraced byte write beneath the traced writers; a multi-byte write therefore prints one
// trace line rather than one per byte.
void WriteFPGuchar(uint16_t addr, uint8_t value)
{
    userCmd cmd;
    MakeCMD(&cmd, 0, addr, &value, USER_CMD_UNIT_BYTE, 0, -1);
    WRITE(&cmd, &value, 1);
}

void WriteFPGAByte(uint16_t addr, uint8_t value)
{
    WriteFPGuchar(addr, value);
    if (s_debug) std::printf("write (0x%04X)%s 0x%02X\r\n", addr, Label(addr), value);
}

void WriteFPGAShort(uint16_t addr, uint16_t value)
{
    WriteFPGuchar(addr, static_cast<uint8_t>(value));
    WriteFPGuchar(static_cast<uint16_t>(addr + 1), static_cast<uint8_t>(value >> 8));
    if (s_debug) std::printf("write (0x%04X)%s 0x%02X\r\n", addr, Label(addr), value);
}

void WriteFPGAOffset(uint16_t addr, uint16_t value)
{
    WriteFPGAShort(addr, value);
}

// Bytes go out in memory order, so the caller supplies values with the least significant byte
// first.
void WriteFPGAParam(uint16_t addr, const void* data, uint32_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < size; ++i) WriteFPGuchar(static_cast<uint16_t>(addr + i), p[i]);
    if (!s_debug) return;
    unsigned long long v = 0;
    // The trace shows at most the first eight bytes; v starts at zero so that a shorter value
    // prints without stray digits.
    std::memcpy(&v, p, std::min<uint32_t>(size, sizeof v));
    if (size == 2) std::printf("write (0x%04X)%s 0x%04llX\r\n", addr, Label(addr), v);
    else std::printf("write (0x%04X)%s 0x%02llX\r\n", addr, Label(addr), v);
}

// addr is a channel-1 address and ch counts from 0. An address that already includes the stride
// would be shifted twice.
void WriteChFPGAParam(int ch, uint16_t addr, const void* data, uint32_t size)
{
    WriteFPGAParam(static_cast<uint16_t>(addr + FPGA_CH_REG_STRIDE * ch), data, size);
}

void WriteWaveRamData(uint16_t addr, const int16_t* value, uint32_t size, uint32_t)
{
    userCmd cmd;
    // Bit 15 is forced on, so 0x0123 and 0x8123 reach the same target. The size is passed on as a
    // count of 16-bit samples, not bytes.
    MakeCMD(&cmd, 0, static_cast<uint16_t>((addr & 0x7FFF) | 0x8000), value,
            USER_CMD_UNIT_BLOCK, 0, -1);
    WRITE(&cmd, value, size);
}

void WriteFPGFiFo(uint16_t addr, const int16_t* data, uint32_t len)
{
    WriteWaveRamData(addr, data, len, 1);
    if (s_debug)
        std::printf("write (0x%04X)%s 0x%02X\r\n", addr, Label(addr),
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)));
}

void WriteWaveRamDDR(uint16_t addr, const int16_t* value, uint32_t size, uint32_t step)
{
    // step decides only whether the transfer is traced. SetDDRData passes 0, so its blocks do not
    // appear in the trace.
    if (step == 1) WriteFPGFiFo(addr, value, size);
    else WriteWaveRamData(addr, value, size, step);
}

// Wave memories.

void SetRegChAmpStart(int ch, int type)
{
    // The memory is selected before the enable rises, so no write can land in the one selected
    // earlier.
    WriteFPGAByte(WAVE_DATA_SEL, static_cast<uint8_t>(ch + type));
    WriteFPGAByte(WAVE_DATA_WE, 1);
}

void SetRegChAmpEnd()
{
    WriteFPGAByte(WAVE_DATA_WE, 0);
}

void SetWaveRam(int ch, int type, const int16_t* value, uint32_t size, uint32_t step)
{
    SetRegChAmpStart(ch, type);
    WriteWaveRamData(WAVE_DATA, value, size, step);
    SetRegChAmpEnd();
}

// The same samples go to two memories, which must be kept equal by updating both together.
void SetWaveBase(int ch, const int16_t* value, uint32_t size)
{
    SetWaveRam(ch, eFWR_B_WAVE, value, size, 1);
    SetWaveRam(ch, eFWR_TM_WAVE, value, size, 1);
}

void SetWaveMOD(int ch, const int16_t* value, uint32_t size)
{
    SetWaveRam(ch, eFWR_M_WAVE, value, size, 1);
}

void WriteFPGAWaveRam(int ch, int IsMod, const int16_t* data, uint32_t size)
{
    if (IsMod) SetWaveMOD(ch, data, size);
    else SetWaveBase(ch, data, size);
}

void SetRegChAmp(int ch, const uint16_t* value, uint32_t size)
{
    // The channel indexes the two-entry checksum arrays, so other values must stop here.
    if (ch < 0 || ch > 1) return;
    // Every byte counts: a flatness factor may change in its high byte only.
    uint32_t crc = Crc32Bytes(value, size * 2, 0);
    if (s_calSent[ch] && crc == s_calCrc[ch]) return;
    s_calCrc[ch] = crc;
    s_calSent[ch] = true;
    SetWaveRam(ch, eFWR_CAL_DATA, reinterpret_cast<const int16_t*>(value), size, 1);
}

// DDR point memory.

void SetDDRStart(int ch)
{
    // A new load starts counting source samples from 0. The write enable then stays up until
    // SetDDREnd; another wave upload in between would change the selection and lower the enable.
    if (ch >= 0 && ch <= 1) s_ddrSource[ch] = 0;
    SetRegChAmpStart(ch, eFWR_DDR);
}

void SetDDREnd(int)
{
    SetRegChAmpEnd();
}

namespace {

// Collects output points in the scratch buffer and sends them in blocks.
struct DdrOut {
    int16_t* buf;
    // Must be at least 1, because Put stores a point before comparing fill with it.
    uint64_t cap;
    uint64_t fill = 0;
    // Runs on across flushes, since SetDDRData derives its result from the total.
    uint64_t count = 0;
    void Put(int16_t v)
    {
        buf[fill++] = v;
        ++count;
        if (fill == cap) Flush();
    }
    void Flush()
    {
        // An exactly full last block has already been sent by Put, so the closing Flush then has
        // nothing to send and issues no empty command.
        if (fill) WriteWaveRamDDR(WAVE_DATA, buf, static_cast<uint32_t>(fill), 0);
        fill = 0;
    }
};

// Linear step between a sample and the next at fraction f/256; the sample
// behind the chunk's last is the last one again.
int16_t Interp(const int16_t* s, uint64_t size, uint64_t k, uint64_t f)
{
    // With a = 100, b = 200 and f = 64 the result is (192 x 100 + 64 x 200) / 256 = 125. It lies
    // between the two samples, so it fits 16 bits.
    int64_t a = s[k];
    int64_t b = k + 1 < size ? s[k + 1] : s[size - 1];
    return static_cast<int16_t>((static_cast<int64_t>(256 - f) * a + static_cast<int64_t>(f) * b) >> 8);
}

}  // namespace

// Takes one of three routes: equal sizes are copied, a wave shorter than sizeInterpBuff is
// resampled from a single chunk, and a longer one is streamed. Streamed chunks must arrive in
// source order, each call receiving the previous result as Index.
uint64_t SetDDRData(int ch, uint64_t Index, uint64_t WaveSize, uint64_t sizeInterp,
                    const int16_t* value, uint64_t size, int16_t* Interpolation,
                    uint64_t sizeInterpBuff)
{
    if (size == 0) return Index;
    if (WaveSize == sizeInterp) {
        WriteWaveRamDDR(WAVE_DATA, value, static_cast<uint32_t>(size), 0);
        return sizeInterp;
    }
    if (WaveSize == 0 || sizeInterp == 0 || ch < 0 || ch > 1) return Index;
    // Blocks may be twice the chunk capacity, which the scratch buffer must hold: 4096 gives
    // blocks of up to 8192 points.
    DdrOut out{Interpolation, std::max<uint64_t>(2 * sizeInterpBuff, 1)};

    if (WaveSize < sizeInterpBuff) {
        // The whole wave in one chunk: interpolate every output point.
        for (uint64_t i = 0; i < sizeInterp; ++i) {
            // p is the source position in 1/256 samples. Stretching 4 samples to 16 points, i = 5
            // gives 320: sample 1, fraction 64. The clamp below keeps the index inside the chunk.
            uint64_t p = i * WaveSize * 256 / sizeInterp;
            out.Put(Interp(value, size, std::min(p / 256, size - 1), p % 256));
        }
        out.Flush();
        return sizeInterp;
    }

    // Streamed: output point i sits at source position i x WaveSize /
    // sizeInterp. This chunk holds source samples [first, first + size) and
    // yields exactly the points whose position falls inside it, so the
    // chunks' shares add up to sizeInterp.
    if (Index == 0) s_ddrSource[ch] = 0;
    uint64_t first = s_ddrSource[ch];
    // Advanced by the whole chunk even if it yields no output point, because the next chunk's
    // first position depends on it.
    s_ddrSource[ch] += size;
    for (uint64_t i = Index; i < sizeInterp; ++i) {
        uint64_t k, f = 0;
        if (sizeInterp < WaveSize) {
            // Reducing 1000 samples to 300 points, point 7 takes sample 23 (7000 / 300); f stays
            // 0, so nothing is interpolated.
            k = i * WaveSize / sizeInterp;  // reduce: the point at or below
        } else {
            uint64_t p = i * WaveSize * 256 / sizeInterp;
            k = p / 256;
            f = p % 256;
        }
        // This point belongs to a later chunk, and the next call resumes at it. Reducing 4000
        // samples to 2000 points in chunks of 1000, the first call writes points 0 to 499 and
        // returns 500.
        if (k >= first + size) break;
        if (k < first) k = first;  // chunk given out of turn: stay inside it
        out.Put(f ? Interp(value, size, k - first, f) : value[k - first]);
    }
    out.Flush();
    return Index + out.count;
}

// Small outputs.

void delayus(uint32_t n)
{
    // volatile keeps the compiler from removing the loop.
    for (volatile uint64_t i = static_cast<uint64_t>(n) * 20 / 3; i > 0; i = i - 1) {
    }
}

// The buzzer is disabled while its value changes. delayus is a busy loop, so the caller is held up
// through all three waits.
void SetRegBuzzer(uint8_t value)
{
    WriteFPGAByte(BUZZER_EN, 0);
    delayus(1000);
    WriteFPGAByte(BUZZER_VALUE, value);
    delayus(1000);
    WriteFPGAByte(BUZZER_EN, 1);
    delayus(1000);
}

const uint8_t kBacklightPercent[kBacklightLevels] = {10, 30, 50, 70, 90, 100};

void SetRegLCDBackLight(uint8_t level)
{
    int percent = level < kBacklightLevels ? kBacklightPercent[level] : level == 255 ? 0 : 100;
    // Compares percentages, not levels: level 5 followed by level 9 both mean 100, and no second
    // shell command is run.
    if (percent == s_backLight) return;
    s_backLight = percent;
    // The blank before > matters: a shell reads a digit directly in front of it as a file
    // descriptor number, so "echo 0>" would not write the 0.
    SystemPrintf("echo %d >  /sys/class/backlight/pwm-backlight/brightness", percent);
    BoardSleepUs(50);
}

// Writes 0 whatever the argument. The register is shared with SetRegChTRIG_FSK_SEL, whose routing
// this replaces.
void SetRegCounterEN(int)
{
    WriteFPGAByte(FSK_SEL_TYPE, 0);  // eFSK_IN_COUNTER
}

void SetRegFrqStartEn(int state)
{
    SetRegCounterEN(state);
}

// Trace.

void SetFPGA_DEBUG(int en)
{
    s_debug = en != 0;
}

int GetFPGA_DEBUG()
{
    return s_debug;
}

const char* GetFPGARegLabel(uint16_t addr)
{
    return Label(addr);
}

// Order matters: the channel-1 names are copied as a whole block onto channel 2, blanks included,
// so the shared names are filled in last to survive the copy.
void initregstr()
{
    static const struct {
        uint16_t addr;
        const char* name;
    } kChannel[] = {
        {CH1_WORK_MODE, "WORK_MODE"}, {CH1_MODULA_WAVE_SEL, "MODULA_WAVE_SEL"},
        {CH1_SIGNAL_SEL, "SIGNAL_SEL"}, {CH1_SIGNAL_PHASE_INC, "SIGNAL_PHASE_INC"},
        {CH1_PHASE_OFFSET, "PHASE_OFFSET"}, {CH1_PHASE_OFFSET2, "PHASE_OFFSET2"},
        {CH1_PHASE_OFFSET3, "PHASE_OFFSET3"}, {CH1_PHASE_OFFSET4, "PHASE_OFFSET4"},
        {CH1_FREQ_SWEEP_STOP, "FREQ_SWEEP_STOP"}, {CH1_MODULA_INC, "MODULA_INC"},
        {CH1_MODULA_DEGREE, "MODULA_DEGREE"}, {CH1_TRI_RISE_STEP, "TRI_RISE_STEP"},
        {CH1_TRI_FALL_STEP, "TRI_FALL_STEP"}, {CH1_PULSE_RISE_POINT, "PULSE_RISE_POINT"},
        {CH1_PULSE_HIGH_POINT, "PULSE_HIGH_POINT"}, {CH1_PULSE_FALL_POINT, "PULSE_FALL_POINT"},
        {CH1_PULSE_REDGE_OFFSET, "PULSE_REDGE_OFFSET"},
        {CH1_PULSE_FEDGE_OFFSET, "PULSE_FEDGE_OFFSET"}, {CH1_RSTEP_SHIFT, "RSTEP_SHIFT"},
        {CH1_FSTEP_SHIFT, "FSTEP_SHIFT"}, {CH1_PULSE_RISE_STEP, "PULSE_RISE_STEP"},
        {CH1_PULSE_FALL_STEP, "PULSE_FALL_STEP"}, {CH1_OSK_FAC, "OSK_FAC"},
        {CH1_WAVE_NUM, "WAVE_NUM"}, {CH1_BURST_MODE, "BURST_MODE"},
        {CH1_SWEEP_SEL, "SWEEP_SEL"}, {CH1_TRIG_TYPE, "TRIG_TYPE"},
        {CH1_CNT_ATTEN, "CNT_ATTEN"}, {CH1_TRIG_OUT, "TRIG_OUT"}, {CH1_ON_OFF, "ON_OFF"},
        {CH1_VOL_ADJ_QUOT, "VOL_ADJ_QUOT"}, {CH1_REVERSE, "REVERSE"},
        {CH1_DDR_PLAY, "DDR_PLAY"}, {CH1_PN_SEL_EN, "PN_SEL_EN"}, {CH1_QAM_MODE, "QAM_MODE"},
        {CH1_SEL_Square, "SEL_Square"}, {CH1_SWEEP_IS_UP, "SWEEP_IS_UP"},
        {CH1_SWEEP_DELTA, "SWEEP_DELTA"}, {CH1_BURST_DELAY, "BURST_DELAY"},
        {CH1_MERGE_EN, "MERGE_EN"}, {CH1_MERGE_VOL, "MERGE_VOL"},
    };
    static const struct {
        uint16_t addr;
        const char* name;
    } kShared[] = {
        {DAC1224_DADA_CONFIG, "DAC1224_DADA_CONFIG"}, {CH_SYNC_R, "CH_SYNC_R"},
        {BUZZER_EN, "BUZZER_EN"}, {AD9122_CONFIG, "AD9122_CONFIG"},
        {WAVE_DATA_SEL, "WAVE_DATA_SEL"}, {WAVE_DATA_WE, "WAVE_DATA_WE"},
        {WAVE_DATA, "WAVE_DATA"}, {LMK04906_CONFIG, "LMK04906_CONFIG"},
        {EXT_10M_SEL, "EXT_10M_SEL"}, {FSK_SEL_TYPE, "FSK_SEL_TYPE"}, {LED_DATA, "LED_DATA"},
        {MANUAL_TRIG, "MANUAL_TRIG"}, {SYNC_FREQ, "SYNC_FREQ"},
        {SYNC_RISE_POINT, "SYNC_RISE_POINT"}, {SYNC_HIGH_POINT, "SYNC_HIGH_POINT"},
        {SYNC_FALL_POINT, "SYNC_FALL_POINT"}, {SYNC_RISE_STEP, "SYNC_RISE_STEP"},
        {SYNC_FALL_STEP, "SYNC_FALL_STEP"}, {SYNC_REVERSE, "SYNC_REVERSE"},
        {SYNC_SEL, "SYNC_SEL"}, {SYNC_REDGE_OFFSET, "SYNC_REDGE_OFFSET"},
        {SYNC_FEDGE_OFFSET, "SYNC_FEDGE_OFFSET"}, {SYNC_RSTEP_SHIFT, "SYNC_RSTEP_SHIFT"},
        {SYNC_FSTEP_SHIFT, "SYNC_FSTEP_SHIFT"}, {COUNT_DIV_SEL, "COUNT_DIV_SEL"},
        {DC_VGA_DAC1224, "DAC1224_DC_VGA"}, {DC_VGA_SEL, "DC_VGA_SEL"},
        {KEY_VALUE, "KEY_VALUE"}, {EXT_10M_VALID, "EXT_10M_VALID"},
        {COUNTER_FREQ, "COUNTER_FREQ"}, {COUNTER_GATE, "COUNTER_GATE"},
        {COUNTER_HIGH, "COUNTER_HIGH"}, {FPAG_BUILD_TIME, "FPAG_BUILD_TIME"},
        {SLAVE_BOARD_DETECH, "SLAVE_BOARD_DETECH"}, {PLL_IS_VALID, "PLL_IS_VALID"},
    };
    for (auto& l : s_regLabel) l[0] = '\0';
    // Padding to 19 characters lines the values up in the trace; snprintf cuts a longer name to
    // fit the slot.
    for (auto& r : kChannel) std::snprintf(s_regLabel[r.addr], 20, "%-19s", r.name);
    for (int a = 0; a < FPGA_CH_REG_STRIDE; ++a)
        std::memcpy(s_regLabel[a + FPGA_CH_REG_STRIDE], s_regLabel[a], 20);
    for (auto& r : kShared) std::snprintf(s_regLabel[r.addr], 20, "%-19s", r.name);
}
