// Kernel-uevent source of the simulated board: a datagram socket pair whose
// other end only the simulated kernel (the panel's disk verbs) writes to.
#include "platform/BoardUevent.h"
#include "platform/sim/SimBoard.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

static std::mutex s_mutex;  // the pair and the counts
static int s_pair[2] = {-1, -1};
static std::condition_variable s_cond;
static uint64_t s_sent = 0;
static uint64_t s_received = 0;

int BoardUeventOpen()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_pair[0] < 0 && socketpair(AF_UNIX, SOCK_DGRAM, 0, s_pair) != 0)
        return -1;
    return s_pair[0];
}

int BoardUeventRecv(int fd, char* buf, int size, int timeoutMs)
{
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r <= 0)
        return r < 0 ? -1 : 0;
    ssize_t n = recv(fd, buf, static_cast<size_t>(size), 0);
    if (n >= 0) {
        std::lock_guard<std::mutex> lock(s_mutex);
        ++s_received;
        s_cond.notify_all();
    }
    return n < 0 ? -1 : static_cast<int>(n);
}

// Sends one message as the kernel would and waits until the watcher took it.
bool SimUeventSend(const std::string& msg)
{
    std::unique_lock<std::mutex> lock(s_mutex);
    if (s_pair[1] < 0 || send(s_pair[1], msg.data(), msg.size(), 0) < 0)
        return false;
    const uint64_t mine = ++s_sent;
    return s_cond.wait_for(lock, std::chrono::seconds(3), [mine] { return s_received >= mine; });
}
