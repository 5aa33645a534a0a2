// The console log: its level, its module restriction and its one printer.
#include "platform/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Decides whether a diagnostic line prints and formats those that do. Two separate atomics hold
// the setting: a level and a mask of module bits. LogLevelFromEnv fills both from KRV_LOG, and
// LogSetLevel later changes the level alone. LogWrite asks LogOn about each line, which reads the
// two one after the other, so a line logged during a change may see one old and one new value.
static const char* const kModules[] = {kLogSys,  kLogFpga,   kLogHw,  kLogUi,     kLogFile,  kLogLan,
                                       kLogScpi, kLogUsbtmc, kLogUsb, kLogPcLink, kLogVxi11, kLogSim};
constexpr size_t kModuleCount = sizeof kModules / sizeof kModules[0];
static_assert(kModuleCount <= 32, "one bit of the restriction per module");
// All 32 bits, not just the used ones: LogOn takes this exact value as no restriction, so even a
// tag missing from kModules prints.
constexpr uint32_t kEveryModule = ~0u;

static std::atomic<LogLevel> s_level{LogLevel::Info};
// Bit i set: informational and debug lines of kModules[i] print.
static std::atomic<uint32_t> s_modules{kEveryModule};

void LogSetLevel(LogLevel level)
{
    s_level.store(level, std::memory_order_relaxed);
}

LogLevel LogGetLevel()
{
    return s_level.load(std::memory_order_relaxed);
}

// The bit of the module named by text[0, n), 0 when it is none.
static uint32_t ModuleBit(const char* text, size_t n)
{
    // Comparing lengths first keeps "usb" from matching the start of "usbtmc".
    for (size_t i = 0; i < kModuleCount; ++i)
        if (std::strlen(kModules[i]) == n && std::strncmp(kModules[i], text, n) == 0)
            return 1u << i;
    return 0;
}

// "LEVEL" or "LEVEL:MODULE,MODULE...": false when any part is unknown.
static bool ParseLogSetting(const char* text, LogLevel* level, uint32_t* modules)
{
    const char* colon = std::strchr(text, ':');
    const std::string name(text, colon ? static_cast<size_t>(colon - text) : std::strlen(text));
    if (name == "warn")
        *level = LogLevel::Warn;
    else if (name == "info")
        *level = LogLevel::Info;
    else if (name == "debug")
        *level = LogLevel::Debug;
    else
        return false;
    *modules = kEveryModule;
    if (!colon)
        return true;
    *modules = 0;
    // "debug:scpi,usbtmc" sets bits 6 and 7, giving 0xc0. An empty item, as in "debug:" or after a
    // trailing comma, matches no module and refuses the whole setting.
    for (const char* p = colon + 1;;) {
        const char* comma = std::strchr(p, ',');
        const size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
        const uint32_t bit = ModuleBit(p, n);
        if (bit == 0)
            return false;
        *modules |= bit;
        if (!comma)
            return true;
        p = comma + 1;
    }
}

void LogLevelFromEnv(LogLevel fallback)
{
    LogLevel level = fallback;
    uint32_t modules = kEveryModule;
    const char* env = std::getenv("KRV_LOG");
    if (env && *env && !ParseLogSetting(env, &level, &modules)) {
        std::fprintf(stderr, "KRV_LOG=%s is not a level (info, warn, debug[:module,...]): ignored\n", env);
        // A refused setting may already have changed both: "debug:scpi,foo" leaves Debug and 0x40
        // behind.
        level = fallback;
        modules = kEveryModule;
    }
    s_modules.store(modules, std::memory_order_relaxed);
    LogSetLevel(level);
}

bool LogOn(LogLevel level, const char* module)
{
    // Relies on the enum's order, Error lowest, and comes before the mask so that no restriction
    // hides a warning.
    if (level <= LogLevel::Warn)
        return true;
    if (level > LogGetLevel())
        return false;
    const uint32_t modules = s_modules.load(std::memory_order_relaxed);
    return modules == kEveryModule || (modules & ModuleBit(module, std::strlen(module))) != 0;
}

void LogWrite(std::FILE* stream, LogLevel level, const char* module, const char* format, ...)
{
    if (!LogOn(level, module))
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stream, format, args);
    va_end(args);
}
