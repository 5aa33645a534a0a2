// A settings image taken over (settings file, PC-link ".set", SCPI block,
// power-up, all through CheckRunParm and the menu rebuild) plays what the
// same settings made by keys on a fresh board play: for each work mode over
// several carriers, taken over from several pages, every register the
// carrier's and the mode's executions write holds the keyed value, and the
// channel's record is the image's.
#include "WaveFixture.h"

#include "App/KeyDispatch.h"
#include "App/SysParamSave.h"
#include "Burst/BurstPages.h"
#include "FPGA/FpgaRegMap.h"
#include "ModWave/ModWavePages.h"
#include "Sweep/SweepPages.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

void Press(uint32_t key) { OnKeyImmediately(static_cast<int>(key)); }

// Position of a page in the type list of the work mode's menu (side key vf
// of the main menu), chosen with the soft keys as a user does: Menu, the
// work mode, Type, paging by six, the soft key.
void ChooseType(uint32_t vf, int pos)
{
    Press(KeyMenu);
    Press(vf);
    if (GetVMenuCurIndex(&gUI) != 0)
        Press(KeyVF1);
    while (gUI.HPage / 6 != pos / 6)
        Press(KeyVF1);
    Press(KeyF1 + static_cast<uint32_t>(pos % 6));
}

// A value typed into an item of the page shown, closed with a unit key.
void Enter(const CstMixParam* obj, const char* typed, uint32_t unit)
{
    if (GetVMenuCurIndex(&gUI) != 1)
        Press(KeyVF2);
    const CstMixParams* ps = gUI.pMenu->hHMenu->hMixParams;
    int pos = -1;
    for (int i = 0; i < ps->Total; ++i)
        if (ps->hMixMenu[i] == obj)
            pos = i;
    if (pos < 0) {
        ADD_FAILURE() << "item not on the page";
        return;
    }
    while (HMenuIndex(&gUI) / 6 != pos / 6)
        Press(KeyVF2);
    if (!IsActiveMenu(&gUI, obj))
        Press(KeyF1 + static_cast<uint32_t>(pos % 6));
    for (const char* c = typed; *c; ++c)
        Press(static_cast<uint8_t>(*c));
    Press(unit);
}

// Type-list positions.
enum { kSine = 0, kSquare = 1, kRamp = 2, kPulse = 3, kArb = 4, kNoise = 5, kHarmonic = 6 };
enum { kAM = 0, kFM = 1, kASK = 3, kQAM = 11, kPWM = 12 };
enum { kLinear = 0, kLog = 1, kNCycle = 0, kGated = 2 };

void Square20()
{
    ChooseType(KeyVF1, kSquare);
    Enter(&PulseDuty, "20", KeyF1);
    Enter(&FreqPeriod, "12.345", KeyF4);
}
void Ramp30()
{
    ChooseType(KeyVF1, kRamp);
    Enter(&Symmetry, "30", KeyF1);
}
void Pulse(const char* duty)
{
    ChooseType(KeyVF1, kPulse);
    Enter(&PulseDuty, duty, KeyF1);
    Enter(&Rise, "50", KeyF1);
}

struct Case {
    const char* name;
    CH_ID ch;
    std::function<void()> keys;
};

