// The remote parameter table through both transports: every writable id
// written with a distinct value by the SCPI dispatcher and by PC-link
// frames, then read back by PC-link frames and by the SCPI query of the
// same setting, each against the value the test expects.
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "PcLinkFixture.h"
#include "ScpiFixture.h"
#include "StdoutCapture.h"
#include "platform/Startup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

struct IdCase {
    uint16_t id;
    double value;
    const char* query;  // the SCPI query ("%d" the channel number), or null
    double expect;      // what both reads give (NAN: the value written)
    const char* text;   // the SCPI reply when it is a name, or null
    void (*before)(CH_ID ch) = nullptr;  // a setting the value needs first
};

const double kSame = NAN;

// Ids a table row writes but no number reads back.
const std::set<uint16_t> kWriteOnly = {eRM_Copy, eRM_ExpStr};

std::vector<IdCase> Cases()
{
    std::vector<IdCase> c = {
        {eRM_WORK_MODE, 3, "CHANnel%d:MODe?", kSame, "BURSt"},
        {eRM_CH_SW, 1, "CHANnel%d:OUTPut?", kSame, nullptr},
        {eRM_SYNC_SW, 1, nullptr, kSame, nullptr},
        {eRM_Revertse, 1, "CHANnel%d:INVersion?", kSame, nullptr},
        {eRM_SyncOut, 2, "CHANnel%d:OUTPut:SYNC?", kSame, "0"},
        {eRM_Load, 1000, "CHANnel%d:LOAD?", kSame, nullptr},
        {eRM_Add, 1, "CHANnel%d:ADD?", kSame, nullptr},
        {eRM_LimitEn, 1, "CHANnel%d:LIMit:ENABle?", kSame, nullptr},
        {eRM_LimitMin, -3, "CHANnel%d:LIMit:LOWer?", kSame, nullptr},
        {eRM_LimitMax, 4, "CHANnel%d:LIMit:UPPer?", kSame, nullptr},
        {eRM_CoupleSW, 1, "CHANnel:COUPle:ONOFf?", kSame, nullptr},
        {eRM_CoupleType, 1, "CHANnel:COUPle:TYPe?", kSame, "TRACk"},
        {eRM_CoupleFreqSW, 1, "CHANnel:COUPle:FREQuency?", kSame, nullptr},
        {eRM_CoupleFreqScale, 3, "CHANnel:COUPle:FREQuency:SCALe?", kSame, nullptr},
        {eRM_CoupleFreqDev, 100, "CHANnel:COUPle:FREQuency:DEV?", kSame, nullptr},
        {eRM_CoupleAmplSW, 1, "CHANnel:COUPle:AMPLitude?", kSame, nullptr},
        {eRM_CoupleAmplScale, 2, "CHANnel:COUPle:AMPLitude:SCALe?", kSame, nullptr},
        {eRM_CoupleAmplDev, 0.5, "CHANnel:COUPle:AMPLitude:DEV?", kSame, nullptr},
        {eRM_CouplePhaseSW, 1, "CHANnel:COUPle:PHASe?", kSame, nullptr},
        {eRM_CouplePhaseScale, 2, "CHANnel:COUPle:PHASe:SCALe?", kSame, nullptr},
        {eRM_CouplePhaseDev, 30, "CHANnel:COUPle:PHASe:DEV?", kSame, nullptr},
        {eRM_BaseWave, 2, "CHANnel%d:BASe:WAVe?", kSame, "RAMP"},
        {eRM_Freq, 1234.5, "CHANnel%d:BASe:FREQuency?", kSame, nullptr},
        {eRM_Period, 0.002, "CHANnel%d:BASe:PERiod?", kSame, nullptr},
        {eRM_Phase, 45, "CHANnel%d:BASe:PHASe?", kSame, nullptr},
        {eRM_AmpNuit, 2, "CHANnel%d:AMPLitude:UNIT?", kSame, "VRMS"},
        {eRM_AmpVpp, 2.5, "CHANnel%d:BASe:AMPLitude?", kSame, nullptr},
        {eRM_AmpVrms, 1, nullptr, kSame, nullptr},
        {eRM_AmpVDbm, 4, nullptr, kSame, nullptr},
        {eRM_Offset, 0.5, "CHANnel%d:BASe:OFFSet?", kSame, nullptr},
        {eRM_Hight, 1.5, "CHANnel%d:BASe:HIGH?", kSame, nullptr},
        {eRM_Low, -1.5, "CHANnel%d:BASe:LOW?", kSame, nullptr},
        {eRM_Duty, 30, "CHANnel%d:BASe:DUTY?", kSame, nullptr},
        {eRM_RiseTime, 1e-6, "CHANnel%d:PULSe:RISe?", kSame, nullptr},
        {eRM_FallTime, 2e-6, "CHANnel%d:PULSe:FALL?", kSame, nullptr},
        {eRM_ArbPlayEn, 1, "CHANnel%d:ARB:MODe?", kSame, "POINTS"},
        {eRM_Symmetry, 25, "CHANnel%d:RAMP:SYMMetry?", kSame, nullptr},
        {eRM_HarmoicType, 1, "CHANnel%d:HARMonic:TYPe?", kSame, "EVEN"},
        {eRM_HarmonicOnOff, 0x155, "CHANnel%d:HARMonic:USEr:TYPe?", kSame, nullptr},
        {eRM_HarmonicOrder, 9, "CHANnel%d:HARMonic:ORDer?", kSame, nullptr},
        {eRM_HarmonicNum, 7, "CHANnel%d:HARMonic:TOTal:ORDer?", kSame, nullptr},
        {eRM_HarmonicSnAmpN, 0.375, nullptr, kSame, nullptr},
        {eRM_HarmonicSnPhaseN, 45.5, nullptr, 45, nullptr},
        {eRM_ExpStartAngle, 10, nullptr, kSame, nullptr},
        {eRM_ExpEndAngle, 300, nullptr, kSame, nullptr},
        {eRM_ExpStartRadian, 0.5, "CHANnel%d:EXP:EXPStart?", kSame, nullptr},
        {eRM_ExpEndRadian, 5, "CHANnel%d:EXP:EXPEnd?", kSame, nullptr},
        {eRM_MOD_Type, 1, "CHANnel%d:MODulate:TYPe?", kSame, "FM"},
        {eRM_MOD_WAVE, 2, "CHANnel%d:MODulate:WAVe?", kSame, "UPRamp"},
        {eRM_MOD_FREQ, 250, "CHANnel%d:MODulate:FREQuency?", kSame, nullptr},
        {eRM_MOD_RATE, 300, "CHANnel%d:MODulate:RATio?", kSame, nullptr},
        {eRM_MOD_SCOPE, 40, "CHANnel%d:MODulate:DEPTh?", kSame, nullptr},
        {eRM_MOD_SOURCE, 1, "CHANnel%d:MODulate:SOURce?", kSame, "EXTernal"},
        {ERM_MOD_TRIGEROUT, 1, "CHANnel%d:TRIGger:OUTPut?", kSame, nullptr},
        {ERM_MOD_TRIGEROUT_EDGE, 1, "CHANnel%d:TRIGger:OUTEdge?", kSame, "FALL"},
        {eRM_MOD_FRE_DEV, 500, "CHANnel%d:FM:FREQuency:DEV?", kSame, nullptr},
        {eRM_MOD_PHASE_DEV, 90, "CHANnel%d:PM:PHASe:DEV?", kSame, nullptr},
        {eRM_MOD_HOP_FREQ, 5000, "CHANnel%d:FSK:FREQuency?", kSame, nullptr},
        {eRM_MOD_DATA_SOURCE, 9, "CHANnel%d:PSK:PNCode?", kSame, "PN9"},
        {eRM_MOD_PSK_PHASE1, 30, "CHANnel%d:PSK:PHASe1?", kSame, nullptr},
        {eRM_MOD_PSK_PHASE2, 60, "CHANnel%d:PSK:PHASe2?", kSame, nullptr},
        {eRM_MOD_PSK_PHASE3, 120, "CHANnel%d:PSK:PHASe3?", kSame, nullptr},
        {eRM_MOD_PSK_PHASE4, 240, "CHANnel%d:PSK:PHASe4?", kSame, nullptr},
        {eRM_MOD_OSC_TIME, 0.002, "CHANnel%d:OSK:TIMe?", kSame, nullptr},
        {eRM_MOD_IQ_MAP, 4, "CHANnel%d:MODulate:IQMap?", kSame, "QAM64"},
        {eRM_MOD_DUTY_DEV, 20, "CHANnel%d:PWM:DUTY?", kSame, nullptr},
        {eRM_SWEEP_Type, 1, "CHANnel%d:SWEep:TYPe?", kSame, "LOG"},
        {eRM_SWEEP_SOURCE, 2, "CHANnel%d:TRIGger:SOURce?", kSame, "MANual"},
        {eRM_SWEEP_TIME, 2.5, "CHANnel%d:SWEep:TIMe?", kSame, nullptr},
        {eRM_SWEEP_START_FREQ, 1500, "CHANnel%d:SWEep:FREQuency:STARt?", kSame, nullptr},
        {eRM_SWEEP_STOP_FREQ, 25000, "CHANnel%d:SWEep:FREQuency:STOP?", kSame, nullptr},
        {eRM_BURST_Type, 1, "CHANnel%d:BURSt:TYPe?", kSame, "INFinit"},
        {eRM_BURST_SOURCE, 2, "CHANnel%d:BURSt:SOURce?", kSame, "MANual"},
        {eRM_BURST_TIRG_OUT, 1, "CHANnel%d:BURSt:TIRgOut?", kSame, nullptr},
        {eRM_BURST_PERIOD, 0.05, "CHANnel%d:BURSt:PERiod?", kSame, nullptr},
        {eRM_BURST_PHASE, 90, "CHANnel%d:BURSt:PHASe?", kSame, nullptr},
        {eRM_BURST_CYCLES, 7, "CHANnel%d:BURSt:CYCLes?", kSame, nullptr},
        {eRM_BURST_TIRG_EDGE, 1, "CHANnel%d:BURSt:TIRgedge?", kSame, "FALL"},
        {ERM_BURST_POLARITY, 1, "CHANnel%d:BURSt:GATe:POLarity?", kSame, "NEGative"},
        // Room for a delay after one cycle; a width on the pulse wave.
        {eRM_BURST_DELAY, 1e-6, "CHANnel%d:BURSt:DELAy?", kSame, nullptr,
         [](CH_ID ch) { SetChBstPeriod(ch, 0.01); }},
        {eRM_PULSE_WIDTH, 1e-4, "CHANnel%d:BASe:PWIDth?", kSame, nullptr,
         [](CH_ID ch) { SetChBaseWave(ch, BASE_Pulse); }},
        {eRM_SYS_CLKSOURCE, 1, "SYSTem:CLKSource?", kSame, "EXTernal"},
        {eRM_SYS_BACKLIGHT, 3, "SYSTem:BRIGhtness?", kSame, "70"},
        {eRM_SYS_SEPARATOR, 1, "SYSTem:NUMBer:FORMat?", kSame, "SPACe"},
    };
    // Harmonics by number: amplitudes and phases a float holds exactly.
    static char queries[2][15][48];
    for (int n = 2; n <= 16; ++n) {
        std::snprintf(queries[0][n - 2], sizeof queries[0][n - 2], "CHANnel%%d:HARMonic:ORDer%d:AMPLitude?", n);
        std::snprintf(queries[1][n - 2], sizeof queries[1][n - 2], "CHANnel%%d:HARMonic:ORDer%d:PHASe?", n);
        c.push_back({static_cast<uint16_t>(eRM_HarmonicSnAmp2 + n - 2), 0.125 * n, queries[0][n - 2], kSame,
                     nullptr, nullptr});
        c.push_back({static_cast<uint16_t>(eRM_HarmonicSnPhase2 + n - 2), 10.5 * n, queries[1][n - 2], kSame,
                     nullptr, nullptr});
    }
    return c;
}

