// Test fixture: a fresh simulated board root, a manual clock and the factory
// defaults for every test.
#pragma once

#include "App/SysParam.h"
#include "platform/sim/SimBoard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/krv-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        SimSetRoot(root_);
        SimShellJournalClear();
        SimClockManual(true, 100000);
        SysParamInit(0);
    }
    void TearDown() override
    {
        SimClockManual(false);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::string HostPath(const std::string& boardPath) const { return root_ + boardPath; }

    std::string root_;
};
