// The modulation previews: the SUM, DSB-AM and OSK builders against values
// computed here from their inputs, the QAM constellations counted on the
// screen, and the BPSK and burst figures.
#include "WaveFixture.h"

#include "App/ParamAccess.h"
#include "App/Preview.h"
#include "App/WaveData.h"
#include "Burst/BurstPages.h"
#include "LCD/Layout.h"
#include "ModWave/ModPreview.h"
#include "ModWave/ModWavePages.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int N = PREVIEW_LEN;

// A carrier period of a triangle in -48 .. 48 and a modulating ramp.
void FillPreviews()
{
    DisData* B = GetDispWaveBase(CH1);
    DisData* M = GetDispWaveMod(CH1);
    for (int i = 0; i < N; ++i) {
        B[i] = static_cast<DisData>(i < 64 ? -48 + (i * 96) / 64 : 48 - ((i - 64) * 96) / 64);
        M[i] = static_cast<DisData>((i * 100) / N - 50);
    }
}

std::vector<int> Copy(const DisData* p) { return {p, p + N}; }

// Dots of one colour inside a rectangle: 4-connected pixel groups.
int CountBlobs(const CRct& r, IRGB colour)
{
    const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    std::vector<char> seen(static_cast<size_t>(w * h), 0);
    int blobs = 0;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[y0 * w + x0] || GetPixel(r.x0 + x0, r.y0 + y0) != colour)
                continue;
            ++blobs;
            std::vector<std::pair<int, int>> stack{{x0, y0}};
            seen[y0 * w + x0] = 1;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const auto& s : d) {
                    const int nx = x + s[0], ny = y + s[1];
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[ny * w + nx] ||
                        GetPixel(r.x0 + nx, r.y0 + ny) != colour)
                        continue;
                    seen[ny * w + nx] = 1;
                    stack.push_back({nx, ny});
                }
            }
        }
    return blobs;
}

void Clear() { Fill_Rect(0, 0, LCD_WIDTH, LCD_HIGH, 0); }

}  // namespace

class ModPreviewTest : public WaveFixture {
protected:
    void SetUp() override
    {
        WaveFixture::SetUp();
        SetChWorkMode(CH1, WM_Mod);
        SetChModSrc(CH1, MS_Internal);
        FillPreviews();
    }
    static void Ratio(double f, double fm)
    {
        SetChFrequency(CH1, f);
        SetChModFre(CH1, fm);
    }
};

TEST_F(ModPreviewTest, SumMixesBaseAndModulatingWave)
{
    const std::vector<int> B = Copy(GetDispWaveBase(CH1)), M = Copy(GetDispWaveMod(CH1));
    // Depth 100: only the modulating wave.
    SetChModType(CH1, MT_SUM);
    SetChModDepth(CH1, 100);
    Ratio(3000, 1000);
    GreateModSUM(CH1);
    EXPECT_EQ(Copy(GetDispWaveMixer(CH1)), M);
    for (int i = 0; i < N; ++i)
        EXPECT_EQ(GetDispWaveMod(CH1)[i], M[i] / 2) << i;

    // Depth 30 at three carrier periods per modulating period; an external
    // source always shows ten.
    for (bool external : {false, true}) {
        FillPreviews();
        SetChModSrc(CH1, external ? MS_External : MS_Internal);
        SetChModDepth(CH1, 30);
        GreateModSUM(CH1);
        const int step = external ? 10 : 3;
        for (int i = 0; i < N; ++i)
            EXPECT_EQ(GetDispWaveMixer(CH1)[i], (B[i * step % N] * 70 + M[i] * 30) / 100) << i;
    }
}

TEST_F(ModPreviewTest, DSBAMMultipliesTheCarrier)
{
    const std::vector<int> B = Copy(GetDispWaveBase(CH1)), M = Copy(GetDispWaveMod(CH1));
    SetChModType(CH1, MT_DSBAM);
    // A phase of -270 degrees starts the carrier at sample 0.
    SetChPhase(CH1, -270);
    struct Case {
        double f, fm, depth;
        int carrierStep, modStep;
    } cases[] = {
        {4000, 1000, 100, 4, 1},   // four carrier periods per modulating period
        {8000, 1000, 100, 8, 1},   // eight
        {1000, 8000, 50, 1, 8},    // eight modulating periods per carrier period
        {1e6, 1, 100, 16, 1},      // at most 16
    };
    for (const Case& c : cases) {
        FillPreviews();
        Ratio(c.f, c.fm);
        SetChModDepth(CH1, c.depth);
        GreateModDSBAM(CH1);
        for (int i = 0; i < N; ++i) {
            const int m = static_cast<int>(M[i * c.modStep % N] * c.depth / 100);
            EXPECT_EQ(GetDispWaveMixer(CH1)[i], B[i * c.carrierStep % N] * m / 50)
                << c.f << "/" << c.fm << " at " << i;
            EXPECT_EQ(GetDispWaveMod(CH1)[i], m) << c.f << "/" << c.fm << " at " << i;
        }
    }
}

