// Benchmark of the UI loop's work on the simulated board: one full OnDraw of
// the CH1 sine page, of the Utility menu and of a page with a tip, each
// against copying one frame to the framebuffer; and the apply step after a
// frequency change against the apply step after a wave change. The cases
// are timed in turns so that they see the same load; the median of each is
// printed with the ratios and their targets (OnDraw within 10 frame copies,
// a frequency change's apply step within 1/5 of a wave change's).
#include "BenchCommon.h"
#include "BenchBoard.h"
#include "App/Chrome.h"
#include "App/Image.h"
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/SysParamSave.h"
#include "FPGA/FpgaAccess.h"
#include "LCD/FrameBuffer.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimFpga.h"
#include "tests/FixturePages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

const int kRounds = BenchCount(300, 3);

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Case {
    const char* name;
    std::function<void()> prepare;  // untimed
    std::function<void()> run;      // timed
    std::vector<double> us;
};

void ShowSine()
{
    gUI.ch = CH1;
    gUI.pMenu = &gUI.ChMenus[CH1];
    SetTip(TI_NULL);
}

void ShowUtility()
{
    ShowSine();
    OnKeyImmediately(KeyUtility);
}

}  // namespace

int main()
{
    const std::string root = BenchBoardUp("ui", true);
    fixpages::InstallFixturePages();
    SetChOnOff(CH2, 1);
    OnKeyImmediately(KeyRepaintAll);

    int freqFlip = 0, waveFlip = 0;
    std::vector<Case> cases = {
        {"frame copy", [] {}, [] { WriteFBOFullScreen(FrameBuffer.pDisp); }, {}},
        {"OnDraw sine page", ShowSine, [] { OnDraw(&gUI); }, {}},
        {"OnDraw Utility menu", ShowUtility, [] { OnDraw(&gUI); }, {}},
        {"OnDraw page with tip", [] { ShowSine(); SetTip(TI_Err_OutOfRange); }, [] { OnDraw(&gUI); }, {}},
        {"apply, frequency change",
         [&] {
             ShowSine();
             SetChBaseWave(CH1, BASE_Sine);  // a sine, applied untimed
             OnKeyImmediately(KeyRepaintAll);
             SetChFrequency(CH1, ++freqFlip % 2 ? 1000 : 1250);
         },
         [] { OnKeyImmediately(KeyRepaintAll); }, {}},
        {"apply, wave change",
         [&] { ShowSine(); SetChBaseWave(CH1, ++waveFlip % 2 ? BASE_Square : BASE_Ramp); },
         [] { OnKeyImmediately(KeyRepaintAll); }, {}},
    };
    for (int round = 0; round < kRounds; ++round) {
        for (Case& c : cases) {
            c.prepare();
            const auto t0 = std::chrono::steady_clock::now();
            c.run();
            const auto t1 = std::chrono::steady_clock::now();
            c.us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        SimFpgaJournalClear();
    }
    std::printf("%-26s %12s\n", "case", "median us");
    for (const Case& c : cases)
        std::printf("%-26s %12.1f\n", c.name, Median(c.us));
    const double frame = Median(cases[0].us);
    std::printf("\n%-42s %8s %8s\n", "ratio", "value", "target");
    for (int i = 1; i <= 3; ++i)
        std::printf("%-42s %8.2f %8s\n", (std::string(cases[i].name) + " / frame copy").c_str(),
                    Median(cases[i].us) / frame, "<= 10");
    std::printf("%-42s %8.3f %8s\n", "apply: frequency change / wave change",
                Median(cases[4].us) / Median(cases[5].us), "<= 0.2");
    UnInitFBO();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