const Case kCases[] = {
    {"square 20 %", CH1, Square20},
    {"harmonic", CH1, [] { ChooseType(KeyVF1, kHarmonic); }},
    {"AM over square 20 %", CH1,
     [] { Square20(); ChooseType(KeyVF2, kAM); Enter(&AMModDepth, "80", KeyF1); }},
    {"FM over ramp 30 %", CH1,
     [] { Ramp30(); ChooseType(KeyVF2, kFM); Enter(&ModFre, "2", KeyF4); }},
    {"ASK over arb", CH1, [] { ChooseType(KeyVF1, kArb); ChooseType(KeyVF2, kASK); }},
    {"PWM over pulse 30 %", CH1,
     [] { Pulse("30"); ChooseType(KeyVF2, kPWM); Enter(&DutyDevPWM, "10", KeyF1); }},
    {"QAM over sine", CH1,
     [] { ChooseType(KeyVF1, kSine); Enter(&FreqPeriod, "3", KeyF4); ChooseType(KeyVF2, kQAM); }},
    {"linear sweep over square 20 %", CH1,
     [] { Square20(); ChooseType(KeyVF3, kLinear); Enter(&SwpTime, "2", KeyF4); }},
    {"log sweep over ramp 30 %", CH1, [] { Ramp30(); ChooseType(KeyVF3, kLog); }},
    {"N-cycle burst over pulse 30 %", CH1,
     [] { Pulse("30"); ChooseType(KeyVF4, kNCycle); Enter(&BstCycles, "7", KeyF1); }},
    {"gated burst over noise", CH1, [] { ChooseType(KeyVF1, kNoise); ChooseType(KeyVF4, kGated); }},
    {"CH2: AM over square 20 %", CH2, [] { Press(KeyCH2); Square20(); ChooseType(KeyVF2, kAM); }},
};

// Pages shown, and settings held, before the image is taken over.
struct From {
    const char* name;
    std::function<void()> keys;
};

const From kFroms[] = {
    {"power-up", [] { MenuPowerUpReset(); }},
    {"harmonic page", [] { ChooseType(KeyVF1, kHarmonic); }},
    {"PWM over pulse 70 %", [] { Pulse("70"); ChooseType(KeyVF2, kPWM); }},
    {"burst over square on the CH2 page, Utility shown", [] {
         Press(KeyCH2);
         ChooseType(KeyVF1, kSquare);
         Enter(&PulseDuty, "60", KeyF1);
         ChooseType(KeyVF4, kNCycle);
         Press(KeyUtility);
     }},
};

// The wave-memory port and its select: table uploads, not settings.
bool IsWavePort(uint16_t a) { return a == WAVE_DATA_SEL || a == WAVE_DATA_WE || a == WAVE_DATA; }

}  // namespace

class SettingsTakeoverTest : public WaveFixture {
protected:
    void SetUp() override
    {
        WaveFixture::SetUp();
        InitMenuUnderLock();
        SetTip(TI_NULL);
    }
    void Fresh()
    {
        TearDown();
        SetUp();
    }
    // The record less the change bits, which the re-synchronisation clears.
    static AnalogChannel Record(const Sys_Param& p, CH_ID ch)
    {
        AnalogChannel c = p.CHData[ch];
        c.UpdateFlag = 0;
        return c;
    }
};

TEST_F(SettingsTakeoverTest, ImagePlaysWhatTheKeysSetFromAnyPage)
{
    for (const Case& c : kCases) {
        // The reference: the settings by keys, then one more apply step,
        // whose writes are the registers the executions program.
        Fresh();
        c.keys();
        SetUpdateSysParamFlag(1);
        SimFpgaJournalClear();
        Press(KeyMenu);
        std::map<uint16_t, uint8_t> want;
        for (const SimFpgaWrite& w : SimFpgaJournal())
            if (!IsWavePort(w.addr))
                want[w.addr] = SimFpgaReg(w.addr);
        ASSERT_FALSE(want.empty()) << c.name;
        Sys_Param image = SysRunParam;
        MakeRunParmHead(&image);

        for (const From& f : kFroms) {
            Fresh();
            f.keys();
            SetTip(TI_NULL);
            ASSERT_EQ(CheckRunParm(&image, sizeof image), 1);
            InitMenuUnderLock();
            EXPECT_EQ(GetTip(), TI_NULL) << c.name << " from " << f.name;
            const AnalogChannel got = Record(SysRunParam, c.ch), expect = Record(image, c.ch);
            EXPECT_EQ(std::memcmp(&got, &expect, sizeof got), 0)
                << c.name << " from " << f.name << ": the record changed";
            int wrong = 0;
            for (const auto& [addr, value] : want)
                if (SimFpgaReg(addr) != value && ++wrong <= 4)
                    ADD_FAILURE() << c.name << " from " << f.name << ": register " << addr << " is "
                                  << int(SimFpgaReg(addr)) << ", keyed " << int(value);
        }
    }
}