// The PC link's wire id of a table id: its keying phases start at the
// second one; the first is the base phase.
// The ids SCPI alone carries: the PC link refuses them.
const std::set<uint16_t> kScpiOnly = {
    eRM_SyncOut, eRM_Add, eRM_CoupleSW, eRM_CoupleType, eRM_CoupleFreqSW, eRM_CoupleFreqScale,
    eRM_CoupleFreqDev, eRM_CoupleAmplSW, eRM_CoupleAmplScale, eRM_CoupleAmplDev, eRM_CouplePhaseSW,
    eRM_CouplePhaseScale, eRM_CouplePhaseDev, eRM_Period, eRM_AmpNuit, eRM_MOD_RATE, ERM_MOD_TRIGEROUT,
    ERM_MOD_TRIGEROUT_EDGE, eRM_PULSE_WIDTH, eRM_SYS_CLKSOURCE, eRM_SYS_BACKLIGHT, eRM_SYS_SEPARATOR,
};

int WireId(uint16_t id)
{
    if (id == eRM_MOD_PSK_PHASE1 || kScpiOnly.count(id))
        return -1;
    if (id > eRM_MOD_PSK_PHASE1 && id <= eRM_MOD_PSK_PHASE4)
        return id - 1;
    return id;
}

class RemoteParamTest : public ScpiFixtureOn<PcLinkFixture> {
protected:
    // The settings of a fresh board, the menus built from them.
    void Fresh()
    {
        SysParamInit(1);
        InitMenu();
        KeyInputReset();
    }
    // The SCPI reply as text, without its line end and padding.
    std::string Reply(const std::string& query)
    {
        std::string r = Scpi(query + "\n");
        while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' '))
            r.pop_back();
        return r;
    }
    static bool Near(double got, double want)
    {
        return std::fabs(got - want) <= 1e-6 * std::fabs(want) + 1e-12;
    }
};

}  // namespace

