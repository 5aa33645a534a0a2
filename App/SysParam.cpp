// Settings record: defaults, the channel view, channel copy and image checks.
#include "App/SysParam.h"

#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "App/CoreHooks.h"
#include "FPGA/FpgaAccess.h"
#include "App/Units.h"
#include "App/WaveData.h"
#include "Hardware/HardwareLimits.h"
#include "common/Crc.h"
#include "platform/BoardFs.h"
#include "platform/Log.h"
#include "platform/PowerUpRegistry.h"
#include "platform/SystemPrintf.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Holds the live settings record and guards what may enter it. A stored image passes through
// CheckRunParm, which tests size, mark and checksum on a private copy, has SanitizeRunParm bring
// its values into range, and only then replaces the live record. SysParamInit builds the record
// from defaults instead, keeping a few user values. Both then set the channel view pCHData through
// SetChannelFollow and apply the backlight. MakeRunParmHead is the counterpart of the check and
// stamps a record so that it will be accepted later.
Sys_Param SysRunParam;
// The view through which a channel's settings are reached: while channel 2 follows, both entries
// point at CHData[0], so code that needs channel 2's own record must use CHData[1] directly.
AnalogChannel* pCHData[2] = {&SysRunParam.CHData[0], &SysRunParam.CHData[1]};

// The last state given to SetChannelFollow, kept so that the channel 2 menu is rebuilt only on the
// change from following to independent.
static int s_lastFollow = 0;
// True until the first SysParamInit, which then takes the default serial number; later calls keep
// the one in the record.
static bool s_firstInit = true;

// Leaves a zeroed record, not a usable one: the defaults come from SysParamInit or a stored image
// from CheckRunParm.
void SysParamReset()
{
    std::memset(&SysRunParam, 0, sizeof SysRunParam);
    pCHData[CH1] = &SysRunParam.CHData[0];
    pCHData[CH2] = &SysRunParam.CHData[1];
    s_lastFollow = 0;
    s_firstInit = true;
}
KRV_POWER_UP_RESET(Core, SysParamReset);

// Copies 1512 bytes starting at offset 8, so the record must be at least 1520 bytes long and its
// ECC field must stay in the first 8 bytes; otherwise storing the sum would change the data it was
// made from. The copy also avoids reading the record through a uint16_t pointer.
uint32_t RunParmEcc(const Sys_Param* pParam)
{
    uint16_t words[756];
    std::memcpy(words, reinterpret_cast<const uint8_t*>(pParam) + 8, sizeof words);
    return Crc32(words, 756, 0);
}

// Call this after the last change to the record: an edit to the summed data afterwards makes
// CheckRunParm reject the image.
void MakeRunParmHead(Sys_Param* pParam)
{
    pParam->MARK = DATA_MARK;
    pParam->ECC = RunParmEcc(pParam);
}

// Only the pointers move. CHData[1] is not overwritten while following, so channel 2 gets its own
// settings back on release.
void SetChannelFollow(int En)
{
    if (En) {
        pCHData[CH1] = &SysRunParam.CHData[0];
        pCHData[CH2] = &SysRunParam.CHData[0];
        s_lastFollow = En;
    } else {
        pCHData[CH1] = &SysRunParam.CHData[0];
        pCHData[CH2] = &SysRunParam.CHData[1];
        // Noted before the rebuild: the keys the menus' re-initialisation
        // runs end in an apply step that calls this again.
        const int wasFollowing = s_lastFollow;
        s_lastFollow = En;
        if (wasFollowing)
            CoreInitChMenu(CH2, SysRunParam.CHData[1].OnOff);
    }
}

// Copies the whole channel record, on/off state included. It uses CHData rather than pCHData, so
// following does not turn it into a copy onto itself. A srcCH of 0 copies channel 1 to 2; any
// other value copies 2 to 1.
void SysParamChCopy(int srcCH)
{
    const int src = srcCH == 0 ? 0 : 1;
    std::memcpy(&SysRunParam.CHData[1 - src], &SysRunParam.CHData[src], sizeof(AnalogChannel));
}

// An empty string passes, since no character fails the test.
static bool AllOf(const char* s, const char* allowed)
{
    for (; *s; ++s)
        if (!std::strchr(allowed, *s))
            return false;
    return true;
}

