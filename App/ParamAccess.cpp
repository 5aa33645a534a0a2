// Parameter accessors over the settings record and the channel view.
#include "App/ParamAccess.h"

#include "FPGA/ModeMap.h"
#include "App/SysParamSave.h"
#include "Hardware/HardwareLimits.h"
#include "App/Units.h"
#include "Hardware/OutputLevel.h"
#include "platform/Log.h"
#include "platform/ParamMutex.h"
#include "platform/PowerUpRegistry.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Gives the rest of the program typed access to channel settings, system settings and menu
// selections. Getters read the channel record through pCHData, or SysRunParam directly; some
// replace or repair the stored value on the way. Setters built on the Store helpers need the
// parameter lock held: the helper drops an unchanged value, raises the channel's update bits if
// asked, writes the field and passes its address to SetUpdataSysEEPROM. The Hand_ and RP_
// functions at the end return raw pointers to selection bytes, so writes through them skip all
// those steps.
Run_Param RunParam;
static F64 HarmonicRate[2];

// Puts the menu selections and harmonic rates back to their starting values. The settings record
// and the channel view are left alone.
void ParamAccessReset()
{
    RunParam = Run_Param{};
    HarmonicRate[0] = HarmonicRate[1] = 0;
}
KRV_POWER_UP_RESET(Core, ParamAccessReset);

// The channel a per-channel accessor works on; the utility context has none
// and falls back to channel 1.
static inline int Idx(CH_ID ch)
{
    // Only CH2 gives element 1. All other values, out-of-range ones included, give 0, so the index
    // always fits the two-channel arrays.
    return ch == CH2 ? 1 : 0;
}

// The pointer is read again on each call, so a change of pCHData takes effect with the next
// access. Code that keeps the result across such a change would go on using the former record.
static inline AnalogChannel* View(CH_ID ch)
{
    return pCHData[Idx(ch)];
}

// Goes straight to the channel's record whatever pCHData points to. The phase and trigger output
// accessors use it, so those values stay separate per channel even if both views lead to one
// record.
static inline AnalogChannel* Own(CH_ID ch)
{
    return &SysRunParam.CHData[Idx(ch)];
}

// Every setter of the record stores through one of these: they check the
// lock for all of them, naming the setter that called.
static void StoreU8(AnalogChannel* flagRec, uint8_t* field, uint8_t value, uint32_t bit,
                    [[maybe_unused]] const char* setter = __builtin_FUNCTION())
{
    // The default argument is evaluated where the helper is called, so the name reported is that
    // of the setter. A new layer between setter and helper would report its own name unless it
    // passes the name on. The check comes before the comparison, so a call that changes nothing is
    // checked as well.
    ParamMutexAssertHeldBy(setter);
    // An unchanged value ends here, before the update bit and the EEPROM call, so repeating a
    // setting costs neither.
    if (*field == value)
        return;
    // A zero bit or a null record means that no update is flagged. The bit is ORed in, so bits
    // still pending from earlier changes survive.
    if (bit && flagRec)
        flagRec->UpdateFlag |= bit;
    *field = value;
    // The length is 1 because the field is a single byte; the wider helpers pass the size of their
    // own field.
    SetUpdataSysEEPROM(field, 1);
}

static void StoreF64(AnalogChannel* flagRec, double* field, F64 value, uint32_t bit,
                     [[maybe_unused]] const char* setter = __builtin_FUNCTION())
{
    ParamMutexAssertHeldBy(setter);
    // The comparison is exact, with no tolerance: 0.1 + 0.2 over a stored 0.3 counts as a change
    // and is written.
    if (*field == value)
        return;
    if (bit && flagRec)
        flagRec->UpdateFlag |= bit;
    *field = value;
    SetUpdataSysEEPROM(field, sizeof *field);
}

// Takes no record or bit, so the float fields stored here never raise an update flag. The caller's
// double is narrowed on writing, and a later read can differ slightly from what was set: 0.1 comes
// back as about 0.1000000015.
static void StoreF32(float* field, F64 value, [[maybe_unused]] const char* setter = __builtin_FUNCTION())
{
    ParamMutexAssertHeldBy(setter);
    // The stored float is widened and compared with the full double. Setting 0.5 twice therefore
    // stops here the second time, while 0.1, which a float cannot hold exactly, is written again.
    if (static_cast<double>(*field) == value)
        return;
    *field = static_cast<float>(value);
    SetUpdataSysEEPROM(field, sizeof *field);
}

// The number to compare and the number to store are separate arguments. A caller that passes its
// raw input as compareAs has 3.5 treated as different from a stored 3, although 3 is what gets
// written; one that passes the converted number twice does not.
static void StoreU32(AnalogChannel* flagRec, uint32_t* field, F64 compareAs, uint32_t value, uint32_t bit,
                     [[maybe_unused]] const char* setter = __builtin_FUNCTION())
{
    ParamMutexAssertHeldBy(setter);
    if (static_cast<double>(*field) == compareAs)
        return;
    if (bit && flagRec)
        flagRec->UpdateFlag |= bit;
    *field = value;
    SetUpdataSysEEPROM(field, sizeof *field);
}

