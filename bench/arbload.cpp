// Benchmark: loading a 16 Mi-point arbitrary wave into the simulated DDR
// memory, as CSV text and as a plain ".bsv", against numpy.loadtxt parsing
// the same CSV (Debian's /usr/bin/python3 with python3-numpy; one CSV load
// and one loadtxt in turn, so that both run under the same load) and against
// a plain copy of the ".bsv" bytes, all in the same run. The inputs are made
// in a temporary folder and removed at the end. Prints points per second and
// the ratios with their targets (CSV at least 8 x numpy, ".bsv" within 1.5 x
// of the copy). KRV_ARBLOAD_POINTS sets another point count; the short mode
// runs one count of each scaling path (below and above 1 Mi points).
//
// Both loads must leave the same number of points in the DDR memory, and a
// wave it holds point for point within one step of each other: above 1 Mi
// points the CSV reader scales each value from the header's range itself
// and the block engine scales the ".bsv" samples from the same range, two
// roundings of one line that differ by one step in some samples; below,
// both scale by the wave's own extremes.
#include "BenchCommon.h"
#include "BaseWave/ArbFile.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/FpgaRegMap.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimFpga.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

static const int kReps = BenchCount(3, 1);
static const int kDefaultPoints = 16777216;
// The short mode's counts: scaled by the wave's extremes, and from the
// header's range (the path of waves of more than 1 Mi points).
static const int kShortPoints[] = {1 << 17, 1 << 21};

static double Seconds(const std::function<void()>& run)
{
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

static double Best(const std::function<void()>& run)
{
    double best = 1e300;
    for (int r = 0; r < kReps; ++r)
        best = std::min(best, Seconds(run));
    return best;
}

static void CopyFile(const std::string& from, const std::string& to)
{
    static std::vector<char> buf(2 << 20);
    FILE* in = std::fopen(from.c_str(), "rb");
    FILE* out = std::fopen(to.c_str(), "wb");
    size_t n;
    while (in && out && (n = std::fread(buf.data(), 1, buf.size(), in)) > 0)
        std::fwrite(buf.data(), 1, n, out);
    if (in)
        std::fclose(in);
    if (out)
        std::fclose(out);
}

// The best time of one numpy.loadtxt of the data lines (the header skipped),
// timed inside python; -1 when it did not run.
static double NumpyOnce(const std::string& csv, long* points)
{
    const std::string cmd = "/usr/bin/python3 -c 'import sys, time, numpy\n"
                            "t = time.perf_counter(); a = numpy.loadtxt(sys.argv[1], skiprows=4)\n"
                            "print(time.perf_counter() - t, len(a))' '" + csv + "' 2>&1";
    double t = -1;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char out[512] = {};
        if (!std::fgets(out, sizeof out, p) || std::sscanf(out, "%lf %ld", &t, points) != 2) {
            std::printf("numpy.loadtxt did not run: %s", out);
            t = -1;
        }
        pclose(p);
    }
    return t;
}