TEST_F(RemoteParamTest, EveryIdWrittenAndReadThroughBothTransports)
{
    const std::vector<IdCase> cases = Cases();
    // Every id the table writes has its case.
    std::set<uint16_t> covered(kWriteOnly);
    for (const IdCase& c : cases)
        covered.insert(c.id);
    for (uint32_t id = eRM_WORK_MODE; id < eRM_End; ++id) {
        int n = 0;
        const RemoteParam* r = FindRemoteParam(static_cast<uint16_t>(id), &n);
        if (r && r->set) {
            EXPECT_TRUE(covered.count(static_cast<uint16_t>(id))) << "no case for id " << id;
        }
    }

    for (size_t i = 0; i < cases.size(); ++i) {
        const IdCase& c = cases[i];
        const int ch = static_cast<int>(i % 2);  // both channels in turn
        const double want = std::isnan(c.expect) ? c.value : c.expect;
        for (const char* via : {"SCPI", "PC link"}) {
            SCOPED_TRACE(std::string(via) + " id " + std::to_string(c.id) + " channel " + std::to_string(ch + 1));
            Fresh();
            if (c.before)
                c.before(ch == 0 ? CH1 : CH2);
            const int wire = WireId(c.id);
            if (via[0] == 'S') {
                ASSERT_EQ(setRemoteMessage(&scpi_context, ch, static_cast<enumRemoteMsgID>(c.id), c.value), 1);
            } else if (wire >= 0) {
                const Bytes r = One(usb_, ValueFrame(COMM_CMD_WRITE_PARAM, static_cast<uint16_t>(ch),
                                                     static_cast<uint16_t>(wire), c.value));
                ASSERT_EQ(Status(r), COMM_OK);
                EXPECT_TRUE(Near(ReplyValue(r), want)) << "reply " << ReplyValue(r);
            } else {
                continue;  // not on the PC link's wire
            }
            if (wire >= 0) {
                const Bytes r = One(usb_, ValueFrame(COMM_CMD_READ_PARAM, static_cast<uint16_t>(ch),
                                                     static_cast<uint16_t>(wire), 0));
                EXPECT_EQ(Status(r), COMM_OK);
                EXPECT_TRUE(Near(ReplyValue(r), want)) << "PC-link read " << ReplyValue(r);
            }
            if (c.query) {
                char q[64];
                std::snprintf(q, sizeof q, c.query, ch + 1);
                const std::string got = Reply(q);
                if (c.text)
                    EXPECT_EQ(got, c.text) << q;
                else
                    EXPECT_TRUE(Near(std::strtod(got.c_str(), nullptr), want)) << q << " -> " << got;
            }
        }
    }
}