// Accepts an empty string too. The cast matters because isalnum is undefined for negative char
// values other than EOF.
bool IsValidSerialNumber(const char* sn)
{
    for (; *sn; ++sn)
        if (!std::isalnum(static_cast<unsigned char>(*sn)) && *sn != '-')
            return false;
    return true;
}

// Must run before any string function reads a field from an image, which may lack a terminator. A
// text that fills the field loses its last character.
template <size_t N>
static void Terminate(char (&field)[N])
{
    field[N - 1] = '\0';
}

template <size_t N>
static void KeepIfInvalid(char (&field)[N], const char (&live)[N], bool valid)
{
    if (!valid)
        std::memcpy(field, live, N);
}

// Pulls a value down to the nearest accepted one, so an OnOff of 7 becomes 1; BoundDoubles, by
// contrast, goes back to the default.
static void ClampByte(uint8_t& v, uint8_t max)
{
    if (v > max)
        v = max;
}

static void ChannelDefaults(AnalogChannel& c);

// The expression check of the Exp page, handed in by its module.
static int (*s_expressionCheck)(const char* text, int* index);

// The callback returns nonzero for an acceptable text. With none set, SanitizeChannel relies on
// the alphabet and IsExpPlayable alone.
void SetSettingsExpressionCheck(int (*check)(const char* text, int* index)) { s_expressionCheck = check; }

// Characters an expression is written in.
#define EXP_ALPHABET "abcdefghijklmnopqrstuvwxyz0123456789.+-*/^()"

// Bounds of the numbers of a channel, whatever the bandwidth variant (the
// pages narrow them to the variant's limits): a value outside, or not a
// finite number, takes the field's default.
#define FREQ_BOUND 1e9     // Hz, above every variant
#define TIME_BOUND 1e9     // s
#define VOLT_BOUND 100.0   // V, above every output stage
#define ANGLE_BOUND 3600.0 // degrees (and radians) of the expression range
// One double field of a channel, named by member pointer, with its inclusive range, so that a
// single loop can check them all.
struct DoubleBound {
    double AnalogChannel::*field;
    double lo, hi;
};

