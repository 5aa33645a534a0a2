// TCP server and UDP discovery responder of the PC link (see SocketServer.h).
#include "Communication/PCLink/SocketServer.h"

#include "App/KeyBoard.h"
#include "App/SysParamSave.h"
#include "Hardware/OutputLevel.h"
#include "common/Crc.h"
#include "platform/BoardNet.h"
#include "platform/Log.h"
#include "platform/NetDevice.h"
#include "platform/ParamMutex.h"
#include "platform/TimeUtil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// This slice bounds how late a stop is seen: the waits in both servers end at least this often so
// that IsRun can be read again.
#define SERVER_POLL_MS 100    // run-flag check while waiting
#define SERVER_RETRY_MS 1000  // before a new try to open a socket
#define TCP_BACKLOG 10

// A socket bound to the servers' address and port (the one the board hands
// over, if any); -1 on failure (logged).
static int OpenServerSocket(int type)
{
    // A handed-over socket skips the socket, option and bind steps below and only gets a listen
    // for TCP. The caller owns it like one opened here and closes it at the end.
    const int handed = BoardServerSocket(type);
    if (handed >= 0) {
        if (type == SOCK_STREAM && listen(handed, TCP_BACKLOG) != 0)
            LOG_ERROR(kLogPcLink, "Listen error!\r\n");
        return handed;
    }
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LOG_ERROR(kLogPcLink, "Create Socket Failed:%s\r\n", std::strerror(errno));
        return -1;
    }
    const int on = 1;
    // Lets a restarted server bind the port while connections of the previous run still linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(BoardServerAddr());
    a.sin_port = htons(BoardPcLinkPort());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        LOG_ERROR(kLogPcLink, "Server Bind Failed:%s\r\n", std::strerror(errno));
        close(fd);
        return -1;
    }
    if (type == SOCK_STREAM && listen(fd, TCP_BACKLOG) != 0)
        LOG_ERROR(kLogPcLink, "Listen error!\r\n");
    return fd;
}

// Opens the socket, retrying while the run goes on; -1 when the run ended.
static int OpenServerSocketRetrying(int type, const std::atomic<bool>& IsRun)
{
    while (IsRun) {
        const int fd = OpenServerSocket(type);
        if (fd >= 0)
            return fd;
        // The pause is cut into 1000 / 100 = 10 slices, so a stop during it is noticed after one
        // slice instead of a full second.
        for (int t = 0; t < SERVER_RETRY_MS / SERVER_POLL_MS && IsRun; ++t)
            poll(nullptr, 0, SERVER_POLL_MS);
    }
    return -1;
}