// The PC link takes its own ids only: each SCPI-only id is refused with -98
// for writes and reads, and its value stays as it was.
TEST_F(RemoteParamTest, ScpiOnlyIdsAreRefusedByThePcLink)
{
    StdoutCapture out;
    for (uint16_t id : kScpiOnly) {
        SCOPED_TRACE(id);
        double before = 0, after = 0;
        ASSERT_TRUE(GetRemoteParam(0, id, &before));
        EXPECT_EQ(Status(One(usb_, ValueFrame(COMM_CMD_WRITE_PARAM, 0, id, before + 1))), COMM_Err_CMD);
        EXPECT_EQ(Status(One(lan_, ValueFrame(COMM_CMD_READ_PARAM, 0, id, 0))), COMM_Err_CMD);
        ASSERT_TRUE(GetRemoteParam(0, id, &after));
        EXPECT_EQ(after, before);
    }
    EXPECT_NE(out.Take().find("undefine cmd:ch=0, addr = 0x8018"), std::string::npos);
}

namespace {

// The record and the keys queued, to tell a refusal that changed nothing.
struct Before {
    Sys_Param record = SysRunParam;
    bool Unchanged() const { return std::memcmp(&record, &SysRunParam, sizeof record) == 0; }
};

// Values a script or a peer may send by mistake: no number, far beyond
// every limit, negative, zero, and a whole number beyond 32 bits.
const double kBadValues[] = {NAN, INFINITY, -INFINITY, 1e300, -1, 0, 4294967301.0};

// Rows without a range of their own: on/off flags, actions whose value is
// not used, and page rules that clamp with the out-of-range tip themselves.
const std::set<uint16_t> kNoRange = {
    eRM_SYS_RESET_TO_FACTORY, eRM_CH_SW, eRM_Revertse, eRM_Add, eRM_Copy, eRM_LimitEn, eRM_CoupleSW,
    eRM_CoupleFreqSW, eRM_CoupleAmplSW, eRM_CouplePhaseSW, eRM_Freq, eRM_Period, eRM_AmpVpp, eRM_AmpVrms,
    eRM_AmpVDbm, eRM_Offset, eRM_Hight, eRM_Low, eRM_Duty, eRM_HarmonicSnAmpN, eRM_ExpStartAngle,
    eRM_ExpEndAngle, eRM_ExpStartRadian, eRM_ExpEndRadian, eRM_ExpStr, eRM_SWEEP_START_FREQ,
    eRM_BURST_TIRG_OUT, eRM_BURST_DELAY, eRM_PULSE_WIDTH,
    // the harmonic amplitudes by number: the range of the harmonic selected
    0x8086, 0x8087, 0x8088, 0x8089, 0x808A, 0x808B, 0x808C, 0x808D, 0x808E, 0x808F, 0x8090, 0x8091, 0x8092,
    0x8093, 0x8094,
};

// The range a row holds its value to now, when it has one.
bool RangeNow(const RemoteParam* r, CH_ID ch, double* lo, double* hi)
{
    if (!r->range)
        return false;
    r->range->limits(ch, lo, hi);
    return true;
}

}  // namespace

