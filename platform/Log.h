// The firmware's console log: every diagnostic line goes through LogWrite,
// with a level and the tag of the module it comes from.
//
// The text is printed exactly as given (the caller writes its own prefix and
// line end); the tag is not printed, it selects. Errors and warnings always
// print; informational lines (progress, values read back, thread start and
// stop) print at Info and Debug; Debug lines at Debug only. The program
// starts at Info, so its console is what it always was; the test program
// starts at Warn, so a failing test's output is not buried. The environment
// variable KRV_LOG chooses the level for one run of either:
//     KRV_LOG=warn   only errors and warnings
//     KRV_LOG=info   informational lines too
//     KRV_LOG=debug  debug lines too
//     KRV_LOG=debug:scpi,usbtmc
//                    informational and debug lines of these modules only
//                    (errors and warnings of every module still print)
// The settings are atomic: any thread may log while another changes them.
// The communication code's prefixed lines ("[scpi-INFO] f:...,l:...,") are
// thin wrappers over LogWrite (Communication/SCPI/ScpiAdapter.h). Not
// diagnostics, so printed directly: the debug console's replies and the
// register trace its "dfpga" turns on, and the simulated panel's
// "[sim] panel ready" line, which scripts wait for.
#pragma once

#include <cstdio>

enum class LogLevel { Error, Warn, Info, Debug };

// The module tags: the part of the firmware a line comes from.
inline constexpr char kLogSys[] = "sys";        // start-up, threads, settings storage
inline constexpr char kLogFpga[] = "fpga";      // bitstream, register access
inline constexpr char kLogHw[] = "hw";          // calibration, limits, protection
inline constexpr char kLogUi[] = "ui";          // screen, pages, expressions
inline constexpr char kLogFile[] = "file";      // wave library, disks, update packages
inline constexpr char kLogLan[] = "lan";        // network interface settings
inline constexpr char kLogScpi[] = "scpi";      // SCPI personality and handlers
inline constexpr char kLogUsbtmc[] = "usbtmc";  // USBTMC transport
inline constexpr char kLogUsb[] = "usb";        // USB gadget modules
inline constexpr char kLogPcLink[] = "pclink";  // PC link (USB and TCP/UDP)
inline constexpr char kLogVxi11[] = "vxi11";    // VXI-11 server
inline constexpr char kLogSim[] = "sim";        // the simulated board

// The level lines print from (Error counts as Warn: warnings always print).
// Setting it keeps the module restriction KRV_LOG chose.
void LogSetLevel(LogLevel level);
LogLevel LogGetLevel();

// The level and modules KRV_LOG names, else `fallback` and every module (an
// unknown value, level or module, is reported on standard error and
// ignored). Called by main before any thread starts.
void LogLevelFromEnv(LogLevel fallback);

// True while a line of `level` from `module` prints (for a line made of
// several writes).
bool LogOn(LogLevel level, const char* module);

// printf to `stream` (standard output, or standard error where the line has
// always gone there) when a line of `level` from `module` prints.
void LogWrite(std::FILE* stream, LogLevel level, const char* module, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define LOG_ERROR(module, ...) LogWrite(stdout, LogLevel::Error, module, __VA_ARGS__)
#define LOG_WARN(module, ...) LogWrite(stdout, LogLevel::Warn, module, __VA_ARGS__)
#define LOG_INFO(module, ...) LogWrite(stdout, LogLevel::Info, module, __VA_ARGS__)
#define LOG_DEBUG(module, ...) LogWrite(stdout, LogLevel::Debug, module, __VA_ARGS__)