uint8_t GetChOnOff(CH_ID ch) { return View(ch)->OnOff; }
// The last argument, 0, means that this change sets no bit in UpdateFlag. The setters that pass
// ePUF_X_Freq do set one, so the choice of argument decides whether a reader of UpdateFlag can
// notice the change.
void SetChOnOff(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->OnOff, value, 0); }

uint8_t GetChWorkMode(CH_ID ch) { return View(ch)->WorkMode; }
void SetChWorkMode(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->WorkMode, value, 0); }

uint8_t GetChModType(CH_ID ch) { return View(ch)->ModType; }
void SetChModType(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->ModType, value, ePUF_X_Freq); }

uint8_t GetChBaseWave(CH_ID ch) { return View(ch)->BaseWave; }
// Writes BaseWave only. The menu position of the wave is a separate byte, BaseWaveIndex, which
// Hand_BaseWave exposes, so this call does not move the selection.
void SetChBaseWave(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->BaseWave, value, ePUF_X_Freq); }

uint8_t GetChModWave(CH_ID ch) { return View(ch)->ModWave; }
void SetChModWave(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->ModWave, value, ePUF_X_Freq); }

uint8_t GetChChInversion(CH_ID ch) { return View(ch)->ChInversion; }
void SetChChInversion(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->ChInversion, value, 0); }

uint8_t GetChSyncOut(CH_ID ch) { return View(ch)->SyncOut; }
void SetChSyncOut(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->SyncOut, value, 0); }

uint8_t GetChAmpLimit(CH_ID ch) { return View(ch)->AmpLimit; }
void SetChAmpLimit(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->AmpLimit, value, 0); }

uint8_t GetChTimeUnit(CH_ID ch) { return View(ch)->TimeUnit; }
void SetChTimeUnit(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->TimeUnit, value, 0); }

uint8_t GetChWidthUnit(CH_ID ch) { return View(ch)->WidthUnit; }
void SetChWidthUnit(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->WidthUnit, value, 0); }

uint8_t GetChArbPlayMode(CH_ID ch) { return View(ch)->ArbPlayMode; }
void SetChArbPlayMode(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->ArbPlayMode, value, 0); }

uint8_t GetChArbDirIndex(CH_ID ch) { return View(ch)->ArbDirIndex; }
void SetChArbDirIndex(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->ArbDirIndex, value, 0); }

uint8_t GetChArbPlay(CH_ID ch) { return View(ch)->ArbPlay; }
void SetChArbPlay(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->ArbPlay, value, 0); }

uint8_t GetChArbIndex(CH_ID ch) { return View(ch)->ArbIndex; }
void SetChArbIndex(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->ArbIndex, value, 0); }

uint8_t GetChModArbIndex(CH_ID ch) { return View(ch)->ModArbIndex; }
void SetChModArbIndex(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->ModArbIndex, value, 0); }

uint8_t GetChSwpType(CH_ID ch) { return View(ch)->SwpType; }
void SetChSwpType(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->SwpType, value, 0); }

uint8_t GetChModSrc(CH_ID ch) { return View(ch)->ModSrc; }
void SetChModSrc(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->ModSrc, value, 0); }

uint8_t GetChModSrcExtEdge(CH_ID ch) { return View(ch)->ModSrcExtEdge; }
void SetChModSrcExtEdge(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->ModSrcExtEdge, value, 0); }

uint8_t GetChTrigerOutEdge(CH_ID ch) { return View(ch)->TrigerOutEdge; }
void SetChTrigerOutEdge(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->TrigerOutEdge, value, 0); }

uint8_t GetChPNCode(CH_ID ch) { return View(ch)->PNCode; }
void SetChPNCode(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->PNCode, value, ePUF_X_Freq); }

uint8_t GetChBstType(CH_ID ch) { return View(ch)->BurstType; }
void SetChBstType(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->BurstType, value, 0); }

uint8_t GetChBstTrgOut(CH_ID ch) { return View(ch)->BurstTrgOut; }
void SetChBstTrgOut(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->BurstTrgOut, value, 0); }

uint8_t GetChBstPolarity(CH_ID ch) { return View(ch)->BurstPolarity; }
void SetChBstPolarity(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->BurstPolarity, value, 0); }

uint8_t GetChDDRPlay(CH_ID ch) { return View(ch)->DDRPlay; }
void SetChDDRPlay(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->DDRPlay, value, ePUF_X_Freq); }

uint8_t GetChExpUnit(CH_ID ch) { return View(ch)->ExpUnit; }
void SetChExpUnit(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->ExpUnit, value, 0); }

