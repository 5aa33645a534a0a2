// A page's waveform preview is its own channel's: after a walk through every
// Utility page, with the other channel on an arbitrary, harmonic or
// expression wave, the page returned to (by Menu or by its channel key)
// draws what the same page draws when entered afresh.
#include "PanelKeysFixture.h"

#include "App/Chrome.h"
#include "App/KeyDispatch.h"
#include "App/Image.h"
#include "App/ParamAccess.h"
#include "App/WaveData.h"
#include "BaseWave/ArbFile.h"
#include "BaseWave/BaseWavePages.h"
#include "LCD/FrameBuffer.h"
#include "LCD/Layout.h"

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum Return { ByMenu, ByChannelKey };
enum Start { FromReturned, FromOther };

struct Walk {
    uint8_t otherWave;  // BASE_Arb, BASE_Harmonic or BASE_Exp
    CH_ID returned;     // the channel whose page the walk ends on
    Start start;
    Return back;
};

void PrintTo(const Walk& w, std::ostream* os)
{
    *os << "CH" << (w.returned == CH1 ? 1 : 2) << ", other wave " << static_cast<int>(w.otherWave);
}

uint32_t ChKey(CH_ID ch) { return ch == CH1 ? KeyCH1 : KeyCH2; }

// The wave area's pixels as drawn now.
std::vector<IRGB> WaveArea()
{
    const CRct r = *GetRctWave();
    std::vector<IRGB> out;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            out.push_back(FrameBuffer.pDraw[y][x]);
    return out;
}

std::vector<DisData> Preview(CH_ID ch)
{
    const DisData* p = GetDispWaveBase(ch);
    return std::vector<DisData>(p, p + WAVE_DISP_LEN);
}

}  // namespace

class PagePreviewTest : public PanelKeysFixture, public ::testing::WithParamInterface<Walk> {
protected:
    void SetUp() override
    {
        PanelKeysFixture::SetUp();
        FrameBuffer.pDraw = IRGB_MEM_POOL_DRAW;
        FrameBuffer.pDisp = IRGB_MEM_POOL_DISP;
        InitResource();
    }
    // Shows ch's main menu with the base wave at position pos of its Type
    // list (VF1 pages the list by six).
    static void ChooseWave(CH_ID ch, int pos)
    {
        Press(ChKey(ch));
        Press(KeyMenu);
        Press(KeyVF1);
        for (int i = 0; i < 3 && gUI.HPage / 6 != pos / 6; ++i)
            Press(KeyVF1);
        Press(KeyF1 + static_cast<uint32_t>(pos % 6));
    }
    static int TypePosition(uint8_t wave)
    {
        switch (wave) {
        case BASE_Arb: return 4;
        case BASE_Harmonic: return 6;
        case BASE_Exp: return 7;
        default: return 0;
        }
    }
    // |sin| humps, installed as a loaded file's table is.
    static void InstallAbsSine(CH_ID ch)
    {
        std::vector<DACDATA> t(WAVE_BASE_LEN);
        for (int i = 0; i < WAVE_BASE_LEN; ++i)
            t[i] = static_cast<DACDATA>(std::lround(32760 * std::fabs(std::sin(2 * M_PI * i / WAVE_BASE_LEN)) - 16380));
        UpdateArbWaveBuff(ch, 0, WAVE_BASE_LEN, t.data(), WAVE_BASE_LEN);
    }
    static void Draw()
    {
        OnDraw(&gUI);
    }
};

TEST_P(PagePreviewTest, TheShownChannelsPreviewAfterEveryUtilityPage)
{
    const Walk& w = GetParam();
    const CH_ID other = w.returned == CH1 ? CH2 : CH1;
    if (w.otherWave == BASE_Arb)
        InstallAbsSine(other);
    ChooseWave(other, TypePosition(w.otherWave));
    ASSERT_EQ(GetChBaseWave(other), w.otherWave);
    Draw();
    const std::vector<IRGB> otherPicture = WaveArea();
    const std::vector<DisData> otherPreview = Preview(other);

    if (w.start == FromReturned)
        Press(ChKey(w.returned));
    // Every Utility page: the first four, CH1 Setting's second page, the
    // last two, and the setting page of the channel returned to last (a
    // setting page makes its channel the one Menu returns to).
    const uint32_t setting = w.returned == CH1 ? KeyVF1 : KeyVF2;
    const uint32_t walk[] = {KeyUtility, KeyVF1, KeyVF1, KeyVF2,     KeyVF3, KeyVF4,
                             KeyUtility, KeyVF1, KeyVF2, KeyUtility, setting};
    for (uint32_t k : walk) {
        Press(k);
        Draw();
    }
    Press(w.back == ByMenu ? static_cast<uint32_t>(KeyMenu) : ChKey(w.returned));
    ASSERT_EQ(gUI.pMenu->ID, static_cast<uint32_t>(w.returned));
    ASSERT_EQ(gUI.pMenu->hHMenu, &stPT_HM_Sine);
    Draw();
    const std::vector<IRGB> shown = WaveArea();
    const std::vector<DisData> shownPreview = Preview(w.returned);

    // The same page entered afresh: another wave, then the sine again.
    ChooseWave(w.returned, 1);
    ChooseWave(w.returned, 0);
    ASSERT_EQ(gUI.pMenu->hHMenu, &stPT_HM_Sine);
    Draw();
    EXPECT_EQ(shownPreview, Preview(w.returned));
    EXPECT_TRUE(shown == WaveArea()) << "the page returned to draws the picture of a fresh entry";
    EXPECT_FALSE(shown == otherPicture) << "the other channel's picture";
    EXPECT_EQ(Preview(other), otherPreview) << "the other channel keeps its own preview";
}

static std::vector<Walk> Walks()
{
    std::vector<Walk> out;
    for (uint8_t wave : {BASE_Arb, BASE_Harmonic, BASE_Exp})
        for (CH_ID ch : {CH1, CH2})
            for (Start s : {FromReturned, FromOther})
                for (Return b : {ByMenu, ByChannelKey})
                    out.push_back({wave, ch, s, b});
    return out;
}

static std::string WalkName(const ::testing::TestParamInfo<Walk>& i)
{
    const Walk& w = i.param;
    const char* wave = w.otherWave == BASE_Arb ? "Arb" : w.otherWave == BASE_Harmonic ? "Harmonic" : "Exp";
    return std::string(w.returned == CH1 ? "CH1" : "CH2") + "_other_" + wave +
           (w.start == FromReturned ? "_fromOwnPage" : "_fromOtherPage") +
           (w.back == ByMenu ? "_backByMenu" : "_backByChannelKey");
}

INSTANTIATE_TEST_SUITE_P(Walks, PagePreviewTest, ::testing::ValuesIn(Walks()), WalkName);
