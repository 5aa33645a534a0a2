// Power-up reset: what one test leaves behind, the next one does not see.
#include "App/Chrome.h"
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "App/WaveData.h"
#include "BaseWave/BaseWavePages.h"
#include "BaseWave/WaveParam.h"
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiParser.h"
#include "Communication/USBTMC/Usbtmc.h"
#include "Expression/Expression.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/FpgaChannel.h"
#include "Hardware/Calibration.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "LCD/FrameBuffer.h"
#include "LCD/Layout.h"
#include "SimFixture.h"
#include "Utility/ChCoupling.h"
#include "Utility/StorageMedia.h"
#include "platform/PowerUpRegistry.h"
#include "platform/Startup.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using PowerUpTest = SimFixture;

TEST_F(PowerUpTest, ResetUndoesWhatATestLeavesBehind)
{
    // State that outlived a test before the reset existed.
    initregstr();
    InitFpga();
    ASSERT_GE(fFpga, 0);
    InitHBW();
    ASSERT_EQ(LoadCalData(), 1);
    SetFPGA_DEBUG(1);
    SetChOnOff(CH1, 1);
    SetRegChOnOff(CH1, 1);
    SetRegChATT(CH1, 0x04);
    SetKeyLocalTimer(kLockForever);
    SetRealKeyLock(KeyNULL, 1);
    SetTip(TI_Err_File);
    std::strcpy(DIR_EXTERNAL, "/media/sdb1/");
    ASSERT_EQ(openAt24(), 1);
    SetSysSN(CH1, "KRV-7");

    BoardPowerUpReset();
    SysParamInit(0);

    CalDataBuffer zero[2] = {};
    EXPECT_EQ(std::memcmp(CalTablBuff, zero, sizeof zero), 0) << "calibration tables";
    EXPECT_STREQ(GetSerialNumber(), "");
    EXPECT_STREQ(GetSysSN(CH1), KRV_DEFAULT_SN) << "the first initialisation again";
    EXPECT_STREQ(HBW.devname, "DDS60M*") << "built-in limits";
    EXPECT_LT(fFpga, 0);
    EXPECT_EQ(GetFPGA_DEBUG(), 0) << "trace flag";
    EXPECT_STREQ(GetFPGARegLabel(CH1_SIGNAL_PHASE_INC), "");
    EXPECT_EQ(GetKeyLockType(), eKLT_NONE);
    EXPECT_EQ(GetRealKeyLock(KeyOK), 0);
    EXPECT_EQ(GetTip(), 0);
    EXPECT_STREQ(DIR_EXTERNAL, "");
    // The EEPROM node is opened afresh, not through a descriptor kept open.
    ASSERT_EQ(std::remove(HostPath(EEPROM_PATH).c_str()), 0);
    EXPECT_EQ(openAt24(), 0);

    // Relay code and output switch are written again as after power-up: the
    // same code switches with the output muted.
    initregstr();
    InitFpga();
    SetChOnOff(CH1, 1);
    SimFpgaJournalClear();
    SetRegChOnOff(CH1, 1);
    SetRegChATT(CH1, 0x04);
    int onOffWrites = 0;
    for (const SimFpgaWrite& w : SimFpgaJournal())
        onOffWrites += w.addr == CH1_ON_OFF;
    EXPECT_EQ(onOffWrites, 3) << "switched on, then muted and back on around the relays";
}

namespace {

std::vector<std::string> g_posted;

int CapturePost(const char* text, int length)
{
    g_posted.emplace_back(text, static_cast<size_t>(length));
    return 0;
}

// One bulk-OUT transfer of a message (or of its first part) to the USBTMC
// transport, without its thread; what it posted.
std::string UsbtmcOut(uint8_t tag, bool eom, const std::string& data)
{
    usb_tmc_bulk_header h{DEV_DEP_MSG_OUT, tag, static_cast<uint8_t>(~tag), 0,
                          static_cast<uint32_t>(data.size()), static_cast<uint8_t>(eom ? USBTMC_ATTR_EOM : 0),
                          0, {0, 0}};
    std::vector<uint8_t> b(USBTMC_HEADER_SIZE + data.size());
    UsbtmcEncodeHeader(&h, b.data());
    std::memcpy(b.data() + USBTMC_HEADER_SIZE, data.data(), data.size());
    g_posted.clear();
    UsbtmcSetPost(CapturePost);
    USBTMC_Data_parse(b.data(), static_cast<int>(b.size()));
    UsbtmcSetPost(nullptr);
    std::string out;
    for (const std::string& m : g_posted)
        out += m;
    return out;
}

// Whether GreatBaseWave makes CH1's base table of a square anew, its ratio
// already the square's (as a settings image taken over may hold it).
std::string SquareTableMade()
{
    SetChBaseWave(CH1, BASE_Square);
    pCHData[CH1]->ArbVrmsRatio = 1;
    std::memset(GetWave(CH1, 0), 0, sizeof SysWaveData.ChannelWave[0].WaveBase);
    GreatBaseWave(CH1);
    return GetWave(CH1, 0)[0] != 0 ? "made" : "kept";
}

std::string ItemCounts()
{
    std::ostringstream o;
    o << int(SineParams.Total) << ' ' << int(SquareParams.Total) << ' ' << int(SymmetryParams.Total) << ' '
      << (SymmetryParams.hMixMenu[3] == &Phase) << ' ' << int(ArbParams.Total) << ' '
      << int(ChCouplingParams.Total);
    return o.str();
}

struct LastingState {
    const char* name;
    std::function<void()> change;  // what a test may leave behind
    std::function<std::string()> state;
};

}  // namespace