F64 GetChLoad(CH_ID ch) { return View(ch)->Load; }
void SetChLoad(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Load, value, 0); }

F64 GetChFrequency(CH_ID ch) { return View(ch)->Frequency; }
// Stores the frequency alone; Period is a field of its own with its own setter, and neither setter
// recalculates the other. A caller that changes one has to update both to keep them consistent.
void SetChFrequency(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Frequency, value, ePUF_X_Freq); }

F64 GetChPeriod(CH_ID ch) { return View(ch)->Period; }
void SetChPeriod(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Period, value, ePUF_X_Freq); }

F64 GetChAmpMax(CH_ID ch) { return View(ch)->AmpMax; }
void SetChAmpMax(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->AmpMax, value, 0); }

F64 GetChAmpMin(CH_ID ch) { return View(ch)->AmpMin; }
void SetChAmpMin(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->AmpMin, value, 0); }

F64 GetChVpp(CH_ID ch) { return View(ch)->Vpp; }
void SetChVpp(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Vpp, value, 0); }

F64 GetChVDbm(CH_ID ch) { return View(ch)->VDbm; }
void SetChVDbm(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->VDbm, value, 0); }

F64 GetChVrms(CH_ID ch) { return View(ch)->Vrms; }
void SetChVrms(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Vrms, value, 0); }

F64 GetChOffset(CH_ID ch) { return View(ch)->Offset; }
void SetChOffset(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Offset, value, 0); }

F64 GetChHigh(CH_ID ch) { return View(ch)->High; }
void SetChHigh(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->High, value, 0); }

F64 GetChLow(CH_ID ch) { return View(ch)->Low; }
void SetChLow(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Low, value, 0); }

F64 GetChDuty(CH_ID ch) { return View(ch)->Duty; }
void SetChDuty(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Duty, value, ePUF_X_Freq); }

F64 GetChPulseWidth(CH_ID ch) { return View(ch)->PulseWidth; }
void SetChPulseWidth(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->PulseWidth, value, ePUF_X_Freq); }

F64 GetChSymmetry(CH_ID ch) { return View(ch)->Symmetry; }
void SetChSymmetry(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Symmetry, value, ePUF_X_Freq); }

F64 GetChArbSampleRate(CH_ID ch) { return View(ch)->ArbSampleRate; }
void SetChArbSampleRate(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ArbSampleRate, value, ePUF_X_Freq); }

// The sweep start has no field of its own: it is the channel's Frequency, so setting either one
// changes both. Unlike SetChFrequency, the setter here passes no update bit.
F64 GetChSwpStartFre(CH_ID ch) { return View(ch)->Frequency; }
void SetChSwpStartFre(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Frequency, value, 0); }

F64 GetChSwpEndFre(CH_ID ch) { return View(ch)->SwpEndFre; }
void SetChSwpEndFre(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->SwpEndFre, value, 0); }

F64 GetChSwpTime(CH_ID ch) { return View(ch)->SwpTime; }
void SetChSwpTime(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->SwpTime, value, 0); }

F64 GetChModDepth(CH_ID ch) { return View(ch)->ModDepth; }
void SetChModDepth(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ModDepth, value, 0); }

F64 GetChModFreDev(CH_ID ch) { return View(ch)->ModFreDev; }
void SetChModFreDev(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ModFreDev, value, 0); }

F64 GetChModPhaseDev(CH_ID ch) { return View(ch)->ModPhaseDev; }
void SetChModPhaseDev(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ModPhaseDev, value, 0); }

F64 GetChModASKAmpl(CH_ID ch) { return View(ch)->ModASKAmpl; }
void SetChModASKAmpl(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ModASKAmpl, value, 0); }

F64 GetChModHopFre(CH_ID ch) { return View(ch)->ModHopFre; }
void SetChModHopFre(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ModHopFre, value, 0); }

// The first phase lives in ModPSKPhase, while phases 2 to 4 have fields named after them.
F64 GetChPhase1(CH_ID ch) { return View(ch)->ModPSKPhase; }
void SetChPhase1(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ModPSKPhase, value, 0); }

F64 GetChModOscTime(CH_ID ch) { return View(ch)->ModOscTime; }
void SetChModOscTime(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ModOscTime, value, 0); }

F64 GetChModPWMDuty(CH_ID ch) { return View(ch)->ModPWMDuty; }
void SetChModPWMDuty(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ModPWMDuty, value, 0); }

F64 GetChPhase2(CH_ID ch) { return View(ch)->Phase2; }
void SetChPhase2(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Phase2, value, 0); }

F64 GetChPhase3(CH_ID ch) { return View(ch)->Phase3; }
void SetChPhase3(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Phase3, value, 0); }

F64 GetChPhase4(CH_ID ch) { return View(ch)->Phase4; }
void SetChPhase4(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Phase4, value, 0); }