// Every id of the table, by SCPI and by the PC link, in each work mode on
// the channel shown and on the other: a value that is no number is refused
// (-224, the PC link's -98) and changes nothing; any other is refused
// (-224 or -222) changing nothing, or taken with what it stores inside the
// row's range, a value clamped into it with the out-of-range error.
TEST_F(RemoteParamTest, EveryIdHoldsEveryValueToItsRange)
{
    StdoutCapture out;
    int cases = 0;
    for (uint32_t id = eRM_SN_STRING; id < eRM_End; ++id) {
        int n = 0;
        const RemoteParam* r = FindRemoteParam(static_cast<uint16_t>(id), &n);
        if (!r || !r->set)
            continue;
        EXPECT_TRUE(r->range || kNoRange.count(static_cast<uint16_t>(id))) << "id " << id << " has no range";
        const int wire = WireId(static_cast<uint16_t>(id));
        for (double v : kBadValues) {
            for (const char* via : {"SCPI", "PC link"}) {
                if (via[0] == 'P' && (wire < 0 || !r->pcLink))
                    continue;
                const int ch = cases % 2;
                const uint8_t mode = static_cast<uint8_t>((cases / 2) % 4);
                ++cases;
                SCOPED_TRACE(std::string(via) + " id " + std::to_string(id) + " value " + std::to_string(v) +
                             " channel " + std::to_string(ch + 1) + " mode " + std::to_string(mode));
                Fresh();
                ASSERT_EQ(setRemoteMessage(&scpi_context, ch, eRM_WORK_MODE, mode), 1);
                OnKeyImmediately(KeyCH1);  // CH2's pages not shown
                KeyInputReset();
                gSCPI_ErrIndex = 0;
                const CH_ID c = ch ? CH2 : CH1;
                double lo = 0, hi = 0;
                const bool ranged = RangeNow(r, c, &lo, &hi);
                const Before before;
                bool refused;
                if (via[0] == 'S') {
                    const int result = setRemoteMessage(&scpi_context, ch, static_cast<enumRemoteMsgID>(id), v);
                    refused = result != 1;
                    const std::vector<int> e = Errors();
                    if (refused) {
                        ASSERT_EQ(e.size(), 1u);
                        EXPECT_TRUE(e[0] == -224 || e[0] == -222) << e[0];
                        EXPECT_TRUE(std::isfinite(v) || e[0] == -224) << e[0];
                    } else if (ranged && r->range->outside == eRO_Clamp && (v < lo || v > hi)) {
                        EXPECT_EQ(e, std::vector<int>{-801}) << "clamped without its error";
                    }
                } else {
                    const Bytes reply = One(usb_, ValueFrame(COMM_CMD_WRITE_PARAM, static_cast<uint16_t>(ch),
                                                             static_cast<uint16_t>(wire), v));
                    refused = Status(reply) == COMM_Err_CMD;
                    EXPECT_TRUE(refused || Status(reply) == COMM_OK) << Status(reply);
                }
                EXPECT_TRUE(std::isfinite(v) || refused) << "no number taken";
                const bool outside = ranged && r->range->outside != eRO_Clamp && !(v >= lo && v <= hi);
                EXPECT_TRUE(refused || !outside) << "a choice or count outside taken";
                if (refused) {
                    EXPECT_TRUE(before.Unchanged()) << "a refusal changed the settings";
                    EXPECT_TRUE(KeybufferIsEmpty());
                    continue;
                }
                double held = 0;
                if (GetRemoteParam(ch, static_cast<uint16_t>(id), &held)) {
                    EXPECT_TRUE(std::isfinite(held));
                    EXPECT_TRUE(std::fabs(v) < 1e9 || held != v) << "a value beyond every limit stored";
                    // (a coupling value's field is a float: its limit as that precision holds it)
                    const double slack = 1.2e-7;
                    EXPECT_TRUE(!ranged || (held >= lo - slack * std::fabs(lo) && held <= hi + slack * std::fabs(hi)))
                        << "held " << held << " outside " << lo << " .. " << hi;
                }
            }
        }
    }
    EXPECT_GT(cases, 1000);
    // The register-style writes of the PC link: refused outside, nothing
    // changed.
    for (uint16_t addr : {PHASE_INC, VOL_ADJ, DC_Offset}) {
        for (double v : {double(NAN), double(INFINITY), -1e300, 1e300}) {
            SCOPED_TRACE(std::to_string(addr) + " " + std::to_string(v));
            const Before before;
            EXPECT_EQ(Status(One(usb_, ValueFrame(COMM_CMD_WRITE_FPGA_REG, 0, addr, v))), COMM_Err_CMD);
            EXPECT_TRUE(before.Unchanged());
        }
    }
}

