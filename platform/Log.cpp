// The console log level and the informational printer.
#include "platform/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static std::atomic<LogLevel> s_level{LogLevel::Info};

void LogSetLevel(LogLevel level)
{
    s_level.store(level, std::memory_order_relaxed);
}

LogLevel LogGetLevel()
{
    return s_level.load(std::memory_order_relaxed);
}

void LogLevelFromEnv(LogLevel fallback)
{
    LogLevel level = fallback;
    const char* env = std::getenv("KRV_LOG");
    if (env && *env) {
        if (std::strcmp(env, "info") == 0)
            level = LogLevel::Info;
        else if (std::strcmp(env, "warn") == 0)
            level = LogLevel::Warn;
        else
            std::fprintf(stderr, "KRV_LOG=%s is not a level (info, warn): ignored\n", env);
    }
    LogSetLevel(level);
}

bool LogInfoOn()
{
    return LogGetLevel() == LogLevel::Info;
}

void LogInfo(const char* format, ...)
{
    if (!LogInfoOn())
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}
