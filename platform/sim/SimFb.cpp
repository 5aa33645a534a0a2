// Simulated LCD framebuffer: a 480 x 272, 32 bits per pixel device whose
// memory is the file "/dev/fb0" under the board root (created on first open),
// in the device's pixel format. tools/fb2png shows it as an image.
#include "platform/FbDevice.h"
#include "platform/BoardFs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static const uint32_t kSimFbXres = 480;
static const uint32_t kSimFbYres = 272;
static const uint32_t kSimFbBpp = 32;
static const uint32_t kSimFbSize = kSimFbXres * kSimFbYres * kSimFbBpp / 8;

int FbOpen(const char* path)
{
    int fd = BoardOpen(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);  // a planted link is not followed
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_size < static_cast<off_t>(kSimFbSize) && ftruncate(fd, kSimFbSize) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

int FbGetFixInfo(int fd, FbFixInfo* fix)
{
    if (fd < 0 || !fix)
        return -1;
    fix->smem_len = kSimFbSize;
    fix->line_length = kSimFbXres * kSimFbBpp / 8;
    return 0;
}

int FbGetVarInfo(int fd, FbVarInfo* var)
{
    if (fd < 0 || !var)
        return -1;
    var->xres = kSimFbXres;
    var->yres = kSimFbYres;
    var->bits_per_pixel = kSimFbBpp;
    return 0;
}

void* FbMap(int fd, size_t size)
{
    if (fd < 0 || size == 0 || size > kSimFbSize)
        return nullptr;
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return mem == MAP_FAILED ? nullptr : mem;
}

void FbUnmap(void* mem, size_t size)
{
    if (mem)
        munmap(mem, size);
}

void FbClose(int fd)
{
    if (fd >= 0)
        close(fd);
}