namespace {

// Settings the apply step's page checks can correct, each with its page
// shown (the SCPI setup) and values inside its limits there, among them
// values no double holds exactly and the alternating burst periods.
struct InLimits {
    const char* setup;
    uint16_t id;
    std::vector<double> values;
};

const char kSine[] = ":CHANnel1:BASe:WAVe SINe;:CHANnel1:BASe:FREQuency 1000";
const char kBurst[] = ":CHANnel1:BASe:WAVe SINe;:CHANnel1:BASe:FREQuency 1000;:CHANnel1:MODe BURSt;"
                      ":CHANnel1:BURSt:TYPe NCYC;:CHANnel1:BURSt:SOURce INTernal;:CHANnel1:BURSt:PERiod 0.04;"
                      ":CHANnel1:BURSt:CYCLes 7";
const char kSweep[] = ":CHANnel1:BASe:WAVe SINe;:CHANnel1:BASe:FREQuency 1000;:CHANnel1:MODe SWEep";
std::string Mod(const char* type, const char* wave = "SINe")
{
    return std::string(":CHANnel1:BASe:WAVe ") + wave + ";:CHANnel1:BASe:FREQuency 10000;:CHANnel1:MODe MODulation;"
           ":CHANnel1:MODulate:TYPe " + type;
}

std::vector<std::pair<std::string, InLimits>> SettingsInLimits()
{
    std::vector<std::pair<std::string, InLimits>> c;
    auto add = [&](const std::string& setup, uint16_t id, std::vector<double> v) {
        c.push_back({setup, InLimits{nullptr, id, std::move(v)}});
    };
    add(kBurst, eRM_BURST_PERIOD, {0.05, 0.04, 0.05, 0.03, 0.05, 0.02, 0.0123457, 1.5, 0.3});
    add(kBurst, eRM_BURST_CYCLES, {1, 2, 5, 7, 10});
    add(kBurst, eRM_BURST_PHASE, {0, 33.3, 90, 359.99});
    add(kBurst, eRM_BURST_DELAY, {0, 1e-6, 0.001, 0.0123});
    add(kSweep, eRM_SWEEP_TIME, {0.05, 1.3, 2.5});
    add(kSweep, eRM_SWEEP_START_FREQ, {100, 1234.5});
    add(kSweep, eRM_SWEEP_STOP_FREQ, {5000, 25000.5});
    add(Mod("FM"), eRM_MOD_FREQ, {10, 123.4});
    add(Mod("FM"), eRM_MOD_FRE_DEV, {100, 333.3, 0.3});
    add(Mod("AM"), eRM_MOD_SCOPE, {10, 55.5, 100});
    add(Mod("PM"), eRM_MOD_PHASE_DEV, {10, 90, 33.3});
    add(Mod("FSK"), eRM_MOD_HOP_FREQ, {100, 5000.5});
    add(Mod("PSK"), eRM_MOD_PSK_PHASE2, {30, 123.45});
    add(Mod("OSK"), eRM_MOD_OSC_TIME, {0.001, 0.0021});
    add(Mod("PWM", "PULSe"), eRM_MOD_DUTY_DEV, {5, 10.5});
    add(kSine, eRM_Freq, {1000, 1234.5678, 0.05, 99999.9});
    add(kSine, eRM_Period, {0.001, 0.0025, 0.0003});
    add(kSine, eRM_Phase, {0, 45.5, 123.456});
    add(kSine, eRM_AmpVpp, {0.5, 1.234, 2.5, 0.3});
    add(kSine, eRM_AmpVrms, {0.3, 0.7071});
    add(kSine, eRM_AmpVDbm, {0, 4, -10.3});
    add(kSine, eRM_Offset, {0.1, -0.333});
    add(kSine, eRM_Hight, {1.5, 2.2});
    add(kSine, eRM_Low, {-1.5, -0.3});
    add(kSine, eRM_Load, {50, 1000, 333.3});
    const std::string pulse = ":CHANnel1:BASe:WAVe PULSe;:CHANnel1:BASe:FREQuency 1000";
    add(pulse, eRM_Duty, {20, 33.3});
    add(pulse, eRM_PULSE_WIDTH, {1e-4, 2.5e-4, 3.3e-4});
    add(pulse, eRM_RiseTime, {1e-6, 2.5e-8});
    add(pulse, eRM_FallTime, {1e-6, 3.3e-8});
    add(":CHANnel1:BASe:WAVe RAMP;:CHANnel1:BASe:FREQuency 1000", eRM_Symmetry, {25, 33.3, 99});
    const std::string harmonic = ":CHANnel1:BASe:WAVe HARMonic;:CHANnel1:BASe:FREQuency 1000";
    add(harmonic, eRM_HarmonicSnAmp2 + 1, {0.1, 0.3});
    add(harmonic, eRM_HarmonicSnPhase2 + 1, {10, 33.3});
    add(":CHANnel1:BASe:WAVe EXP", eRM_ExpStartRadian, {0.1, 0.3});
    add(":CHANnel1:BASe:WAVe EXP", eRM_ExpEndRadian, {5, 6.1});
    return c;
}

}  // namespace