static void BoundDoubles(AnalogChannel& c, const AnalogChannel& def)
{
    // Built on each call, so the limits from HBW are the ones in force at that moment.
    const DoubleBound bounds[] = {
        {&AnalogChannel::Load, HBW.OutLoadMin, HBW.OutLoadMax},
        {&AnalogChannel::ArbVrmsRatio, 0, 2},
        {&AnalogChannel::Frequency, 1e-12, FREQ_BOUND},
        {&AnalogChannel::Period, 1e-12, TIME_BOUND},
        {&AnalogChannel::ArbSampleRate, 0, FREQ_BOUND * 10},
        {&AnalogChannel::Rise, 0, TIME_BOUND},
        {&AnalogChannel::Fall, 0, TIME_BOUND},
        {&AnalogChannel::AmpMax, -VOLT_BOUND, VOLT_BOUND},
        {&AnalogChannel::AmpMin, -VOLT_BOUND, VOLT_BOUND},
        {&AnalogChannel::Vpp, 0, VOLT_BOUND},
        {&AnalogChannel::VDbm, -1000, 1000},
        {&AnalogChannel::Vrms, 0, VOLT_BOUND},
        {&AnalogChannel::Offset, -VOLT_BOUND, VOLT_BOUND},
        {&AnalogChannel::High, -VOLT_BOUND, VOLT_BOUND},
        {&AnalogChannel::Low, -VOLT_BOUND, VOLT_BOUND},
        {&AnalogChannel::Duty, 0, 100},
        {&AnalogChannel::PulseWidth, 0, TIME_BOUND},
        {&AnalogChannel::Phase, HBW.PhaseMin, HBW.PhaseMax},
        {&AnalogChannel::Symmetry, HBW.SymmetryMin, HBW.SymmetryMax},
        {&AnalogChannel::SwpTime, 0, TIME_BOUND},
        {&AnalogChannel::SwpEndFre, 0, FREQ_BOUND},
        {&AnalogChannel::ModDepth, HBW.ModDepthMin, HBW.ModDepthMax},
        {&AnalogChannel::ModPhaseDev, HBW.PM_DevPhaseMin, HBW.PM_DevPhaseMax},
        {&AnalogChannel::ModASKAmpl, 0, VOLT_BOUND},
        {&AnalogChannel::ModFre, 0, FREQ_BOUND},
        {&AnalogChannel::ModTime, 0, TIME_BOUND},
        {&AnalogChannel::ModFreDev, 0, FREQ_BOUND},
        {&AnalogChannel::ModHopFre, 0, FREQ_BOUND},
        {&AnalogChannel::ModOscTime, 0, TIME_BOUND},
        {&AnalogChannel::ModPSKPhase, HBW.PhaseMin, HBW.PhaseMax},
        {&AnalogChannel::ModPWMDuty, HBW.PWM_DevDutyMin, HBW.PWM_DevDutyMax},
        {&AnalogChannel::BurstStartPhase, HBW.PhaseMin, HBW.PhaseMax},
        {&AnalogChannel::BurstPeriod, 0, TIME_BOUND},
        {&AnalogChannel::BurstDelay, 0, TIME_BOUND},
        {&AnalogChannel::ExpStartAngle, -ANGLE_BOUND, ANGLE_BOUND},
        {&AnalogChannel::ExpEndAngle, -ANGLE_BOUND, ANGLE_BOUND},
        {&AnalogChannel::ExpStartRadian, -ANGLE_BOUND, ANGLE_BOUND},
        {&AnalogChannel::ExpEndRadian, -ANGLE_BOUND, ANGLE_BOUND},
        {&AnalogChannel::Phase2, HBW.PhaseMin, HBW.PhaseMax},
        {&AnalogChannel::Phase3, HBW.PhaseMin, HBW.PhaseMax},
        {&AnalogChannel::Phase4, HBW.PhaseMin, HBW.PhaseMax},
        {&AnalogChannel::QAMMap, 0, 6},
    };
    // Written as "not inside" because a NaN fails both comparisons and so takes the default. A
    // Duty of 130 becomes 50, not 100, and a Frequency of 0 becomes 1000.
    for (const DoubleBound& b : bounds)
        if (!(c.*b.field >= b.lo && c.*b.field <= b.hi))  // NaN too
            c.*b.field = def.*b.field;
    // The 15 entries stand for harmonics 2 to 16, entry i for harmonic i + 2.
    for (int i = 0; i < 15; ++i) {
        if (!(c.HmncSnAmp[i] >= 0 && c.HmncSnAmp[i] <= VOLT_BOUND))
            c.HmncSnAmp[i] = def.HmncSnAmp[i];
        if (!(c.HmncSnPhase[i] >= HBW.PhaseMin && c.HmncSnPhase[i] <= HBW.PhaseMax))
            c.HmncSnPhase[i] = def.HmncSnPhase[i];
    }
}

