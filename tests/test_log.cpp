// The console log switch: the level KRV_LOG chooses, and what the firmware
// prints at each level (informational lines hidden, errors still shown).
#include "FPGA/FpgaAccess.h"
#include "ScopedLogLevel.h"
#include "ScpiFixture.h"
#include "StdoutCapture.h"
#include "platform/Log.h"
#include "platform/sim/SimFpga.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// KRV_LOG for one scope; the earlier value, or its absence, comes back.
class ScopedKrvLog {
public:
    explicit ScopedKrvLog(const char* value)
    {
        if (const char* old = std::getenv("KRV_LOG"))
            saved_ = old;
        if (value)
            setenv("KRV_LOG", value, 1);
        else
            unsetenv("KRV_LOG");
    }
    ~ScopedKrvLog()
    {
        if (saved_)
            setenv("KRV_LOG", saved_->c_str(), 1);
        else
            unsetenv("KRV_LOG");
    }

private:
    std::optional<std::string> saved_;
};

class LogFpgaTest : public SimFixture {};
class LogScpiTest : public ScpiFixture {};

}  // namespace

TEST(LogLevelTest, KrvLogChoosesTheLevelAndReportsAnUnknownOne)
{
    ScopedLogLevel keep(LogGetLevel());
    const LogLevel W = LogLevel::Warn, I = LogLevel::Info;
    const struct {
        const char* value;
        LogLevel fallback, want;
        bool reported;
    } cases[] = {
        {nullptr, W, W, false}, {nullptr, I, I, false}, {"", W, W, false},
        {"info", W, I, false},  {"warn", I, W, false},
        {"INFO", W, W, true},   {"error", I, I, true},  {"info ", W, W, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedKrvLog env(c.value);
        LogSetLevel(c.fallback == W ? I : W);  // the call sets the level, whatever it was
        testing::internal::CaptureStderr();
        LogLevelFromEnv(c.fallback);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(LogGetLevel(), c.want);
        EXPECT_EQ(LogInfoOn(), c.want == I);
        if (c.reported)
            EXPECT_NE(err.find(std::string("KRV_LOG=") + c.value + " "), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
    }
}

// A failed bitstream load: its progress lines are informational, its
// failure is not.
TEST_F(LogFpgaTest, WarnHidesProgressButNotTheFailure)
{
    for (LogLevel level : {LogLevel::Warn, LogLevel::Info}) {
        SCOPED_TRACE(level == LogLevel::Info ? "info" : "warn");
        SimFpgaReset();
        SimFpgaSetCfgWriteResult(-1);
        ScopedLogLevel shown(level);
        StdoutCapture captured;
        testing::internal::CaptureStderr();
        EXPECT_EQ(ConfigFpga(1, "/home/DateFiles/krv5000X.bit"), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = captured.Take();
        EXPECT_NE(out.find("Fail.\n"), std::string::npos) << out;
        EXPECT_NE(err.find("write: "), std::string::npos) << err;
        EXPECT_EQ(out.find("file size ") != std::string::npos, level == LogLevel::Info) << out;
        EXPECT_EQ(out.find("read size ") != std::string::npos, level == LogLevel::Info) << out;
    }
}

// The communication code's prefixed lines: [scpi-INFO] follows the level,
// [scpi-ERRO] always prints; the replies are the same at both levels.
TEST_F(LogScpiTest, InfoLinesFollowTheLevelErrorLinesAlwaysPrint)
{
    std::string reply[2];
    for (LogLevel level : {LogLevel::Warn, LogLevel::Info}) {
        SCOPED_TRACE(level == LogLevel::Info ? "info" : "warn");
        const bool info = level == LogLevel::Info;
        ScopedLogLevel shown(level);
        StdoutCapture captured;
        reply[info] = Scpi("*IDN?\n");
        Scpi("CHANnel1:OUTPut\n");
        const std::string out = captured.Take();
        EXPECT_EQ(out.find("[scpi-INFO] f:SCPI_IdnQ,") != std::string::npos, info) << out;
        EXPECT_EQ(out.find("handle *IDN?\r\n") != std::string::npos, info) << out;
        EXPECT_NE(out.find("[scpi-ERRO] f:SCPI_SetChOutput,"), std::string::npos) << out;
    }
    EXPECT_NE(reply[0], "");
    EXPECT_EQ(reply[0], reply[1]);
}