// Loads n points both ways and prints the figures; false on a failure.
static bool Run(const std::string& root, int n)
{
    // The inputs: a slow sine of n points, as text and as 16-bit samples.
    const std::string head = "[HEAD]:4\r\nMAX:32767\r\nMIN:-32768\r\n[DATA]:" + std::to_string(n) + "\r\n";
    const std::string csv = root + "/root/home/wave.csv", bsv = root + "/root/home/wave.bsv";
    {
        std::ofstream c(csv, std::ios::binary), b(bsv, std::ios::binary);
        c << head;
        b << head;
        std::string text;
        std::vector<int16_t> samples;
        char line[16];
        for (int i = 0; i < n; ++i) {
            const int16_t v = static_cast<int16_t>(std::lround(32000 * std::sin(i * 1e-5)));
            text.append(line, static_cast<size_t>(std::snprintf(line, sizeof line, "%d\n", v)));
            samples.push_back(v);
            if (samples.size() == (1u << 20) || i == n - 1) {
                c << text;
                b.write(reinterpret_cast<const char*>(samples.data()),
                        static_cast<std::streamsize>(samples.size() * 2));
                text.clear();
                samples.clear();
            }
        }
    }

    bool ok = true;
    double tCsv = 1e300, tNumpy = 1e300;
    long numpyPoints = 0;
    for (int r = 0; r < kReps; ++r) {
        tCsv = std::min(tCsv, Seconds([&] { ok = ok && LoadArbFile(CH1, "/home/wave.csv", 0) == OptOK; }));
        const double t = tNumpy > 0 ? NumpyOnce(csv, &numpyPoints) : -1;
        tNumpy = t > 0 ? std::min(tNumpy, t) : -1;
    }
    const uint8_t ddr = static_cast<uint8_t>(eFWR_DDR + CH1);
    const std::vector<int16_t> fromCsv = SimFpgaWaveMem(ddr);
    const uint32_t csvLoaded = SimFpgaWaveMemLoaded(ddr);
    const double tBsv = Best([&] { ok = ok && LoadArbFile(CH1, "/home/wave.bsv", 0) == OptOK; });
    const double tCopy = Best([&] { CopyFile(bsv, root + "/copy.bsv"); });
    std::error_code ec;
    std::filesystem::remove(csv, ec);
    std::filesystem::remove(bsv, ec);
    std::filesystem::remove(root + "/copy.bsv", ec);
    if (!ok) {
        std::printf("a load of %d points failed\n", n);
        return false;
    }
    // A count the memory holds whole (a power of two) is kept point for
    // point; others are resampled.
    const std::vector<int16_t> fromBsv = SimFpgaWaveMem(ddr);
    if (SimFpgaWaveMemLoaded(ddr) != csvLoaded) {
        std::printf("%d points: the CSV and the .bsv load left different point counts\n", n);
        return false;
    }
    if (csvLoaded == static_cast<uint32_t>(n)) {
        int worst = 0;
        for (size_t i = 0; i < static_cast<size_t>(n) && i < fromCsv.size() && i < fromBsv.size(); ++i)
            worst = std::max(worst, std::abs(fromCsv[i] - fromBsv[i]));
        if (fromCsv.size() != fromBsv.size() || worst > 1) {
            std::printf("%d points: the CSV and the .bsv load differ by %d steps\n", n, worst);
            return false;
        }
    }

    std::printf("%d points into the simulated DDR memory (best of %d runs each)\n", n, kReps);
    std::printf("%-22s %10s %14s\n", "", "s", "points/s");
    std::printf("%-22s %10.3f %14.0f\n", "CSV load", tCsv, n / tCsv);
    if (tNumpy > 0)
        std::printf("%-22s %10.3f %14.0f\n", "numpy.loadtxt", tNumpy, numpyPoints / tNumpy);
    std::printf("%-22s %10.3f %14.0f\n", ".bsv load", tBsv, n / tBsv);
    std::printf("%-22s %10.3f %14.0f\n", "file copy of .bsv", tCopy, n / tCopy);
    if (tNumpy > 0)
        std::printf("CSV vs numpy.loadtxt: %.1f x faster (target at least 8)\n", tNumpy / tCsv);
    else
        std::printf("CSV vs numpy.loadtxt: n/a (python3-numpy missing)\n");
    std::printf(".bsv load vs file copy: %.2f x the copy's time (target at most 1.5)\n", tBsv / tCopy);
    return true;
}

int main()
{
    const char* env = std::getenv("KRV_ARBLOAD_POINTS");
    std::vector<int> counts;
    if (env)
        counts.push_back(std::max(9, std::atoi(env)));
    else if (BenchShort())
        counts.assign(std::begin(kShortPoints), std::end(kShortPoints));
    else
        counts.push_back(kDefaultPoints);
    char tmpl[] = "/tmp/krv-arbload-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    if (!SimSetRoot(root + "/root"))
        return 1;
    initregstr();
    InitFpga();
    bool ok = true;
    for (int n : counts)
        ok = ok && Run(root, n);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return ok ? 0 : 1;
}
