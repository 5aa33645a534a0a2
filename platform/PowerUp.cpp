// Power-up reset of every module, in the order of their layers.
#include "platform/PowerUp.h"

#include "App/Fifo.h"
#include "App/Image.h"
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "App/SysParam.h"
#include "App/SysParamSave.h"
#include "App/Text.h"
#include "App/WaveData.h"
#include "BaseWave/ExpPage.h"
#include "BaseWave/HarmonicPage.h"
#include "Burst/BurstPages.h"
#include "BaseWave/ArbFile.h"
#include "Communication/PCLink/Comm.h"
#include "Communication/ETHLXI/Vxi11Server.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/SCPI/ScpiCommands.h"
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiHandlers.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/FpgaChannel.h"
#include "Hardware/BoardServices.h"
#include "Hardware/Calibration.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "LCD/FrameBuffer.h"
#include "ModWave/ModWavePages.h"
#include "Sweep/SweepPages.h"
#include "Utility/ArbFileMng.h"
#include "Utility/ConfigLAN.h"
#include "Utility/Counter.h"
#include "Utility/SystemPage.h"
#include "platform/Startup.h"
#include "Utility/FileBrowser.h"
#include "Utility/StorageMedia.h"

// Puts the modules back to their power-up state by calling one reset after another on the calling
// thread, taking no lock here and checking no result. Servers and remote threads go first, then
// board, FPGA and settings state, then keys, menus and function pages, with the SCPI and PC-link
// state at the end. It must run while none of the threads KRV5000XMain starts is alive.
void BoardPowerUpReset()
{
    // First: their threads stop before the state they use is reset (the
    // VXI-11 server posts to the SCPI queue).
    Vxi11Reset();
    CommThreadMngReset();
    ScpiAdapterReset();
    FpgaAccessReset();
    FpgaChannelReset();
    FrameBufferReset();
    BoardServicesReset();
    HardwareLimitsReset();
    OutputLevelReset();
    CalibrationReset();
    SysParamSaveReset();
    SysParamReset();
    ParamAccessReset();
    WaveDataReset();
    FifoReset();
    KeyInputReset();
    KeyDispatchReset();
    TextReset();
    ImageReset();
    ArbFileReset();
    StorageMediaReset();
    FileBrowserReset();
    MenuPowerUpReset();
    ExpPageReset();
    HarmonicPageReset();
    // Sets IsRun back to true, so a thread that had not yet seen it false would carry on instead
    // of ending. It also clears USBStoragList and the buffered console length without their
    // threads' locks.
    StartupReset();
    ModWavePagesReset();
    SweepPagesReset();
    BurstPagesReset();
    ConfigLANReset();
    CounterReset();
    SystemPageReset();
    ArbFileMngReset();
    // From here on the remote-control state is reset, relying on the thread stops at the top.
    ScpiErrorReset();
    ScpiCommandsReset();
    ScpiKeyReset();
    ScpiBaseWaveReset();
    ScpiFactoryReset();
    PcLinkReset();
}