static void SanitizeChannel(AnalogChannel& c)
{
    // Cleared first because ChannelDefaults does not set every field: BurstStartPhase and
    // HmncSnPhase get their default of 0 from this memset.
    AnalogChannel def;
    std::memset(&def, 0, sizeof def);
    ChannelDefaults(def);
    // Nothing hides behind the expression's end either.
    Terminate(c.ExpStr);
    const size_t len = std::strlen(c.ExpStr);
    std::memset(c.ExpStr + len, 0, sizeof c.ExpStr - len);
    int at = -1;
    if (!AllOf(c.ExpStr, EXP_ALPHABET) || (s_expressionCheck && !s_expressionCheck(c.ExpStr, &at)))
        std::memcpy(c.ExpStr, def.ExpStr, sizeof c.ExpStr);
    // Must come before the IsExpPlayable test, which evaluates the expression over the radian
    // limits bounded here.
    BoundDoubles(c, def);
    // An expression that cannot be evaluated over its interval would leave
    // the channel playing another table than the one its text names.
    if (!IsExpPlayable(c.ExpStr, c.ExpStartRadian, c.ExpEndRadian))
        std::memcpy(c.ExpStr, def.ExpStr, sizeof c.ExpStr);
    ClampByte(c.OnOff, 1);
    ClampByte(c.SYNC_OnOffInv, 2);
    ClampByte(c.WorkMode, WM_Burst);
    ClampByte(c.ModType, MT_DMODE);
    ClampByte(c.BaseWaveIndex, BASE_DC);
    ClampByte(c.BaseWave, BASE_DC);
    ClampByte(c.ModWave, MW_Ext);
    ClampByte(c.ChInversion, 1);
    ClampByte(c.AmpLimit, 1);
    ClampByte(c.TimeUnit, 1);
    ClampByte(c.AmpUnit, AmpUintDbm);
    ClampByte(c.OffsetUnit, 1);
    ClampByte(c.WidthUnit, 1);
    ClampByte(c.ArbPlayMode, 1);
    ClampByte(c.SwpType, 2);
    ClampByte(c.ModSrc, MS_Manual);
    ClampByte(c.ModSrcExtEdge, 1);
    ClampByte(c.TrigerOut, 1);
    ClampByte(c.TrigerOutEdge, 1);
    ClampByte(c.BurstType, BT_Geted);
    ClampByte(c.BurstTrgEdge, 1);
    ClampByte(c.BurstPolarity, 1);
    ClampByte(c.DDRPlay, 1);
    ClampByte(c.HmncType, 3);
    ClampByte(c.ExpUnit, 1);
    // These two need a lower limit as well: harmonic numbers start at 2, and 16 is the last one
    // with an amplitude and phase entry.
    if (c.HmncOrder < 2) c.HmncOrder = 2;
    if (c.HmncOrder > 16) c.HmncOrder = 16;
    if (c.HmncSnNum < 2) c.HmncSnNum = 2;
    if (c.HmncSnNum > 16) c.HmncSnNum = 16;
}

// Run this on an image before it replaces the live record, because rejected texts are taken from
// SysRunParam. All texts are terminated first, so the later character checks stop inside their
// fields.
void SanitizeRunParm(Sys_Param* p)
{
    Terminate(p->buildtime);
    Terminate(p->SN);
    Terminate(p->IP);
    Terminate(p->Mask);
    Terminate(p->Gateway);
    Terminate(p->MAC);
    for (AnalogChannel& c : p->CHData)
        SanitizeChannel(c);
    // An unknown language falls back to 0 rather than to the highest index, as ClampByte would do.
    if (p->Language > 2) p->Language = 0;
    ClampByte(p->TrgInOut, 1);
    ClampByte(p->Split, 2);
    ClampByte(p->Beep, 1);
    ClampByte(p->Usbtmc, 1);
    ClampByte(p->ClockOut, 1);
    ClampByte(p->ClockSource, 1);
    ClampByte(p->BackLight, 5);
    ClampByte(p->Screensaver, 4);
    ClampByte(p->CouplingOnOff, 1);
    ClampByte(p->ChFollow, 1);
    ClampByte(p->Ch1Sum, 1);
    ClampByte(p->Ch2Sum, 1);
    ClampByte(p->CouplingTypeFreq, 2);
    ClampByte(p->CouplingTypeAmp, 2);
    ClampByte(p->CouplingTypePhase, 2);
    ClampByte(p->CounterMainMeas, 4);
    ClampByte(p->CounterStatistSW, 1);
    ClampByte(p->CounterSW, 1);
    ClampByte(p->DHCP, 1);
    // Rates must be positive while deviations may have either sign: a rate of 0 becomes 1, but a
    // deviation of 0 stays.
    const struct {
        float Sys_Param::*field;
        float lo, hi, def;
    } coupling[] = {
        {&Sys_Param::CouplingRateFreq, 1e-9f, 1e9f, 1.0f}, {&Sys_Param::CouplingRateAmp, 1e-9f, 1e9f, 1.0f},
        {&Sys_Param::CouplingRatePhase, 1e-9f, 1e9f, 1.0f}, {&Sys_Param::CouplingDevFreq, -1e9f, 1e9f, 0.0f},
        {&Sys_Param::CouplingDevAmp, -1e9f, 1e9f, 0.0f},    {&Sys_Param::CouplingDevPhase, -1e9f, 1e9f, 0.0f},
    };
    for (const auto& k : coupling)
        if (!(p->*k.field >= k.lo && p->*k.field <= k.hi))
            p->*k.field = k.def;
    // Texts that reach shell commands keep the live value unless they are
    // made of their own alphabet only.
    KeepIfInvalid(p->SN, SysRunParam.SN, IsValidSerialNumber(p->SN));
    // Checks characters, not address form: "1.2.3.4.5" and an empty text both pass and replace the
    // live value.
    KeepIfInvalid(p->IP, SysRunParam.IP, AllOf(p->IP, "0123456789."));
    KeepIfInvalid(p->Mask, SysRunParam.Mask, AllOf(p->Mask, "0123456789."));
    KeepIfInvalid(p->Gateway, SysRunParam.Gateway, AllOf(p->Gateway, "0123456789."));
    KeepIfInvalid(p->MAC, SysRunParam.MAC, AllOf(p->MAC, "0123456789abcdefABCDEF:"));
}

