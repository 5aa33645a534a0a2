// Byte access to the settings EEPROM's node (see BoardEeprom.h).
#include "platform/BoardEeprom.h"

#include "platform/BoardFs.h"
#include "platform/FaultPoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads and writes carry their own offset, so the descriptor's file position never matters; O_SYNC
// holds each write until the data is down.
int EepromOpen(const char* path) { return BoardOpen(path, O_RDWR | O_SYNC | O_CLOEXEC); }

long long EepromSize(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

ssize_t EepromRead(int fd, void* data, size_t n, off_t off) { return pread(fd, data, n, off); }

bool EepromWriteByte(int fd, off_t off, uint8_t value)
{
    // A refused fault point short-circuits, leaving the byte untouched.
    return FaultPass(FaultSite::EepromWrite) && pwrite(fd, &value, 1, off) == 1;
}

ssize_t EepromWrite(int fd, const void* data, size_t n, off_t off)
{
    // The whole transfer counts as one point, whatever n is.
    if (!FaultPass(FaultSite::EepromWrite))
        return -1;
    return pwrite(fd, data, n, off);
}
