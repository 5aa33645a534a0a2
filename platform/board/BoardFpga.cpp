// FPGA device of the board: the driver's device nodes.
//
// The register device takes the 16-byte command record by read and write;
// the driver reaches the data through the record's 32-bit user address,
// which holds a real pointer on the board's 32-bit ARM. Built for a 64-bit
// machine (the gadget VM test runs the board layer on x86_64, without the
// driver), the record check below refuses every record whose data lies
// beyond the reach of 32 bits, so no truncated address reaches a driver.
#include "platform/FpgaDevice.h"
#include "platform/BoardFs.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

int FpgaCfgOpen(const char* path)
{
    return BoardOpen(path, O_WRONLY | O_CLOEXEC);
}

int FpgaCfgWrite(int fd, const void* buf, uint32_t count)
{
    return static_cast<int>(write(fd, buf, count));
}

void FpgaCfgClose(int fd)
{
    if (fd >= 0)
        close(fd);
}

int FpgaDevOpen(const char* path)
{
    return BoardOpen(path, O_RDWR | O_CLOEXEC);
}

void FpgaDevClose(int fd)
{
    if (fd >= 0)
        close(fd);
}

// The driver works on a copy: the caller's record stays untouched, and a
// record whose address is not that of its data never reaches the driver.
static bool CopyRecord(const userCmd* cmd, const void* data, userCmd* out)
{
    if (!cmd || !data || cmd->AddrUser != reinterpret_cast<uintptr_t>(data)) {
        errno = EINVAL;
        return false;
    }
    *out = *cmd;
    return true;
}

int FpgaDevRead(int fd, const userCmd* cmd, void* data, uint32_t total)
{
    userCmd rec;
    if (!CopyRecord(cmd, data, &rec))
        return -1;
    return static_cast<int>(read(fd, &rec, total));
}

int FpgaDevWrite(int fd, const userCmd* cmd, const void* data, uint32_t total)
{
    userCmd rec;
    if (!CopyRecord(cmd, data, &rec))
        return -1;
    return static_cast<int>(write(fd, &rec, total));
}

int FpgaDevArmKeySignal(int fd, void (*handler)(int))
{
    if (fd < 0 || !handler)
        return -1;
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // a key press must not fail the calls it interrupts
    if (sigaction(SIGIO, &sa, nullptr) != 0)
        return -1;
    if (fcntl(fd, F_SETOWN, getpid()) != 0)
        return -1;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_ASYNC) != 0)
        return -1;
    return 0;
}
