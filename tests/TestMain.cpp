// The test program's main. The firmware's informational console lines are
// hidden, so that what a failing test prints is its own; errors and warnings
// still print. KRV_LOG=info shows them for one run (platform/Log.h).
#include "platform/Log.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    LogLevelFromEnv(LogLevel::Warn);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