F64 GetChBstDelay(CH_ID ch) { return View(ch)->BurstDelay; }
void SetChBstDelay(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->BurstDelay, value, 0); }

F64 GetChExpStartAngle(CH_ID ch) { return View(ch)->ExpStartAngle; }
void SetChExpStartAngle(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ExpStartAngle, value, 0); }

F64 GetChExpEndAngle(CH_ID ch) { return View(ch)->ExpEndAngle; }
void SetChExpEndAngle(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ExpEndAngle, value, 0); }

F64 GetChExpStartRadian(CH_ID ch) { return View(ch)->ExpStartRadian; }
void SetChExpStartRadian(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ExpStartRadian, value, 0); }

F64 GetChExpEndRadian(CH_ID ch) { return View(ch)->ExpEndRadian; }
void SetChExpEndRadian(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ExpEndRadian, value, 0); }

// The getter stands further down because it does not always return the stored value; the same
// holds for the fall time, modulation frequency and modulation time.
void SetChRise(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Rise, value, ePUF_X_Freq); }

void SetChFall(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->Fall, value, ePUF_X_Freq); }

void SetChModFre(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ModFre, value, ePUF_X_Freq); }

void SetChModTime(CH_ID ch, F64 value) { StoreF64(View(ch), &View(ch)->ModTime, value, ePUF_X_Freq); }

// System settings exist once, so the channel argument is ignored and left unnamed; it keeps the
// signature equal to that of the channel accessors. The setters pass a null record, as there is no
// channel to flag.
uint8_t GetCouplingOnOff(CH_ID) { return SysRunParam.CouplingOnOff; }
void SetCouplingOnOff(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.CouplingOnOff, value, 0); }

uint8_t GetCouplingTypeFreq(CH_ID) { return SysRunParam.CouplingTypeFreq; }
void SetCouplingTypeFreq(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.CouplingTypeFreq, value, 0); }

uint8_t GetCouplingTypeAmp(CH_ID) { return SysRunParam.CouplingTypeAmp; }
void SetCouplingTypeAmp(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.CouplingTypeAmp, value, 0); }

uint8_t GetCouplingTypePhase(CH_ID) { return SysRunParam.CouplingTypePhase; }
void SetCouplingTypePhase(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.CouplingTypePhase, value, 0); }

uint8_t GetCounterMainMeas(CH_ID) { return SysRunParam.CounterMainMeas; }
void SetCounterMainMeas(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.CounterMainMeas, value, 0); }

uint8_t GetCounterSW(CH_ID) { return SysRunParam.CounterSW; }
void SetCounterSW(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.CounterSW, value, 0); }

uint8_t GetCounterStatistSW(CH_ID) { return SysRunParam.CounterStatistSW; }
void SetCounterStatistSW(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.CounterStatistSW, value, 0); }

uint8_t GetDHCP(CH_ID) { return SysRunParam.DHCP; }
void SetDHCP(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.DHCP, value, 0); }

uint8_t GetTrgInOut(CH_ID) { return SysRunParam.TrgInOut; }
void SetTrgInOut(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.TrgInOut, value, 0); }

uint8_t GetClockOut(CH_ID) { return SysRunParam.ClockOut; }
void SetClockOut(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.ClockOut, value, 0); }

uint8_t GetClockSource(CH_ID) { return SysRunParam.ClockSource; }
void SetClockSource(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.ClockSource, value, 0); }

// Holds a code, not a character; SEPARATOR_CHART turns it into the character.
uint8_t GetSeparator(CH_ID) { return SysRunParam.Split; }
void SetSeparator(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.Split, value, 0); }

uint8_t GetBeep(CH_ID) { return SysRunParam.Beep; }
void SetBeep(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.Beep, value, 0); }

uint8_t GetUsbtmc(CH_ID) { return SysRunParam.Usbtmc; }
void SetUsbtmc(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.Usbtmc, value, 0); }

uint8_t GetBackLight(CH_ID) { return SysRunParam.BackLight; }
void SetBackLight(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.BackLight, value, 0); }

F64 GetCouplingDevFreq(CH_ID) { return SysRunParam.CouplingDevFreq; }
void SetCouplingDevFreq(CH_ID, F64 value) { StoreF32(&SysRunParam.CouplingDevFreq, value); }

F64 GetCouplingDevAmp(CH_ID) { return SysRunParam.CouplingDevAmp; }
void SetCouplingDevAmp(CH_ID, F64 value) { StoreF32(&SysRunParam.CouplingDevAmp, value); }

F64 GetCouplingDevPhase(CH_ID) { return SysRunParam.CouplingDevPhase; }
void SetCouplingDevPhase(CH_ID, F64 value) { StoreF32(&SysRunParam.CouplingDevPhase, value); }