// Deadlines and windows use this clock because setting the wall clock does not move it. For
// example 12 s and 345678901 ns give 12345 ms.
static int64_t MonotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Returns false when the datagram deserves no reply at all, and true when *ans is to be sent. The
// caller must pass *ans zeroed with its Head set, since a command other than the query returns it
// untouched.
bool CUdpSever::CommUDPAsk(const COMM_UDP& cmd, COMM_UDP_ANS* ans)
{
    uint8_t raw[sizeof cmd];
    std::memcpy(raw, &cmd, sizeof raw);
    if (cmd.Head != CMD_HEAD || cmd.Ecc != Crc16(raw + 4, sizeof raw - 4, 0))
        return false;
    if (cmd.Cmd != UDP_QUERY_IP)
        return true;  // the cleared answer
    // The address straight from the interface: no tool runs per datagram.
    in_addr ip{};
    // The order matters: strnlen first proves that INFO holds a terminator, because strcmp on an
    // unterminated field would read past it. An interface without an address also means silence.
    if (NetIfGetIpv4(UDP_INTERFACE, NetIfAddress, &ip) != 0 || ip.s_addr == 0 ||
        strnlen(cmd.INFO, sizeof cmd.INFO) == sizeof cmd.INFO || std::strcmp(cmd.INFO, UDP_QUERY) != 0)
        return false;
    ans->Cmd = cmd.Cmd;
    ans->status = 0;
    char* out = ans->INFO;
    const size_t room = sizeof ans->INFO;
    // snprintf returns the length it wanted to write, not what fitted, so n can reach or pass
    // room. Each later append tests n < room first, as room - n would otherwise wrap to a huge
    // size and out + n would point outside INFO.
    size_t n = static_cast<size_t>(std::snprintf(out, room, "#N:%s#C:SG#P:%d", UDP_DEVICE_NAME, BoardPcLinkPort()));
    const char* sn = GetSerialNumber();
    if (sn[0] && n < room)
        n += static_cast<size_t>(std::snprintf(out + n, room - n, "#SN:%s", sn));
    if (n < room) {
        // The doubled percent sign prints a single one, so Model "M1" and EN "E2" append
        // "#IDN:M1%E2;". Without a model the text is closed by the semicolon alone.
        if (SysInfo.Model[0])
            std::snprintf(out + n, room - n, "#IDN:%s%%%s;", SysInfo.Model, SysInfo.EN);
        else
            std::snprintf(out + n, room - n, ";");
    }
    ans->INFO[room - 1] = '\0';
    ans->DataLen = UDP_ANSWER_BYTES - 6;
    // The CRC comes last because it covers the filled fields. It skips the first six bytes of the
    // image, the same six that DataLen leaves out.
    uint8_t image[sizeof *ans];
    std::memcpy(image, ans, sizeof image);
    ans->Ecc = Crc16(image + 6, sizeof image - 6, 0);
    return true;
}

void CUdpSever::slotOfThread(const std::atomic<bool>& IsRun)
{
    LOG_INFO(kLogPcLink, "Create Socket.\r\n");
    const int fd = OpenServerSocketRetrying(SOCK_DGRAM, IsRun);
    if (fd < 0)
        return;
    // One byte more than a request: a longer datagram shows as longer.
    uint8_t rx[UDP_REQUEST_BYTES + 1];
    int64_t windowStart = 0;  // answers are counted per UDP_ANSWER_WINDOW_MS
    int answers = 0;
    while (IsRun) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, SERVER_POLL_MS) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC returns the datagram's real length even when rx held only part of it, so the
        // exact comparison below rejects oversized datagrams too.
        const ssize_t n = recvfrom(fd, rx, sizeof rx, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno != EINTR && errno != EAGAIN)
                LOG_ERROR(kLogPcLink, "Receive Data Failed:%s\r\n", std::strerror(errno));
            continue;
        }
        if (n != UDP_REQUEST_BYTES)
            continue;  // not a request: ignored whatever its length
        COMM_UDP cmd;
        std::memcpy(&cmd, rx, sizeof cmd);
        COMM_UDP_ANS ans{};
        ans.Head = UDP_ANSWER_HEAD;
        if (!CommUDPAsk(cmd, &ans))
            continue;
        // The limit is applied after CommUDPAsk, so malformed or foreign datagrams do not use up
        // the window's answers.
        const int64_t now = MonotonicMs();
        if (now - windowStart >= UDP_ANSWER_WINDOW_MS) {
            windowStart = now;
            answers = 0;
        }
        if (++answers > UDP_ANSWERS_PER_WINDOW)
            continue;  // a flood gets a few answers a second, whoever sends it
        uint8_t out[sizeof ans];
        std::memcpy(out, &ans, sizeof out);
        sendto(fd, out, sizeof out, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
    close(fd);
}

// Returns the bytes sent, which may be fewer than len if the deadline passes or the connection
// fails midway, and -1 when nothing was sent.
int CTcpSever::SendData(const uint8_t* buf, uint32_t len)
{
    if (clientSock < 0)
        return -1;
    // The whole reply within TCP_SEND_TIMEOUT_MS, however the peer reads.
    const int64_t deadline = MonotonicMs() + TCP_SEND_TIMEOUT_MS;
    uint32_t done = 0;
    while (done < len) {
        // MSG_DONTWAIT turns a full send buffer into EAGAIN, leaving the waiting to the poll below
        // where the deadline applies. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        const ssize_t w = send(clientSock, buf + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            done += static_cast<uint32_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        const int64_t left = deadline - MonotonicMs();
        if (w == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || left <= 0)
            break;
        pollfd p{clientSock, POLLOUT, 0};
        // Waits for the shorter of the remaining time and one slice: 30 ms left waits 30, 2500 ms
        // left waits 100. Whatever poll reports, the send is tried again and the deadline checked
        // if it still would block.
        poll(&p, 1, static_cast<int>(left < SERVER_POLL_MS ? left : SERVER_POLL_MS));
    }
    return done ? static_cast<int>(done) : -1;
}