// Over every setting above, the values taken as sent: the setting itself
// stores each (after its own rounding and unit), the apply step keeps it,
// and no out-of-range error is queued. A false error is one queued while
// the value held after the apply step is the one the setting stored.
TEST_F(RemoteParamTest, NoOutOfRangeErrorForAValueTakenAsSent)
{
    int falseErrors = 0, corrected = 0;
    for (const auto& [setup, c] : SettingsInLimits()) {
        Fresh();
        Scpi(setup + "\n");
        while (!KeybufferIsEmpty())
            MainLoopPass();
        for (double v : c.values) {
            SCOPED_TRACE("id " + std::to_string(c.id) + " value " + std::to_string(v));
            gSCPI_ErrIndex = 0;
            ASSERT_EQ(setRemoteMessage(&scpi_context, 0, static_cast<enumRemoteMsgID>(c.id), v), 1);
            double stored = 0, after = 0;
            ASSERT_TRUE(GetRemoteParam(0, c.id, &stored));
            while (!KeybufferIsEmpty())
                MainLoopPass();
            ScpiAwaitApplied(&scpi_context);
            ASSERT_TRUE(GetRemoteParam(0, c.id, &after));
            const std::vector<int> e = Errors();
            const bool outOfRange = std::find(e.begin(), e.end(), -801) != e.end();
            const bool kept = std::fabs(after - stored) <= 1e-9 * std::fabs(stored);
            falseErrors += outOfRange && kept;
            corrected += !kept;
            EXPECT_FALSE(outOfRange) << "stored " << stored << ", after the apply step " << after;
        }
    }
    EXPECT_EQ(falseErrors, 0) << "out-of-range errors for a value the apply step kept";
    EXPECT_EQ(corrected, 0) << "values inside their limits the apply step changed";
}