// Returns 1 when the image was taken over and 0 when it was rejected; a rejected image leaves the
// live settings as they were.
int CheckRunParm(const void* dat, int size)
{
    if (size != static_cast<int>(sizeof(Sys_Param))) {
        LOG_ERROR(kLogSys, "size != sizeof(Sys_Param) size:%d\n", size);
        return 0;
    }
    // Working on a copy keeps the caller's data unchanged and puts no alignment demand on dat.
    Sys_Param image;
    std::memcpy(&image, dat, sizeof image);
    if (image.MARK != DATA_MARK) {
        LOG_ERROR(kLogSys, "Param->MARK != DATA_MARK size:%x\n", image.MARK);
        return 0;
    }
    // The sum is compared before sanitizing, which may change the bytes it covers. For the same
    // reason the accepted record needs MakeRunParmHead before its ECC can be relied on again.
    const uint32_t ecc = RunParmEcc(&image);
    if (image.ECC != ecc) {
        LOG_ERROR(kLogSys, "Param->ECC != Crc32 %x != %x\n", image.ECC, ecc);
        return 0;
    }
    SanitizeRunParm(&image);
    std::memcpy(&SysRunParam, &image, sizeof image);
    // Following needs both switches: ChFollow 1 with CouplingOnOff 0 gives two independent
    // channels. It comes after the copy because a release rebuilds the channel 2 menu from
    // CHData[1].
    SetChannelFollow((SysRunParam.ChFollow == 1 && SysRunParam.CouplingOnOff) ? 1 : 0);
    SetRegLCDBackLight(SysRunParam.BackLight);
    return 1;
}

static void ChannelDefaults(AnalogChannel& c)
{
    c.OnOff = 0;
    c.SYNC_OnOffInv = 0;
    c.WorkMode = WM_Base;
    c.ModType = MT_AM;
    c.BaseWave = BASE_Sine;
    c.ModWave = MW_Sine;
    c.Load = 1e6;
    c.AmpUnit = AmpUintVpp;
    c.OffsetUnit = 1;
    c.Frequency = 1000;
    c.Period = 0.001;
    c.ArbSampleRate = 125e6;
    c.Rise = 1e-6;
    c.Fall = 1e-6;
    c.AmpMax = 5.0;
    c.AmpMin = -5.0;
    c.Vpp = 0.1;
    // Both are derived from Vpp and so must follow its assignment; the dBm value is for the 1e6
    // load set above.
    c.VDbm = VppToDbm(CH1, BASE_Sine, c.Vpp, 1e6);
    c.Vrms = VppToVrms(CH1, BASE_Sine, c.Vpp);
    c.Offset = 0;
    // The levels agree with the amplitude around a zero offset: 0.1 / 2 gives 0.05 and -0.05.
    c.High = c.Vpp / 2;
    c.Low = -c.Vpp / 2;
    c.Duty = 50;
    // Half of 0.001 is 0.0005, which agrees with the 50 percent duty.
    c.PulseWidth = c.Period / 2;
    c.Phase = 0;
    c.Symmetry = 50;
    c.SwpType = 0;
    c.SwpTime = 1.0;
    c.SwpEndFre = 2000;
    c.ModSrc = MS_Internal;
    c.ModDepth = 100;
    c.ModPhaseDev = 180;
    c.ModASKAmpl = 1.0;
    c.ModFre = 100;
    c.ModTime = 0.001;
    c.ModFreDev = 1000;
    c.ModHopFre = 2e6;
    c.ModOscTime = 0.001;
    c.ModPSKPhase = 180;
    c.ModPWMDuty = 20;
    c.BurstPeriod = 0.001;
    c.BurstDelay = 0;
    c.BurstCycles = 1;
    c.BurstType = BT_NCycle;
    c.HmncType = 0;
    c.HmncOrder = 2;
    c.HmncUser = 0x4000;
    c.HmncSnNum = 2;
    // Amplitudes fall with the harmonic number: 0.1 / 2 = 0.05 for the first entry, 0.1 / 16 =
    // 0.00625 for the last.
    for (int i = 0; i < 15; ++i)
        c.HmncSnAmp[i] = static_cast<float>(c.Vpp / (i + 2));
    c.ExpStartAngle = 0;
    c.ExpEndAngle = 360;
    c.ExpStartRadian = 0;
    c.ExpEndRadian = 3.141592653589793;
    c.ExpUnit = 0;
    std::strcpy(c.ExpStr, "sin(x)");
    c.Phase2 = 180;
    c.Phase3 = 270;
    c.Phase4 = 270;
    c.QAMMap = 0;
}