// A false result travels through ServeClient to slotOfThread, which then calls DropClient.
bool CTcpSever::Flush()
{
    const CommSendFn send = [this](const uint8_t* b, uint32_t n) { return SendData(b, n); };
    const bool ok = reply_.Flush(send);
    if (!ok)
        LOG_ERROR(kLogPcLink, "net write timed out or failed, the client is dropped\r\n");
    return ok;
}

bool CTcpSever::WholeWaiting() const
{
    for (const Waiting& w : waiting_)
        if (w.fd >= 0 && w.whole)
            return true;
    return false;
}

// Prefers a free slot. With none free it displaces the connection with the smallest held among
// those still without a whole frame; connections whose first frame is complete keep their place.
void CTcpSever::Accept(int listenFd)
{
    Waiting* slot = nullptr;
    for (Waiting& w : waiting_) {
        if (w.fd < 0) {
            slot = &w;
            break;
        }
        // Full: the place of the one held longest without a whole frame.
        if (!w.whole && (!slot || w.held < slot->held))
            slot = &w;
    }
    if (!slot)
        return;  // every one waits with its frame: the new one waits in the backlog
    const int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0)
        return;
    // The old connection is closed only after accept4 succeeded, so a failed accept costs nobody a
    // place.
    if (slot->fd >= 0) {
        LOG_WARN(kLogPcLink, "net connections all held, one without a frame is closed\r\n");
        close(slot->fd);
    }
    // Each frame's reply is its own send: none waits for the peer's
    // acknowledgement of the one before.
    const int on = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    *slot = Waiting{};
    slot->fd = c;
    // events_ numbers arrivals and completed frames in one sequence, which orders them without a
    // clock and without ties.
    slot->held = ++events_;
}

// False means the connection is to be closed. True covers both a complete frame and one still
// waiting for bytes, so the caller looks at w.whole to tell them apart. The socket must be
// non-blocking, or this loop would stall the server.
bool CTcpSever::ReadFirstFrame(Waiting& w)
{
    for (;;) {
        // Every first frame is a packet or a command frame: at least a packet.
        const uint32_t want = w.got >= 4 ? Comm.CommandBytes(w.frame, w.got) : TCP_PKG_SIZE;
        // want is worked out anew on each pass: TCP_PKG_SIZE until four bytes are in, then
        // whatever CommandBytes finds from them. As recv asks for want - got at most, nothing past
        // the first frame is taken; later bytes stay in the socket for ServeClient.
        if (w.got >= want) {
            w.whole = true;
            w.wholeAt = ++events_;
            return true;
        }
        const ssize_t n = recv(w.fd, w.frame + w.got, want - w.got, 0);
        if (n < 0)
            return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0)
            return false;
        if (w.got == 0)
            w.firstByte = GetTimems();
        w.got += static_cast<uint32_t>(n);
    }
}

// The limit runs from a connection's first byte. One that has sent nothing is not closed here and
// can only lose its place in Accept. The unsigned difference survives a wrap of the counter: now 5
// and firstByte 0xFFFFFFF0 give 21 ms.
void CTcpSever::CloseLate()
{
    const uint32_t now = GetTimems();
    for (Waiting& w : waiting_) {
        if (w.fd >= 0 && !w.whole && w.got && now - w.firstByte >= TCP_FRAME_MS) {
            LOG_WARN(kLogPcLink, "net frame not whole within %u ms, the connection is closed\r\n", TCP_FRAME_MS);
            close(w.fd);
            w.fd = -1;
        }
    }
}