F64 GetCouplingRateFreq(CH_ID) { return SysRunParam.CouplingRateFreq; }
void SetCouplingRateFreq(CH_ID, F64 value) { StoreF32(&SysRunParam.CouplingRateFreq, value); }

F64 GetCouplingRateAmp(CH_ID) { return SysRunParam.CouplingRateAmp; }
void SetCouplingRateAmp(CH_ID, F64 value) { StoreF32(&SysRunParam.CouplingRateAmp, value); }

F64 GetCouplingRatePhase(CH_ID) { return SysRunParam.CouplingRatePhase; }
void SetCouplingRatePhase(CH_ID, F64 value) { StoreF32(&SysRunParam.CouplingRatePhase, value); }

// With an analog square wave the hardware's minimum edge time is reported in place of the stored
// one. The stored rise time is kept and shows again once that wave is left, so a value just set is
// not necessarily the value read back.
F64 GetChRise(CH_ID ch)
{
    return IsAnalogSqureWave(ch) ? HBW.EdgeTimeMin : View(ch)->Rise;
}

F64 GetChFall(CH_ID ch)
{
    return IsAnalogSqureWave(ch) ? HBW.EdgeTimeMin : View(ch)->Fall;
}

// Analog modulation by noise reports a fixed rate whatever is stored. It has to match the fixed
// time in GetChModTime, its reciprocal: 1 / 78125 = 1.28e-5. Change one and the other must follow.
F64 GetChModFre(CH_ID ch)
{
    return (IsAnalogModulation(ch) && View(ch)->ModWave == MW_Noise) ? 78125.0 : View(ch)->ModFre;
}

F64 GetChModTime(CH_ID ch)
{
    return (IsAnalogModulation(ch) && View(ch)->ModWave == MW_Noise) ? 1.28e-5 : View(ch)->ModTime;
}

// A zero OffsetUnit overrides the amplitude unit: the answer is then AmpUintVoltage and AmpUnit is
// not looked at, though it stays stored for later.
uint8_t GetChAmpUnit(CH_ID ch)
{
    AnalogChannel* c = View(ch);
    if (c->OffsetUnit == 0)
        return AmpUintVoltage;
    // Zero counts as not set. It is replaced by Vpp in the record as well as in the answer, so
    // this getter can write and cause a save.
    if (c->AmpUnit == 0) {
        c->AmpUnit = AmpUintVpp;
        SetUpdataSysEEPROM(&c->AmpUnit, 1);
    }
    return c->AmpUnit;
}

void SetChAmpUnit(CH_ID ch, uint8_t value)
{
    // Zero is refused because the getter treats it as not set. A nonzero unit is stored even while
    // OffsetUnit is 0, but GetChAmpUnit does not return it until OffsetUnit changes.
    if (value == 0)
        return;
    StoreU8(View(ch), &View(ch)->AmpUnit, value, 0);
}

uint8_t GetChOffsetUnit(CH_ID ch) { return View(ch)->OffsetUnit; }
// Any nonzero input is stored as 1, so 7 and 1 are the same setting and the second of them counts
// as unchanged.
void SetChOffsetUnit(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->OffsetUnit, value ? 1 : 0, 0); }

uint8_t GetChHmncType(CH_ID ch) { return View(ch)->HmncType; }
void SetChHmncType(CH_ID ch, uint8_t value)
{
    LOG_INFO(kLogSys, "SetChHmncType value %d \r\n", value);
    StoreU8(View(ch), &View(ch)->HmncType, value, 0);
}

uint8_t GetChBstTrgEdge(CH_ID ch)
{
    LOG_INFO(kLogSys, "call GetChBstTrgEdge \r\n");
    return View(ch)->BurstTrgEdge;
}

void SetChBstTrgEdge(CH_ID ch, uint8_t value)
{
    LOG_INFO(kLogSys, "call SetChBstTrgEdge \r\n");
    StoreU8(View(ch), &View(ch)->BurstTrgEdge, value, 0);
}

F64 GetChModASKPolarity(CH_ID ch) { return View(ch)->ModASKPolarity; }
void SetChModASKPolarity(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->ModASKPolarity, value, 0); }
F64 GetChModDataSource(CH_ID ch) { return View(ch)->ModDataSource; }
void SetChModDataSource(CH_ID ch, uint8_t value) { StoreU8(View(ch), &View(ch)->ModDataSource, value, 0); }
F64 GetChTrgEdge(CH_ID ch) { return View(ch)->TrgEdge; }

// The record keeps this small code as a double, hence the cast on reading and StoreF64 on writing.
uint8_t GetChQAMMap(CH_ID ch) { return static_cast<uint8_t>(View(ch)->QAMMap); }
void SetChQAMMap(CH_ID ch, uint8_t value) { StoreF64(View(ch), &View(ch)->QAMMap, value, ePUF_X_Freq); }

