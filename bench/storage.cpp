// Benchmark of the System page's second group (the closed Arb Manage cell
// with the internal storage's use) on the simulated board: one redraw, as
// the idle UI loop makes about every 500 ms, and one key press with its
// redraw, with the internal flash empty and holding 50,000 files (500 in
// the short mode). The use figure is walked once, when the storage changed,
// so both cases cost the same whatever the storage holds; the first redraw
// after the files appeared (the one walk) is printed apart. Prints the
// medians, the idle CPU share of two redraws a second, and the ratios with
// their targets.
#include "BenchCommon.h"
#include "BenchBoard.h"
#include "App/HMenu.h"
#include "App/Menu.h"
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/Chrome.h"
#include "App/Image.h"
#include "App/SysParamSave.h"
#include "FPGA/FpgaAccess.h"
#include "LCD/FrameBuffer.h"
#include "Utility/ArbFileMng.h"
#include "Utility/StorageMedia.h"
#include "Utility/SystemPage.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimFpga.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const int kRounds = BenchCount(200, 3);
const int kFiles = BenchCount(50000, 500);

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double Us(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// Medians of a redraw and of a knob step with its redraw.
void Measure(std::vector<double>* draw, std::vector<double>* key)
{
    for (int r = 0; r < kRounds; ++r) {
        draw->push_back(Us([] { OnDraw(&gUI); }));
        key->push_back(Us([] {
            OnKeyImmediately(KeyRepaintDelay);  // a key the page takes for nothing
            OnDraw(&gUI);
        }));
    }
}

}  // namespace

int main()
{
    const std::string root = BenchBoardUp("storage", true);
    std::filesystem::create_directories(root + INTERNAL_FLASH_DIR);
    std::snprintf(DIR_INTERNAL, sizeof DIR_INTERNAL, "%s", INTERNAL_FLASH_DIR);
    static CstHorizontalMenu page = stPT_HM_System;
    gUI.ch = CH1;
    gUI.pMenu = &gUI.ChMenus[CH1];
    gUI.pMenu->hHMenu = nullptr;
    SetHMenu(&gUI, &page);
    SetHMenusIndex(&gUI, 6);
    OnDraw(&gUI);

    std::vector<double> drawEmpty, keyEmpty, drawFull, keyFull;
    Measure(&drawEmpty, &keyEmpty);
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(root + INTERNAL_FLASH_DIR + "w" + std::to_string(i) + ".bsv") << "w";
    const unsigned walks = InternalUseWalks();
    const double first = Us([] { OnDraw(&gUI); });
    Measure(&drawFull, &keyFull);
    const bool walkedOnce = InternalUseWalks() == walks + 1;

    std::printf("%-40s %12s\n", "case", "median us");
    std::printf("%-40s %12.1f\n", "redraw, empty storage", Median(drawEmpty));
    std::printf("%-40s %12.1f\n", ("redraw, " + std::to_string(kFiles) + " files").c_str(), Median(drawFull));
    std::printf("%-40s %12.1f\n", "key and redraw, empty storage", Median(keyEmpty));
    std::printf("%-40s %12.1f\n", ("key and redraw, " + std::to_string(kFiles) + " files").c_str(), Median(keyFull));
    std::printf("%-40s %12.1f\n", "first redraw after the change (the walk)", first);
    std::printf("\n%-40s %8s %8s\n", "figure", "value", "target");
    std::printf("%-40s %7.2f%% %8s\n", "idle CPU, 2 redraws/s, files", Median(drawFull) * 2 / 1e4, "");
    std::printf("%-40s %8.2f %8s\n", "redraw: files / empty", Median(drawFull) / Median(drawEmpty), "<= 1.5");
    std::printf("%-40s %8.2f %8s\n", "key latency: files / empty", Median(keyFull) / Median(keyEmpty), "<= 1.5");
    std::printf("%-40s %8s %8s\n", "walks after the change", walkedOnce ? "1" : "not 1", "1");
    UnInitFBO();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return walkedOnce ? 0 : 1;
}