TEST_F(ModPreviewTest, OSKEnvelopeAndMix)
{
    SetChModType(CH1, MT_OSK);
    struct Case {
        double osc;
        int at[6], expect[6];
    } cases[] = {
        // 0.25 ms of a 1 kHz rate is 32 columns: ramps over 16 .. 48 and 80 .. 112.
        {0.25e-3, {16, 32, 48, 64, 96, 112}, {0, 25, 50, 50, 25, 0}},
        // Below one column: a step.
        {1e-9, {32, 33, 64, 95, 96, 127}, {0, 50, 50, 50, 0, 0}},
        // Above 64 columns: a 64-column ramp.
        {1, {0, 32, 64, 96, 127, 1}, {0, 25, 50, 25, 1, 0}},
    };
    SetChModFre(CH1, 1000);
    for (const Case& c : cases) {
        SetChModOscTime(CH1, c.osc);
        GreateModSrcOSK(CH1);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(GetDispWaveMod(CH1)[c.at[k]], c.expect[k]) << c.osc << " at " << c.at[k];
    }
    // The mix: the carrier, five periods per modulating period, under the
    // envelope scaled to its peak.
    SetChModOscTime(CH1, 0.25e-3);
    SetChFrequency(CH1, 5000);
    const std::vector<int> B = Copy(GetDispWaveBase(CH1));
    GreateModSrcOSK(CH1);
    GreateModOSK(CH1);
    const DisData* M = GetDispWaveMod(CH1);
    for (int i = 0; i < N; ++i)
        EXPECT_EQ(GetDispWaveMixer(CH1)[i], B[i * 5 % N] * M[i] / 50) << i;
}

TEST_F(ModPreviewTest, QAMConstellations)
{
    SetChModType(CH1, MT_QAM);
    const CRct sq = QAMSquare();
    EXPECT_EQ(sq.x1 - sq.x0, sq.y1 - sq.y0);
    const CRct wave = *GetRctWave();
    EXPECT_EQ(sq.x0, wave.x0 + 10);
    EXPECT_EQ(sq.x1, wave.x1 - 10);
    const int dots[] = {4, 8, 16, 32, 64, 128, 256};
    for (int map = 0; map < 7; ++map) {
        Clear();
        SetChQAMMap(CH1, static_cast<uint8_t>(map));
        OnDrawWaveQAM(&gUI, CH1);
        EXPECT_EQ(CountBlobs(sq, GetBaseWaveColor(CH1)), dots[map]) << map;
        // The white axes cross at the centre.
        EXPECT_EQ(GetPixel((sq.x0 + sq.x1) / 2, (sq.y0 + sq.y1) / 2), 0xF8F8F8u) << map;
    }
    // The cut corners of 32QAM: a 6 x 6 grid without its four corner dots.
    Clear();
    EXPECT_EQ(DrawQAM(CH1, &sq, GetBaseWaveColor(CH1), 3, 6, 8, 1), 32);
    EXPECT_EQ(DrawQAM(CH1, &sq, GetBaseWaveColor(CH1), 2, 12, 12, 2), 128);
}

TEST_F(ModPreviewTest, BPSKDataTrace)
{
    Clear();
    Ratio(8000, 1000);
    OnDrawWaveBPSK(&gUI, CH1);
    int x, y;
    GetPlotArea(&x, &y);
    const IRGB c = GetBaseWaveColor(CH1);
    EXPECT_EQ(GetPixel(x + 10, y - 50), c);
    EXPECT_EQ(GetPixel(x + 100, y + 50), c);
    EXPECT_EQ(GetPixel(x + 100, y - 50), 0u);
    EXPECT_EQ(GetPixel(x + 64, y + 20), c);  // the symbol edge
    // QPSK: high, low, high, low.
    Clear();
    OnDrawWaveQPSK(&gUI, CH1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(GetPixel(x + 32 * k + 16, k % 2 ? y + 50 : y - 50), c) << k;
}

TEST_F(ModPreviewTest, BurstFigures)
{
    int x, y;
    GetPlotArea(&x, &y);
    const IRGB c = GetBaseWaveColor(CH1);
    // N-cycle: a dotted baseline between the bursts, solid after the second.
    Clear();
    OnDrawWaveBstNCycle(&gUI, CH1);
    EXPECT_EQ(GetPixel(x + 33, y), c);
    EXPECT_EQ(GetPixel(x + 34, y), 0u);
    EXPECT_EQ(GetPixel(x + 100, y), c);
    EXPECT_EQ(GetPixel(x + 101, y), c);
    // Column c shows sample 8c + 8 of the carrier.
    EXPECT_EQ(GetPixel(x + 10, y - GetDispWaveBase(CH1)[88]), c);
    // Gated: the carrier only in the middle.
    Clear();
    OnDrawWaveBstGated(&gUI, CH1);
    EXPECT_EQ(GetPixel(x + 1, y), c);
    EXPECT_EQ(GetPixel(x + 2, y), 0u);
    EXPECT_EQ(GetPixel(x + 50, y - GetDispWaveBase(CH1)[(8 * 50 + 8) % N]), c);
}

// A settings image taken from outside may hold any double: the builders and
// figures stay inside their samples and the screen (the sanitizer build
// reports any conversion out of range).
TEST_F(ModPreviewTest, OutsideValuesStayInRange)
{
    const double odd[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, 7.5e9};
    for (double v : odd) {
        FillPreviews();
        pCHData[CH1]->Phase = v;
        pCHData[CH1]->Phase2 = v;
        pCHData[CH1]->ModDepth = v;
        pCHData[CH1]->ModOscTime = v;
        GreateModDSBAM(CH1);
        GreateModSUM(CH1);
        GreateModSrcOSK(CH1);
        GreateModOSK(CH1);
        OnDrawWaveBPSK(&gUI, CH1);
        for (int i = 0; i < N; ++i)
            EXPECT_LE(std::abs(GetDispWaveMod(CH1)[i]), 127) << v;
    }
    // A depth far out of range saturates the mixed preview.
    FillPreviews();
    pCHData[CH1]->Phase = -270;
    pCHData[CH1]->ModDepth = 1e300;
    Ratio(4000, 1000);
    GreateModDSBAM(CH1);
    EXPECT_EQ(GetDispWaveMod(CH1)[0], -128);
}
