// Debug console: a service tool on standard input that reads and writes FPGA
// registers, switches the register trace, fills the test wave memory, draws
// test lines and quits the program.
#pragma once

#include <cstdint>

int analysis(char* cmd);             // -1: quit
int analysisCMD_New(char** ppstr);   // 1 executed, 0 not
uint64_t strHexToValue(const char* pstr, bool* Ok);