// Language, USB setting and serial number are read out before the record is cleared and written
// back afterwards.
void SysParamInit(int IsKeepLAN)
{
    uint8_t language = SysRunParam.Language;
    if (language >= 3)
        language = 0;
    const uint8_t usbtmc = SysRunParam.Usbtmc;
    char sn[sizeof SysRunParam.SN] = {};  // no stack bytes behind the text reach the record
    if (s_firstInit)
        std::snprintf(sn, sizeof sn, "%s", KRV_DEFAULT_SN);
    else
        std::memcpy(sn, SysRunParam.SN, sizeof sn);
    sn[sizeof sn - 1] = '\0';
    s_firstInit = false;

    // With IsKeepLAN set, clearing stops at SYS_PARAM_LAN_OFFSET, so the fields from there on keep
    // their contents unless assigned below.
    std::memset(&SysRunParam, 0, IsKeepLAN ? SYS_PARAM_LAN_OFFSET : sizeof SysRunParam);
    std::snprintf(SysRunParam.buildtime, sizeof SysRunParam.buildtime, "%s %s", __DATE__, __TIME__);
    SysRunParam.Language = language;
    SysRunParam.MARK = DATA_MARK;
    SysRunParam.TrgInOut = 0;
    SysRunParam.ClockOut = 0;
    SysRunParam.Split = 0;
    SysRunParam.Beep = 1;
    SysRunParam.Usbtmc = usbtmc;
    SysRunParam.ClockSource = 0;
    SysRunParam.BackLight = 4;
    SysRunParam.Screensaver = 0;
    std::memcpy(SysRunParam.SN, sn, sizeof sn);

    // Defaults first: releasing the tracking binding re-applies channel 2,
    // which must not run on a cleared record.
    for (int i = 0; i < 2; ++i)
        ChannelDefaults(SysRunParam.CHData[i]);
    SysRunParam.CouplingRateFreq = 1.0f;
    SysRunParam.CouplingRateAmp = 1.0f;
    SysRunParam.CouplingRatePhase = 1.0f;
    SysRunParam.CouplingDevFreq = 0;
    SysRunParam.CouplingDevAmp = 0;
    SysRunParam.CouplingDevPhase = 0;
    SysRunParam.CounterMainMeas = 0;
    SysRunParam.CounterStatistSW = 0;
    SysRunParam.CounterSW = 0;
    SetChannelFollow(0);

    // Raised only once the record is complete, so that a handler of the flag does not meet
    // half-set values.
    SetUpdateSysParamFlag(eSaveReset);
    SetRegLCDBackLight(SysRunParam.BackLight);

    if (BoardAccess("/AppData/", F_OK) != 0) {
        SystemPrintf("mkdir /AppData/");
        SystemPrintf("mkdir /MyTemp/");
    }
    // Covers the case where /AppData/ exists but /MyTemp/ does not; when both were missing, the
    // block above has already issued this mkdir.
    if (BoardAccess("/MyTemp/", F_OK) != 0)
        SystemPrintf("mkdir /MyTemp/");
}
