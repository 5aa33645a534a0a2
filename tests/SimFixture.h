// Test fixture: a freshly powered board for every test. A new simulated board
// root, the simulated FPGA at power-up, no hooks of an earlier test, a manual
// clock, every firmware module at its power-up state and the factory defaults.
#pragma once

#include <fstream>

#include "App/SysParam.h"
#include "platform/PowerUp.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimFpga.h"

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
        SimFpgaReset();
        SimShellJournalClear();
        SimClockSetHook(nullptr);
        SimOnPowerCut(nullptr);
        SimGadgetSetTimeouts(0, 0);
        SimGadgetSetHostWaitHook(nullptr);
        SimClockManual(true, 100000);
        BoardPowerUpReset();
        SysParamInit(0);
    }
    void TearDown() override
    {
        // Hooks may hold the test's locals; descriptors point into the root.
        SimClockSetHook(nullptr);
        SimOnPowerCut(nullptr);
        BoardPowerUpReset();
        SimGadgetSetTimeouts(0, 0);
        SimGadgetSetHostWaitHook(nullptr);
        SimClockManual(false);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::string HostPath(const std::string& boardPath) const { return root_ + boardPath; }
    // The board's mount table lists a disk at dir (its folder standing for
    // the mounted disk).
    void MarkMounted(const std::string& dir) const
    {
        std::ofstream(HostPath("/proc/mounts"), std::ios::app) << "/dev/sdx1 " << dir << " vfat rw 0 0\n";
    }
    // The disk MarkMounted listed at dir pulled, as the board's unmount
    // leaves it: the disk's files go with it (to pulled, a host path), a
    // bare folder stays at dir and the mount table loses its line.
    void PullDisk(const std::string& dir, const std::string& pulled) const
    {
        std::filesystem::create_directories(std::filesystem::path(pulled).parent_path());
        std::filesystem::rename(HostPath(dir), pulled);
        std::filesystem::create_directories(HostPath(dir));
        std::ifstream in(HostPath("/proc/mounts"));
        std::string line, kept;
        while (std::getline(in, line))
            if (line.find(" " + dir + " ") == std::string::npos)
                kept += line + "\n";
        in.close();
        std::ofstream(HostPath("/proc/mounts"), std::ios::trunc) << kept;
    }

    std::string root_;
};