// Connections are served in the order their first frames became whole, not in the order they
// connected. Must run only while clientSock is negative, or the current descriptor would be lost.
void CTcpSever::ServeNext()
{
    Waiting* next = nullptr;
    for (Waiting& w : waiting_)
        if (w.fd >= 0 && w.whole && (!next || w.wholeAt < next->wholeAt))
            next = &w;
    if (!next)
        return;
    clientSock = next->fd;
    // The descriptor moves to clientSock, so the slot gives it up without closing it; two owners
    // would close it twice.
    next->fd = -1;
    std::memcpy(revBuf, next->frame, next->got);
    have_ = next->got;
    lastFrame_ = frameStart_ = GetTimems();
    more_ = false;
    backlog_ = true;  // its first frame is analysed before more is read
    ParamLock guard;
    Comm.Reset();
}

// One pass for the served client: time limits, at most one read, analysis of the buffered frames,
// then the replies. False asks the caller to drop the client.
bool CTcpSever::ServeClient(bool readable)
{
    uint8_t* const stream = revBuf;
    // The limits are judged only when no bytes are known to be at hand, so time the server spent
    // on its own work is not held against the client. An idle client keeps its connection until
    // another one waits with a whole frame.
    if (!more_ && !backlog_) {
        const uint32_t now = GetTimems();
        if (now - lastFrame_ >= TCP_IDLE_MS && WholeWaiting()) {
            LOG_WARN(kLogPcLink, "net client idle, the next one is served\r\n");
            return false;
        }
        if (have_ && now - frameStart_ >= TCP_FRAME_MS) {
            LOG_WARN(kLogPcLink, "net frame not whole within %u ms, the client is dropped\r\n", TCP_FRAME_MS);
            return false;
        }
        if (!readable)
            return true;
    }
    if (!backlog_) {
        const size_t room = sizeof revBuf - have_;
        const ssize_t n = recv(clientSock, stream + have_, room, 0);  // the socket does not block
        // A read that filled all the room suggests that more is waiting, so the next pass polls
        // without sleeping. With room for 1000 bytes, 1000 read sets the flag and 999 clears it.
        more_ = n > 0 && static_cast<size_t>(n) == room;
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
            return false;
        // Set only when the buffer was empty; bytes added to a partial frame must not restart its
        // time limit.
        if (have_ == 0)
            frameStart_ = GetTimems();
        have_ += static_cast<size_t>(n);
    }
    size_t off = 0;
    backlog_ = false;
    {
        ParamLock guard;
        for (;;) {
            bool whole = true;
            const uint32_t want = Comm.WantBytes(stream + off, static_cast<uint32_t>(have_ - off), &whole);
            const size_t avail = have_ - off;
            // A piece that must be whole stays buffered until all of it has arrived. When
            // WantBytes clears whole, whatever is there is taken: wanting 2097152 with 4096 at
            // hand takes 4096, and such a part does not renew lastFrame_.
            if (want == 0 || avail == 0 || (whole && avail < want))
                break;
            const uint32_t take = static_cast<uint32_t>(avail < want ? avail : want);
            Comm.CommandAnalysis(eCommLAN, reply_.Collect(), stream + off, take);
            off += take;
            if (whole)
                lastFrame_ = GetTimems();
            if (reply_.Size() >= TCP_REPLY_FLUSH_BYTES || Comm.HasUnlockedWork()) {
                // The next pass skips recv and continues with the bytes already buffered. Pending
                // unlocked work also stops the loop, since it has to run before another frame is
                // analysed.
                backlog_ = true;  // bounded replies: send them before the rest
                break;
            }
        }
    }
    // Placed after the block that holds the lock and before Flush, so the long work runs unlocked
    // and its answer still leaves in this pass.
    Comm.RunUnlocked(reply_.Collect());
    if (off) {
        // The unread rest moves to the front, with memmove because the ranges can overlap: of 700
        // bytes with 512 used, 188 remain.
        std::memmove(stream, stream + off, have_ - off);
        have_ -= off;
        if (have_)
            frameStart_ = GetTimems();  // the next frame began in this read
    }
    if (Comm.TakeParamRead())
        RemoteChangesApplied();
    return Flush();
}

