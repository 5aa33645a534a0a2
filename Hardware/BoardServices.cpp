// Board services: LEDs, overload protection, reference clock, version, clock
// chip and dual DAC set-up.
#include "Hardware/BoardServices.h"

#include "App/ParamAccess.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/FpgaChannel.h"
#include "platform/Log.h"
#include "platform/ParamMutex.h"
#include "platform/PowerUpRegistry.h"
#include "platform/TimeUtil.h"
#include "Hardware/OutputLevel.h"

#include <cstdio>

// 0xFF: not written since power-up.
static const uint8_t kNotWritten = 0xFF;
// Last pattern given to the LED register, before the active-low inversion. 0xFF can't equal a
// computed pattern, which is at most 7, so the next SetLEDStatus is sure to write.
static uint8_t s_led = kNotWritten;
static uint32_t s_ledToggle = 0;
static uint8_t s_clockSource = kNotWritten;
static char s_version[20];

void BoardServicesReset()
{
    s_led = kNotWritten;
    s_ledToggle = 0;
    s_clockSource = kNotWritten;
    s_version[0] = '\0';
}
KRV_POWER_UP_RESET(Core, BoardServicesReset);

// 24-bit clock-chip words: register address and value.
static const uint32_t kLmk04906[77] = {
    0x000018, 0x000018, 0x000018, 0x000018, 0x000018, 0x000018, 0x000100, 0x000250,
    0x000363, 0x000400, 0x00107C, 0x001101, 0x001200, 0x001300, 0x001410, 0x001500,
    0x001605, 0x00170C, 0x001807, 0x001900, 0x001A00, 0x001B00, 0x001C26, 0x001D00,
    0x001E00, 0x001F4F, 0x00A001, 0x00A100, 0x00A200, 0x00A301, 0x00A400, 0x00A500,
    0x00A601, 0x00A700, 0x00A800, 0x00A901, 0x00AA00, 0x00AB00, 0x00F00E, 0x00F10C,
    0x00F20C, 0x00F30E, 0x00F40E, 0x00F50E, 0x019011, 0x019100, 0x019201, 0x019311,
    0x019480, 0x019501, 0x019600, 0x019700, 0x019803, 0x01A300, 0x01E000, 0x01E102,
    0x023000, 0x023100, 0x023200, 0x0FFF00, 0x023201, 0x100038, 0x10015C, 0x100225,
    0x100300, 0x100400, 0x100500, 0x100600, 0x100740, 0x100810, 0x100904, 0x100A04,
    0x100B04, 0x100C04, 0x100D00, 0x100E00, 0x100F13,
};

// Dual-DAC set-up words: register number in the high byte.
static const uint16_t kAd9122Setup[8] = {0x1048, 0x1704, 0x0B00, 0x0A00,
                                         0x1BE0, 0x1C00, 0x1D00, 0x1E01};

uint8_t GetLedStatus()
{
    return s_led;
}

void SetLEDStatus(uint8_t ch1, uint8_t ch2, uint32_t trigerTime)
{
    static uint32_t config = 0;
    if (config != FpgaConfigCount()) {  // a new configuration: the LEDs are unknown
        config = FpgaConfigCount();
        s_led = 0xFF;
    }
    // The trigger bit is carried over from the last pattern so that it can blink; from the unknown
    // state 0xFF it starts lit. With channel 1 on, channel 2 off and no manual trigger, led is 1
    // and 6 is written.
    uint8_t led = static_cast<uint8_t>((ch1 ? 1 : 0) | (ch2 ? 2 : 0) | (s_led & 4));
    if (!IsManualTrig(CH1) && !IsManualTrig(CH2)) {
        led &= ~4;
    } else if (s_ledToggle + 500 < trigerTime) {
        led ^= 4;
        s_ledToggle = trigerTime;
    }
    if (led == s_led) return;
    s_led = led;
    WriteFPGAByte(LED_DATA, led ^ 7);  // active low
}

void CleanChannelProtect()
{
    WriteFPGAByte(CH_SAFE_CLR, 3);
}

