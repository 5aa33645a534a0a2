// The console log: the level and modules KRV_LOG chooses, what prints at
// each level, and what the firmware prints (informational lines hidden,
// errors still shown).
#include "Communication/SCPI/ScpiAdapter.h"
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

// The run's log setting comes back after a test changed it: the level, and
// the module restriction the environment chose.
class KeepLogSetting {
public:
    KeepLogSetting() : level_(LogGetLevel()) {}
    ~KeepLogSetting()
    {
        LogLevelFromEnv(level_);
        LogSetLevel(level_);
    }

private:
    LogLevel level_;
};

class LogFpgaTest : public SimFixture {};
class LogScpiTest : public ScpiFixture {};

}  // namespace

TEST(LogLevelTest, KrvLogChoosesTheLevelAndReportsAnUnknownOne)
{
    KeepLogSetting keep;
    const LogLevel W = LogLevel::Warn, I = LogLevel::Info, D = LogLevel::Debug;
    const struct {
        const char* value;
        LogLevel fallback, want;
        bool reported;
        bool scpiInfo, fpgaInfo;  // whose informational lines print
    } cases[] = {
        {nullptr, W, W, false, false, false},
        {nullptr, I, I, false, true, true},
        {"", W, W, false, false, false},
        {"info", W, I, false, true, true},
        {"warn", I, W, false, false, false},
        {"debug", W, D, false, true, true},
        {"debug:scpi,usbtmc", W, D, false, true, false},
        {"info:fpga", W, I, false, false, true},
        {"INFO", W, W, true, false, false},
        {"error", I, I, true, true, true},
        {"info ", W, W, true, false, false},
        {"debug:", I, I, true, true, true},
        {"debug:scpi,", I, I, true, true, true},
        {"debug:scpi,nosuch", W, W, true, false, false},
        {"debug:SCPI", W, W, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedKrvLog env(c.value);
        LogSetLevel(c.fallback == W ? D : W);  // the call sets the level, whatever it was
        testing::internal::CaptureStderr();
        LogLevelFromEnv(c.fallback);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(LogGetLevel(), c.want);
        EXPECT_EQ(LogOn(LogLevel::Info, kLogScpi), c.scpiInfo);
        EXPECT_EQ(LogOn(LogLevel::Info, kLogFpga), c.fpgaInfo);
        EXPECT_EQ(LogOn(LogLevel::Debug, kLogScpi), c.scpiInfo && c.want == D);
        // A restriction never hides an error or a warning.
        EXPECT_TRUE(LogOn(LogLevel::Error, kLogFpga));
        EXPECT_TRUE(LogOn(LogLevel::Warn, kLogFpga));
        if (c.reported)
            EXPECT_NE(err.find(std::string("KRV_LOG=") + c.value + " "), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
    }
}

// Each level setting against each line's level: what prints, on the stream
// it was written to, is the text exactly as given (no prefix, its own line
// ends).
TEST(LogLevelTest, EachSettingPrintsTheLevelsAtOrAboveItUnchanged)
{
    const LogLevel lines[] = {LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug};
    const struct {
        LogLevel setting;
        bool shown[4];  // Error, Warn, Info, Debug
    } cases[] = {
        {LogLevel::Error, {true, true, false, false}},  // as Warn: warnings always print
        {LogLevel::Warn, {true, true, false, false}},
        {LogLevel::Info, {true, true, true, false}},
        {LogLevel::Debug, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        ScopedLogLevel level(c.setting);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "setting " << static_cast<int>(c.setting) << ", line " << i);
            const std::string want = c.shown[i] ? "[x-ERRO] 100% 7,\r\n\n\r" : "";
            StdoutCapture out;
            testing::internal::CaptureStderr();
            LogWrite(stdout, lines[i], kLogFpga, "[x-ERRO] 100%% %d,%s\r\n\n\r", 7, "");
            LogWrite(stderr, lines[i], kLogSim, "**%s\r\n", "Reset");
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(out.Take(), want);
            EXPECT_EQ(err, c.shown[i] ? "**Reset\r\n" : "");
            EXPECT_EQ(LogOn(lines[i], kLogFpga), c.shown[i]);
        }
    }
}

// The communication code's wrappers keep their prefix, function and line.
TEST(LogLevelTest, CommunicationPrefixesNameTheFunctionAndLine)
{
    ScopedLogLevel shown(LogLevel::Info);
    StdoutCapture out;
    const int line = __LINE__ + 1;
    SCPI_INFO("a %d\r\n", 1); SCPI_ERRO("b\r\n"); USBTMC_INFO("c\r\n"); USBTMC_ERRO("d %s\n\r", "e");
    const std::string at = "f:TestBody,l:" + std::to_string(line) + ",";
    EXPECT_EQ(out.Take(), "[scpi-INFO] " + at + "a 1\r\n[scpi-ERRO] " + at + "b\r\n[usbtmc-INFO] " + at +
                              "c\r\n[usbtmc-ERRO] " + at + "d e\n\r");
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