F64 GetChBstCycles(CH_ID ch) { return View(ch)->BurstCycles; }
void SetChBstCycles(CH_ID ch, F64 value)
{
    // Truncated to an integer first; out-of-range input saturates.
    uint32_t n = 0;
    // Converting a double outside the range of uint32_t is undefined in C++, so the limits are
    // tested before the cast. 3.7 becomes 3, 5e9 becomes 4294967295, and -2 or NaN passes neither
    // test and stays 0.
    if (value >= 4294967295.0)
        n = 0xFFFFFFFFu;
    else if (value > 0)
        n = static_cast<uint32_t>(value);
    // The truncated count is passed for both comparison and storage, so 3.7 over a stored 3
    // changes nothing.
    StoreU32(View(ch), &View(ch)->BurstCycles, n, n, 0);
}

F64 GetChBstPeriod(CH_ID ch) { return View(ch)->BurstPeriod; }
void SetChBstPeriod(CH_ID ch, F64 value)
{
    // Rounding comes before the comparison, so two inputs that round to the same period count as
    // one value and the second causes no save.
    StoreF64(View(ch), &View(ch)->BurstPeriod, rounding(value, 1e-7), 0);
}

static uint32_t ToU32(F64 v)
{
    // Written as a negation so that NaN, which fails every ordered comparison, ends up as 0 along
    // with zero and negative input instead of reaching the cast.
    if (!(v > 0))
        return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

F64 GetChHmncOrder(CH_ID ch) { return View(ch)->HmncOrder; }
void SetChHmncOrder(CH_ID ch, F64 value) { StoreU32(View(ch), &View(ch)->HmncOrder, value, ToU32(value), 0); }
F64 GetChHmncUser(CH_ID ch) { return View(ch)->HmncUser; }
void SetChHmncUser(CH_ID ch, F64 value) { StoreU32(View(ch), &View(ch)->HmncUser, value, ToU32(value), 0); }
F64 GetChHmncSnNum(CH_ID ch) { return View(ch)->HmncSnNum; }
void SetChHmncSnNum(CH_ID ch, F64 value)
{
    // Keeps the selected harmonic within 2 to 16, the range that HmncIndex maps to separate
    // elements. The negated test also sends NaN to 2. An input of 1 becomes 2, 20 becomes 16, and
    // 3.5 passes the limits and is stored as 3.
    if (!(value >= 2))
        value = 2;
    if (value > 16)
        value = 16;
    StoreU32(View(ch), &View(ch)->HmncSnNum, value, ToU32(value), 0);
}

// Element of harmonic n.
static int HmncIndex(uint32_t n)
{
    // Element 0 belongs to harmonic 2, so n - 2 is the index: 5 gives 3 and 16 gives 14. Values
    // below 3 are caught first because the unsigned subtraction would wrap for 0 and 1; values
    // above 16 share the last element.
    if (n < 3)
        return 0;
    return n > 16 ? 14 : static_cast<int>(n - 2);
}

// Element of the harmonic selected for editing.
static int HmncSel(CH_ID ch) { return HmncIndex(View(ch)->HmncSnNum); }

// A negative n is turned into 0 before the cast and so reads element 0. Cast directly, -1 would
// become 4294967295 and read the last element.
F64 GetChHmncAmpOf(CH_ID ch, int n) { return View(ch)->HmncSnAmp[HmncIndex(n < 0 ? 0 : static_cast<uint32_t>(n))]; }
F64 GetChHmncPhaseOf(CH_ID ch, int n) { return View(ch)->HmncSnPhase[HmncIndex(n < 0 ? 0 : static_cast<uint32_t>(n))]; }

F64 GetChHmncSnAmp(CH_ID ch) { return View(ch)->HmncSnAmp[HmncSel(ch)]; }
// Writes the amplitude of whichever harmonic HmncSnNum selects at this moment, so SetChHmncSnNum
// has to come first. The phase setter works the same way.
void SetChHmncSnAmp(CH_ID ch, F64 value) { StoreF32(&View(ch)->HmncSnAmp[HmncSel(ch)], value); }
F64 GetChHmncSnPhase(CH_ID ch) { return View(ch)->HmncSnPhase[HmncSel(ch)]; }
void SetChHmncSnPhase(CH_ID ch, F64 value) { StoreF32(&View(ch)->HmncSnPhase[HmncSel(ch)], value); }

F64 GetChPhase(CH_ID ch) { return Own(ch)->Phase; }
void SetChPhase(CH_ID ch, F64 value)
{
    if (Own(ch)->Phase == value)
        return;
    // Two records can be involved: the update bit goes to the one in view, the phase to the
    // channel's own. They are the same only while the view points to that channel's record.
    View(ch)->UpdateFlag |= ePUF_X_Phase;
    Own(ch)->Phase = value;
    SetUpdataSysEEPROM(&Own(ch)->Phase, sizeof(double));
}
// Burst phase and channel phase are one field, so a change to either shows in both. The setter
// below stores without an update flag, whereas SetChPhase raises ePUF_X_Phase.
F64 GetChBstPhase(CH_ID ch) { return Own(ch)->Phase; }
void SetChBstPhase(CH_ID ch, F64 value) { StoreF64(nullptr, &Own(ch)->Phase, value, 0); }
uint8_t GetChTrigerOut(CH_ID ch) { return Own(ch)->TrigerOut; }
void SetChTrigerOut(CH_ID ch, uint8_t value) { StoreU8(nullptr, &Own(ch)->TrigerOut, value, 0); }
// Whatever channel is passed, the value comes from the record in view for channel 1, so both
// channels share one setting.
uint8_t GetChSYNC_OnOffInv(CH_ID) { return pCHData[CH1]->SYNC_OnOffInv; }
void SetChSYNC_OnOffInv(CH_ID, uint8_t value) { StoreU8(nullptr, &pCHData[CH1]->SYNC_OnOffInv, value, 0); }

uint8_t GetChFollow(CH_ID) { return SysRunParam.ChFollow; }
void SetChFollow(CH_ID, uint8_t value)
{
    StoreU8(nullptr, &SysRunParam.ChFollow, value, 0);
    // Runs even when StoreU8 found the value unchanged, since that early return leaves only the
    // helper. Setting the same value again therefore still applies it.
    SetChannelFollow(value);
}

// The two sums exclude each other; output 1's wins.
static void ExcludeSums()
{
    // Handles a record in which both sums are on: 1 and 1 become 1 and 0, and the corrected byte
    // is saved. All other combinations pass untouched.
    if (SysRunParam.Ch1Sum && SysRunParam.Ch2Sum) {
        SysRunParam.Ch2Sum = 0;
        SetUpdataSysEEPROM(&SysRunParam.Ch2Sum, 1);
    }
}

uint8_t GetCh1Sum(CH_ID)
{
    // Correcting before reading means that the two getters never both report on for the same
    // record, at the price that a read may write.
    ExcludeSums();
    return SysRunParam.Ch1Sum;
}

uint8_t GetCh2Sum(CH_ID)
{
    ExcludeSums();
    return SysRunParam.Ch2Sum;
}

void SetCh1Sum(CH_ID, uint8_t value)
{
    StoreU8(nullptr, &SysRunParam.Ch1Sum, value, 0);
    // Turning this sum on clears the other; turning it off leaves the other as it was. Both bytes
    // can be on between the two stores, so they belong under one hold of the lock.
    if (value)
        StoreU8(nullptr, &SysRunParam.Ch2Sum, 0, 0);
}

void SetCh2Sum(CH_ID, uint8_t value)
{
    StoreU8(nullptr, &SysRunParam.Ch2Sum, value, 0);
    // Here the later request wins: switching output 2's sum on clears output 1's. That is the
    // reverse of ExcludeSums, so the clearing must be done before a getter runs.
    if (value)
        StoreU8(nullptr, &SysRunParam.Ch1Sum, 0, 0);
}

uint8_t GetLanguage(CH_ID) { return SysRunParam.Language; }
// Languages 0 to 2 are kept; 3 and above fall back to 0.
void SetLanguage(CH_ID, uint8_t value) { StoreU8(nullptr, &SysRunParam.Language, value >= 3 ? 0 : value, 0); }

// Returns the record's own buffer, not a copy, so the text changes under a caller that keeps the
// pointer, and writing through it skips the check and the save in SetSysSN.
char* GetSysSN(CH_ID) { return SysRunParam.SN; }
void SetSysSN(CH_ID, const char* text)
{
    // The buffer is cleared first because snprintf writes nothing past the terminator, and the
    // whole buffer is copied later. Without this, stray stack bytes would be saved after a short
    // number.
    char sn[sizeof SysRunParam.SN] = {0};
    std::snprintf(sn, sizeof sn, "%s", text ? text : "");
    // The check sees the text after truncation to the field size, with null input turned into an
    // empty string. A refused number leaves the record and the EEPROM as they were.
    if (!IsValidSerialNumber(sn)) {
        LOG_ERROR(kLogSys, "SetSysSN: refused serial number\n");
        return;
    }
    std::memcpy(SysRunParam.SN, sn, sizeof sn);
    SetUpdataSysEEPROM(SysRunParam.SN, sizeof sn);
}

char SEPARATOR_CHART()
{
    switch (SysRunParam.Split) {
    case 0: return ',';
    case 1: return ' ';
    // Code 2 and above mean no separator. The caller has to test for the zero character, as
    // appending it would end a C string.
    default: return '\0';
    }
}

uint16_t GetHarmonicOnOffMask(CH_ID ch)
{
    const AnalogChannel* c = View(ch);
    // The order counts the fundamental, which has no element: order 5 gives 4 elements, harmonics
    // 2 to 5. Orders 0 and 1 give no pass through the loop and an empty mask.
    const int n = static_cast<int>(c->HmncOrder) - 1;
    uint16_t mask = 0;
    for (int i = 0; i < 15 && i < n; ++i) {
        bool on;
        // Bit 14 stands for element 0, harmonic 2, and bit 0 for harmonic 16. With order 5, type 0
        // picks harmonics 3 and 5 (0x2800), type 1 picks 2 and 4 (0x5000), and type 2 picks all
        // four (0x7800). Any other type takes the bits of HmncUser, which use the same order and
        // are cut off at the harmonic order too.
        switch (c->HmncType) {
        case 0: on = (i & 1) == 1; break;
        case 1: on = (i & 1) == 0; break;
        case 2: on = true; break;
        default: on = (c->HmncUser & 0x7FFF & (0x4000u >> i)) != 0; break;
        }
        if (on)
            mask |= static_cast<uint16_t>(0x4000u >> i);
    }
    return mask;
}

F64 GetHarmonicMaxVpp(CH_ID ch)
{
    const AnalogChannel* c = View(ch);
    const uint16_t mask = GetHarmonicOnOffMask(ch);
    const int n = static_cast<int>(c->HmncOrder) - 1;
    // Starts from the channel's own Vpp, so the result is the largest single amplitude, not a sum,
    // and never less than the fundamental. With Vpp 2, harmonic 2 on at 3 and harmonic 3 off at 5,
    // the answer is 3.
    F64 maxVpp = c->Vpp;
    for (int i = 0; i < 15 && i < n; ++i)
        if ((mask & (0x4000u >> i)) && c->HmncSnAmp[i] > maxVpp)
            maxVpp = c->HmncSnAmp[i];
    return maxVpp;
}

// Kept outside the settings record: it is not saved and goes back to 0 on reset. It follows the
// channel number, not the view.
F64 GetHarmonicRate(CH_ID ch) { return HarmonicRate[Idx(ch)]; }
void SetHarmonicRate(CH_ID ch, F64 rate) { HarmonicRate[Idx(ch)] = rate; }

static inline Run_Param_CH& RP(CH_ID ch)
{
    // Unlike Idx, this keeps CHSys as an element of its own, so the system context has separate
    // selections. Values outside the range use channel 1.
    return RunParam.CH[(ch >= CH1 && ch <= CHSys) ? ch : CH1];
}

// The pointer leads to the live setting. A write through it raises no update bit, checks no lock
// and saves nothing, so that is left to the caller.
uint8_t* Hand_WorkMode(CH_ID ch) { return &View(ch)->WorkMode; }
uint8_t* Hand_BaseWave(CH_ID ch) { return &View(ch)->BaseWaveIndex; }
uint8_t* Hand_ModType(CH_ID ch) { return &View(ch)->ModType; }
uint8_t* Hand_ModWave(CH_ID ch) { return &View(ch)->ModWave; }
// Same byte as Hand_BaseWave: choosing a carrier wave also moves the selection of the basic wave
// menu.
uint8_t* Hand_ModCarrier(CH_ID ch) { return &View(ch)->BaseWaveIndex; }
uint8_t* Hand_SwpType(CH_ID ch) { return &View(ch)->SwpType; }
uint8_t* Hand_BstType(CH_ID ch) { return &View(ch)->BurstType; }
// From here on the bytes live in RunParam, not in the settings record, so selections return to
// their defaults on reset.
uint8_t* RP_HMenuSel(CH_ID ch) { return &RP(ch).iHmenuSel; }
uint8_t* RP_HMenuSelCH1(CH_ID ch) { return &RP(ch).iHmenuSelCH1; }
uint8_t* RP_HMenuSelCH2(CH_ID ch) { return &RP(ch).iHmenuSelCH2; }
uint8_t* RP_MenuStatusBase(CH_ID ch) { return &RP(ch).iMenuBase; }
uint8_t* RP_MenuStatusMod(CH_ID ch) { return &RP(ch).iMenuMod; }
uint8_t* RP_MenuStatusSweep(CH_ID ch) { return &RP(ch).iMenuSweep; }
uint8_t* RP_BurstMenu(CH_ID ch) { return &RP(ch).iBurstMenu; }
uint8_t* RP_BurstCarrier(CH_ID ch) { return &RP(ch).iBurstCarrier; }
// Ignores the channel and uses channel 1's byte, so the utility page stays the same whichever
// channel is active. RP_UtilityItem does depend on the channel passed.
uint8_t* RP_Utility(CH_ID) { return &RunParam.CH[CH1].iUtility; }
uint8_t* RP_UtilityItem(CH_ID ch) { return &RP(ch).iUtilityItem; }
uint8_t* RP_Temp(CH_ID) { return &RunParam.temp; }
