// Test fixture of the arbitrary-waveform files: the FPGA fixture plus
// writers of ".bsv" and ".csv" files on the board and independent
// references of the scaling and resampling the loaders apply.
#pragma once

#include "App/WaveData.h"
#include "FPGA/FpgaRegMap.h"
#include "FpgaFixture.h"
#include "platform/BoardFs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class ArbFixture : public FpgaFixture {
protected:
    static std::string Header(int n, const std::string& extra = "")
    {
        return "[HEAD]:4\r\nVPP:2.0\r\n" + extra + "[DATA]:" + std::to_string(n) + "\r\n";
    }
    // Writes the bytes to a board path (its folders made).
    void Put(const std::string& boardPath, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(HostPath(boardPath)).parent_path());
        FILE* f = std::fopen(HostPath(boardPath).c_str(), "wb");
        ASSERT_NE(f, nullptr) << boardPath;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    static std::string Plain(const std::vector<int16_t>& s)
    {
        std::string out(s.size() * 2, '\0');
        for (size_t i = 0; i < s.size(); ++i) {
            out[2 * i] = static_cast<char>(s[i] & 0xFF);
            out[2 * i + 1] = static_cast<char>((s[i] >> 8) & 0xFF);
        }
        return out;
    }
    static std::string Csv(const std::vector<int16_t>& s)
    {
        std::string out;
        for (int16_t v : s)
            out += std::to_string(v) + "\r\n";
        return out;
    }
    // A smooth test wave of n points over [-amp, amp].
    static std::vector<int16_t> Wave(int n, int amp = 30000)
    {
        std::vector<int16_t> s(n);
        for (int i = 0; i < n; ++i)
            s[i] = static_cast<int16_t>(std::lround(amp * std::sin(6.283185307179586 * 3 * i / n) *
                                                    (0.5 + 0.5 * i / n)));
        return s;
    }
    // Scaled onto -16380..16380 by the extremes of the data.
    static std::vector<double> Scale(const std::vector<int16_t>& s)
    {
        const double lo = *std::min_element(s.begin(), s.end());
        const double hi = *std::max_element(s.begin(), s.end());
        std::vector<double> out(s.size());
        for (size_t i = 0; i < s.size(); ++i)
            out[i] = hi == lo ? 0 : (s[i] - (lo + hi) / 2) * 32760.0 / (hi - lo);
        return out;
    }
    // numpy.interp of the wave at x = i * (n - 1) / (len - 1).
    static std::vector<double> Interp(const std::vector<double>& s, int len)
    {
        std::vector<double> out(len);
        const double n = static_cast<double>(s.size());
        for (int i = 0; i < len; ++i) {
            const double x = i * (n - 1) / (len - 1);
            const size_t k = std::min(static_cast<size_t>(x), s.size() - 1);
            const size_t k1 = std::min(k + 1, s.size() - 1);
            out[i] = s[k] + (s[k1] - s[k]) * (x - static_cast<double>(k));
        }
        return out;
    }
    static double MaxDiff(const std::vector<int16_t>& got, const std::vector<double>& want)
    {
        if (got.size() != want.size())
            return 1e9;
        double d = 0;
        for (size_t i = 0; i < got.size(); ++i)
            d = std::max(d, std::fabs(got[i] - want[i]));
        return d;
    }
    static std::vector<int16_t> Mem(int code, CH_ID ch) { return SimFpgaWaveMem(static_cast<uint8_t>(code + ch)); }
    static std::vector<int16_t> ArbTable(CH_ID ch, int IsMod)
    {
        const DACDATA* t = GetWaveArb(ch, IsMod);
        return std::vector<int16_t>(t, t + GetWaveLen(IsMod));
    }
};
