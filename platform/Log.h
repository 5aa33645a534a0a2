// The firmware's console diagnostics and the one switch that hides the
// informational ones.
//
// Errors and warnings always print (their callers write them themselves);
// informational lines (progress, values read back, thread start and stop)
// go through LogInfo, which prints them only while the level is Info. The
// program starts at Info, so its console is what it always was; the test
// program starts at Warn, so a failing test's output is not buried. The
// environment variable KRV_LOG chooses the level for one run of either:
//     KRV_LOG=info   informational lines shown
//     KRV_LOG=warn   only errors and warnings
// The level is atomic: any thread may log while another changes it.
#pragma once

enum class LogLevel { Warn, Info };

void LogSetLevel(LogLevel level);
LogLevel LogGetLevel();

// The level KRV_LOG names, else `fallback` (an unknown value is reported on
// standard error). Called by main before any thread starts.
void LogLevelFromEnv(LogLevel fallback);

// True while informational lines print: for one made of several writes, or
// written to another stream than standard output.
bool LogInfoOn();

// printf to standard output when informational lines print.
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