int ChannelProtect()
{
    // The first read is thrown away; the second one decides.
    ReadFPGAByte(CH_SAFE_STATUS);
    uint8_t s = ReadFPGAByte(CH_SAFE_STATUS);
    static const struct {
        CH_ID ch;
        uint8_t bits;
    } kChannels[] = {{CH1, 0x03}, {CH2, 0x30}};
    for (auto& c : kChannels) {
        // A channel is switched off only when both of its bits are set. Status 0x13 turns channel
        // 1 off and leaves channel 2 on, yet the function still clears the latch and returns 1.
        if ((s & c.bits) != c.bits) continue;
        // Taken per channel, so the record and the output register change under one lock, and it
        // is released before the log and the clear.
        ParamLock guard;
        SetChOnOff(c.ch, 0);
        SetRegChOnOff(c.ch, 0);
    }
    if (s == 0) return 0;
    LOG_WARN(kLogHw, "ChannelProtect:0x%X!\n", s);
    CleanChannelProtect();
    return 1;
}

void SetLMK04906(uint32_t config)
{
    // Low byte first: 0x00107C goes out as 7C, 10, 00. Bits 24 to 31 are dropped.
    uint8_t b[3] = {static_cast<uint8_t>(config), static_cast<uint8_t>(config >> 8),
                    static_cast<uint8_t>(config >> 16)};
    WriteFPGAParam(LMK04906_CONFIG, b, 3);
    Sleepms(1);
}

void SetPLL()
{
    Sleepms(5);
    // Table order matters, since a register may occur twice: 0x0232 gets 00 and later 01. With the
    // pauses the call blocks for at least 82 ms.
    for (uint32_t w : kLmk04906) SetLMK04906(w);
}

bool ReadPllIsValid()
{
    return ReadFPGAByte(PLL_IS_VALID) == 0xFF;
}

void SetAD9122Reg(uint16_t v)
{
    WriteFPGAShort(AD9122_CONFIG, v);
    Sleepms(10);
}

void ResetDACFIFO()
{
    // Blocks for about 70 ms: this pause plus six register writes of 10 ms.
    Sleepms(10);
    for (int i = 0; i < 3; ++i) {
        SetAD9122Reg(0x1803);
        SetAD9122Reg(0x1800);
    }
}

void SetChDAC()
{
    SetAD9122Reg(0x0020);
    SetAD9122Reg(0x0000);
    Sleepms(100);
    for (uint16_t w : kAd9122Setup) {
        SetAD9122Reg(w);
        // Matched on the whole word, so changing the value of register 0x0A in the table also
        // removes this pause.
        if (w == 0x0A00) Sleepms(100);
    }
    SetDACCurrent(CH1, 1023);
    SetDACCurrent(CH2, 1023);
    ResetDACFIFO();
}

int ReadRegEXT10M(uint8_t clksrc)
{
    if (clksrc == 0) return 1;
    return ReadFPGAByte(EXT_10M_VALID) == 0xFF;
}

int WriteRegEXT10M(uint8_t clksrc, uint8_t clkout)
{
    WriteFPGAByte(EXT_10M_SEL, static_cast<uint8_t>(clksrc | clkout * 2));
    // A change of the clock output alone skips the FIFO reset. After power-up the stored source is
    // 0xFF, so the first call performs it.
    if (clksrc != s_clockSource) {
        s_clockSource = clksrc;
        ResetDACFIFO();
    }
    return ReadRegEXT10M(clksrc);
}

int WriteEXT10M()
{
    return WriteRegEXT10M(GetClockSource(CHSys), GetClockOut(CHSys));
}

int ReadRegSqurSlaveBoard()
{
    return ReadFPGAByte(SLAVE_BOARD_DETECH) == 0;
}

const char* ReadFPGA_Version()
{
    unsigned h = ReadFPGAByte(FPGA_Version_H);
    unsigned l = ReadFPGAByte(FPGA_Version_L);
    // Bit fields become digits: h = 0x52 and l = 0x1B give "V1.12.0123". The longest result has 11
    // characters. The returned buffer is overwritten by the next call.
    std::snprintf(s_version, sizeof s_version, "V%u.%u%u.%u%u%u%u", h >> 6, (h >> 4) & 3,
                  h & 15, l >> 6, (l >> 4) & 3, (l >> 2) & 3, l & 3);
    return s_version;
}
