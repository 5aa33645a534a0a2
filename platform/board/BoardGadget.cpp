// Gadget device nodes of the board: the gadget modules' character devices.
#include "platform/GadgetDevice.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

static const int kReadPollMs = 100;  // longest wait of one read, so the caller sees its run flags

bool GadgetDevExists(const char* path) { return access(path, F_OK) == 0; }

int GadgetDevOpen(const char* path) { return open(path, O_RDWR | O_CLOEXEC); }

int GadgetDevRead(int fd, void* buf, size_t len)
{
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, kReadPollMs);
    if (r == 0 || (r < 0 && errno == EINTR))
        return 0;
    if (r < 0)
        return -1;
    const ssize_t n = read(fd, buf, len);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN ? 0 : -1;
    return static_cast<int>(n);
}

int GadgetDevWrite(int fd, const void* buf, size_t len)
{
    const ssize_t n = write(fd, buf, len);
    return n < 0 ? -1 : static_cast<int>(n);
}

void GadgetDevClose(int fd)
{
    if (fd >= 0)
        close(fd);
}
