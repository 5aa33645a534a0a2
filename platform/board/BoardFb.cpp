// LCD framebuffer of the board: the Linux framebuffer device.
#include "platform/FbDevice.h"
#include "platform/BoardFs.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

// Reaches the LCD through the Linux framebuffer ioctls and a shared memory mapping. A caller opens
// the device, asks for its sizes, maps the memory and later unmaps and closes it.
int FbOpen(const char* path)
{
    return BoardOpen(path, O_RDWR | O_CLOEXEC);
}

int FbGetFixInfo(int fd, FbFixInfo* fix)
{
    struct fb_fix_screeninfo info;
    // The kernel fills a local structure first, so the caller's record stays unchanged when the
    // request fails.
    if (fd < 0 || !fix || ioctl(fd, FBIOGET_FSCREENINFO, &info) != 0)
        return -1;
    fix->smem_len = info.smem_len;
    fix->line_length = info.line_length;
    return 0;
}

int FbGetVarInfo(int fd, FbVarInfo* var)
{
    struct fb_var_screeninfo info;
    if (fd < 0 || !var || ioctl(fd, FBIOGET_VSCREENINFO, &info) != 0)
        return -1;
    var->xres = info.xres;
    var->yres = info.yres;
    var->bits_per_pixel = info.bits_per_pixel;
    return 0;
}

void* FbMap(int fd, size_t size)
{
    if (fd < 0 || size == 0)
        return nullptr;
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // mmap reports failure as MAP_FAILED, which is not null; it is turned into nullptr so that a
    // plain null test works, in FbUnmap too.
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