// Clears all state tied to the client, so that replies, buffered bytes or flags left over cannot
// reach the one ServeNext takes next.
void CTcpSever::DropClient()
{
    reply_.Clear();
    {
        ParamLock guard;
        Comm.Reset();  // an unfinished upload leaves no file behind
    }
    SetKeyLocalTimer(0);
    close(clientSock);
    clientSock = -1;
    have_ = 0;
    more_ = backlog_ = false;
}

void CTcpSever::slotOfThread(const std::atomic<bool>& IsRun)
{
    const SettingsThread settings;
    const int fd = OpenServerSocketRetrying(SOCK_STREAM, IsRun);
    if (fd < 0)
        return;
    while (IsRun) {
        if (clientSock < 0)
            ServeNext();
        // The client's bytes at hand are taken at once; otherwise the
        // server sleeps in poll until a socket has something.
        const bool busy = clientSock >= 0 && (more_ || backlog_);
        // The same condition under which Accept finds a slot. Without room the listening socket is
        // not polled for input, because a connection left in the backlog would wake every poll at
        // once.
        bool room = false;
        for (const Waiting& w : waiting_)
            room = room || w.fd < 0 || !w.whole;
        pollfd p[TCP_CONNECTIONS + 1];
        nfds_t n = 0;
        // Index 0 is the listening socket, 1 the served client, and the waiting slots follow in
        // order. Empty slots keep their entry with descriptor -1, which poll ignores, so an index
        // always maps to the same slot.
        p[n++] = {fd, static_cast<short>(room ? POLLIN : 0), 0};
        const nfds_t client = n;
        p[n++] = {clientSock, static_cast<short>(busy ? 0 : POLLIN), 0};
        for (const Waiting& w : waiting_)
            p[n++] = {w.fd, static_cast<short>(w.whole ? 0 : POLLIN), 0};  // -1: not polled
        // An interrupted poll carries on with the revents zeroed above, so the time limits below
        // are still checked.
        if (poll(p, n, busy ? 0 : SERVER_POLL_MS) < 0 && errno != EINTR)
            continue;
        for (size_t i = 0; i < TCP_CONNECTIONS - 1; ++i) {
            Waiting& w = waiting_[i];
            const short ev = p[client + 1 + i].revents;
            if (w.fd < 0 || !ev)
                continue;
            // A connection with its whole frame is not read any further, so only an error or
            // hang-up closes it. The others are read on any event.
            if (w.whole ? (ev & (POLLERR | POLLHUP)) != 0 : !ReadFirstFrame(w)) {
                close(w.fd);  // gone before its turn
                w.fd = -1;
            }
        }
        CloseLate();
        // Accept has to follow the loop over the slots: it may put a new connection into one, and
        // the revents gathered above belong to the old one.
        if (p[0].revents & POLLIN)
            Accept(fd);
        // Called on every pass, even with nothing to read, because the idle and frame time limits
        // are checked inside.
        if (clientSock >= 0 && !ServeClient(busy || (p[client].revents & (POLLIN | POLLHUP | POLLERR))))
            DropClient();
    }
    if (clientSock >= 0)
        DropClient();
    for (Waiting& w : waiting_) {
        if (w.fd >= 0)
            close(w.fd);
        w.fd = -1;
    }
    close(fd);
}

void RunUdpServer(const std::atomic<bool>& IsRun)
{
    CUdpSever server;
    server.slotOfThread(IsRun);
}

void RunTcpServer(const std::atomic<bool>& IsRun)
{
    // Being static, the object outlives the call and would be reused by a second one, so
    // slotOfThread must leave every descriptor at -1 when it ends.
    static CTcpSever server;  // its transfer buffer is large: not on the stack
    server.slotOfThread(IsRun);
}