// Settings as a script sends them, each with its query in one message, on a
// channel playing a sine in continuous mode: a value beyond its item's
// range is clamped with the out-of-range error, a whole number beyond 32
// bits is not wrapped into another but refused, and each query converts
// what is held without overflow.
TEST_F(RemoteParamTest, ScriptValuesBeyondTheirRangeByText)
{
    const struct {
        const char* text;
        std::vector<int> errors;  // newest first
        const char* reply;
    } cases[] = {
        {"CHANnel1:RAMP:SYMMetry 150;SYMMetry?;:SYSTem:ERRor?\n", {}, "99;-801,\"Out of range!\"\r\n"},
        {"CHANnel1:RAMP:SYMMetry -20;SYMMetry?\n", {-801}, "0\r\n"},
        {"CHANnel1:RAMP:SYMMetry 1e10;SYMMetry?\n", {-801}, "99\r\n"},
        {"CHANnel1:BURSt:CYCLes -5;CYCLes?\n", {-801}, "1\r\n"},
        {"CHANnel1:BURSt:CYCLes 99999999999;CYCLes?\n", {-801}, "65535\r\n"},
        // (the mask of a fresh board: harmonic 2 alone)
        {"CHANnel1:HARMonic:USEr:TYPe 99999999999;TYPe?;:CHANnel1:HARMonic:TYPe?\n", {-222}, "16384;ODD\r\n"},
        {"CHANnel1:HARMonic:USEr:TYPe -1;TYPe?\n", {-222}, "16384\r\n"},
        {"CHANnel1:HARMonic:USEr:TYPe 32767;TYPe?;:CHANnel1:HARMonic:TYPe?\n", {}, "32767;USER\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Fresh();
        gSCPI_ErrIndex = 0;
        EXPECT_EQ(Scpi(c.text), c.reply);
        EXPECT_EQ(Errors(), c.errors);
    }
    // Held values no whole-number reply holds (a settings image may carry
    // them): saturated, never converted unchecked.
    Fresh();
    SetChSymmetry(CH1, 1e10);
    SetChSymmetry(CH2, -1e300);
    EXPECT_EQ(Scpi("CHANnel1:RAMP:SYMMetry?;:CHANnel2:RAMP:SYMMetry?\n"), "2147483647;-2147483648\r\n");
}