// A module of each floor (the thread stops aside): its state as a test leaves it
// is back at the fresh board's after the power-up.
TEST_F(PowerUpTest, EveryFloorBackAtPowerUp)
{
    const std::vector<LastingState> cases = {
        {"expression: nothing parsed", [] {},
         [] {
             float v[4];
             const int before = expr::ParseCount;
             CalcExpressionFloat("x*x", v, 4, 0, 1);
             return std::to_string(expr::ParseCount - before) + " parse";
         }},
        {"layout: the normal preview", [] { SetRctWave(1); },
         [] {
             const CRct* r = GetRctWave();
             return std::to_string(r->y0) + ".." + std::to_string(r->y1);
         }},
        {"frame buffers: drawing into the draw pool",
         [] {
             if (FrameBuffer.pDraw == IRGB_MEM_POOL_DRAW)
                 SwapFrameBuff();
         },
         [] { return std::to_string(FrameBuffer.pDraw == IRGB_MEM_POOL_DRAW); }},
        {"wave tables: none kept from earlier settings", [] { SquareTableMade(); }, SquareTableMade},
        {"chrome: no draw thread bound", [] { BindDrawThread(1); },
         [] {
             int other = -1;
             std::thread([&] { other = IsDrawThread(); }).join();
             return std::to_string(other);
         }},
        {"menus: CH1 shown, no access sequence", [] {
             gUI.ch = CH2;
             SuperUserCMD = true;
         },
         [] { return std::to_string(gUI.ch) + " " + std::to_string(SuperUserCMD); }},
        {"pages: every item of the base waves, coupling off",
         [] {
             SetChWorkMode(CH1, WM_Mod);
             SetChModType(CH1, MT_PSK);
             gUI.ch = CH1;
             UpdateHMenusSine(&gUI);
             UpdateHMenusSquare(&gUI);
             UpdateHMenusRamp(&gUI);
             UpdateHMenusArb(&gUI);
             SetCouplingOnOff(CHSys, 1);
             UpdateChCoupling(&gUI);
         },
         ItemCounts},
        {"SCPI: error queue empty", [] { SCPI_ErrorPush(&scpi_context, -100); },
         [] { return std::to_string(SCPI_ErrorCount(&scpi_context)); }},
        {"USBTMC: no message half reassembled", [] { UsbtmcOut(1, false, std::string(100, 'X')); },
         [] { return UsbtmcOut(2, true, "A\n"); }},
        {"start-up: running", [] { IsRun = false; }, [] { return std::to_string(IsRun.load()); }},
    };
    std::vector<std::string> fresh;
    for (const LastingState& c : cases)
        fresh.push_back(c.state());
    for (size_t i = 0; i < cases.size(); ++i) {
        cases[i].change();
        EXPECT_NE(cases[i].state(), fresh[i]) << cases[i].name << ": the change shows";
        cases[i].change();  // left behind again: looking may have used it up
    }

    BoardPowerUpReset();
    SysParamInit(0);

    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].state(), fresh[i]) << cases[i].name;
}

// Resets of this file that note when they ran (each power-up of the suite
// runs them; they touch nothing else). Registered out of their names' order.
namespace {
int g_runs = 0;
int g_zRan, g_aRan, g_firstRan, g_lastRan;
void ZTestReset() { g_zRan = ++g_runs; }
void ATestReset() { g_aRan = ++g_runs; }
void FirstTestReset() { g_firstRan = ++g_runs; }
void LastTestReset() { g_lastRan = ++g_runs; }
}  // namespace
KRV_POWER_UP_RESET(Wiring, LastTestReset);
KRV_POWER_UP_RESET(Core, ZTestReset);
KRV_POWER_UP_RESET(Core, ATestReset);
KRV_POWER_UP_RESET(StopServers, FirstTestReset);

TEST_F(PowerUpTest, ResetsRunByStageThenName)
{
    BoardPowerUpReset();
    EXPECT_LT(g_firstRan, g_aRan);
    EXPECT_LT(g_aRan, g_zRan) << "by name within a stage, not as registered";
    EXPECT_LT(g_zRan, g_lastRan);
}
