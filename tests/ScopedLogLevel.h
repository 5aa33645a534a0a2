// The console log level for one scope of a test: a test that checks
// informational lines shows them, whatever level the run has.
#pragma once

#include "platform/Log.h"

class ScopedLogLevel {
public:
    explicit ScopedLogLevel(LogLevel level) : saved_(LogGetLevel()) { LogSetLevel(level); }
    ~ScopedLogLevel() { LogSetLevel(saved_); }
    ScopedLogLevel(const ScopedLogLevel&) = delete;
    ScopedLogLevel& operator=(const ScopedLogLevel&) = delete;

private:
    LogLevel saved_;
};
