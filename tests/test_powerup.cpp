// Power-up reset: what one test leaves behind, the next one does not see.
#include "App/Chrome.h"
#include "App/KeyBoard.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/FpgaChannel.h"
#include "Hardware/Calibration.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "SimFixture.h"
#include "Utility/StorageMedia.h"

#include <cstdio>
#include <cstring>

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
    SetKeyLocalTimer(0xFFFFFFFFu);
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
