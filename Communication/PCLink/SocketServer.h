// The PC link over the LAN: the TCP server (one client at a time, the stream
// cut into frames for its CComm) and the UDP discovery responder through
// which PC software finds instruments. Both listen on the port and address
// platform/BoardNet.h gives, each in its own thread for the whole run.
//
// A socket or bind failure is logged and retried; a receive error ends only
// that connection or datagram. The TCP server holds up to TCP_CONNECTIONS
// connections: the client served and those waiting, whose first frame it
// reads meanwhile. A connection is served only once its first frame is
// whole, in the order those arrived, so one that trickles bytes delays no
// one; a frame not whole within TCP_FRAME_MS of its first byte closes its
// connection, served or waiting. The client served gives way once it has
// sent no whole frame for TCP_IDLE_MS while a waiting one has; when every
// place is held, a new connection takes that of the one held longest
// without a whole frame. The server waits in poll whatever is pending, never
// spinning.
//
// The discovery answer advertises the port the TCP server listens on; it
// is given at most UDP_ANSWERS_PER_WINDOW times a second, and the address it
// needs is read from the interface, not through a tool.
//
// Threads and locks: each server runs in its own thread. The TCP server
// analyses frames under param_mutex with its replies queued (at most about
// TCP_REPLY_FLUSH_BYTES, one screen capture more); it sends them after
// releasing the lock, and a send that does not complete within
// TCP_SEND_TIMEOUT_MS ends that client. No peer is waited on under the lock.
#pragma once

#include "Communication/PCLink/Comm.h"
#include "Communication/PCLink/CommReplies.h"

#include <atomic>
#include <cstdint>

#define TCP_FRAME_SIZE 64       // bytes of each TCP reply frame
#define TCP_PKG_SIZE 128        // bytes of a TCP file-transfer packet
#define TCP_RX_BYTES 65536      // one read of the TCP stream
#define TCP_IDLE_MS COMM_IDLE_MS
#define TCP_FRAME_MS 2000u      // from a frame's first byte until it is whole
#define TCP_CONNECTIONS 16      // held at once: the client served and those waiting
#define TCP_SEND_TIMEOUT_MS 5000
#define TCP_REPLY_FLUSH_BYTES 0x10000u  // queued replies sent before more frames run
#define UDP_QUERY_IP 1
#define UDP_QUERY "ID?"
#define UDP_REQUEST_BYTES 64
#define UDP_ANSWER_BYTES 512
#define UDP_ANSWER_HEAD 0x55BB
#define UDP_DEVICE_NAME "TWX-Q"
#define UDP_INTERFACE "eth0"        // whose address the answer needs
#define UDP_ANSWERS_PER_WINDOW 4    // answers at most, per window
#define UDP_ANSWER_WINDOW_MS 1000

#pragma pack(push, 1)
struct COMM_UDP {
    uint16_t Head;
    uint16_t Ecc;
    uint8_t Cmd;
    uint8_t status;
    uint8_t IP[4];
    char INFO[54];
};
struct COMM_UDP_ANS {
    uint16_t Head;
    uint16_t DataLen;
    uint16_t Ecc;
    uint8_t Cmd;
    uint8_t status;
    char INFO[504];
};
#pragma pack(pop)
static_assert(sizeof(COMM_UDP) == UDP_REQUEST_BYTES && sizeof(COMM_UDP_ANS) == UDP_ANSWER_BYTES,
              "discovery datagrams are wire images");

class CUdpSever {
public:
    void slotOfThread(const std::atomic<bool>& IsRun);
    // Whether to answer the request; fills the answer.
    static bool CommUDPAsk(const COMM_UDP& cmd, COMM_UDP_ANS* udp_ANS);
};

class CTcpSever {
public:
    CTcpSever() : Comm(TCP_FRAME_SIZE, TCP_PKG_SIZE) {}
    void slotOfThread(const std::atomic<bool>& IsRun);
    // The reply callback: bytes written, -1 when no client is connected.
    int SendData(const uint8_t* buf, uint32_t len);

private:
    // A connection waiting to be served, with the bytes of its first frame.
    struct Waiting {
        int fd = -1;
        uint64_t held = 0;       // when it was accepted, in the order of events
        uint64_t wholeAt = 0;    // when its first frame was whole, the same
        uint32_t firstByte = 0;  // the time its first byte came
        uint32_t got = 0;        // bytes of its first frame
        bool whole = false;
        uint8_t frame[COMM_FRAME_BYTES];
    };
    // Accepts a connection when a place is free or can be taken.
    void Accept(int listenFd);
    // Reads a waiting connection's first frame; false when it went away.
    bool ReadFirstFrame(Waiting& w);
    // Closes waiting connections whose first frame is late.
    void CloseLate();
    // The waiting connection whose first frame was whole first becomes the
    // client.
    void ServeNext();
    // One turn of the client: its bytes read (readable: some are there) and
    // its frames analysed and answered; false when it is to be dropped.
    bool ServeClient(bool readable);
    void DropClient();
    bool WholeWaiting() const;
    // Sends the queued replies; false when the client did not take them.
    bool Flush();
    CComm Comm;
    CommReplies reply_;
    int clientSock = -1;
    Waiting waiting_[TCP_CONNECTIONS - 1];
    uint64_t events_ = 0;      // connections accepted and first frames whole so far
    size_t have_ = 0;          // bytes of revBuf not yet analysed
    uint32_t lastFrame_ = 0;   // the client's last whole frame analysed
    uint32_t frameStart_ = 0;  // the first byte of the frame begun in revBuf
    bool more_ = false;        // the last read filled the buffer: the stream may hold more
    bool backlog_ = false;     // frames are left in the buffer behind a flushed reply
    // What one read brings, behind what is left of an incomplete frame
    // (less than one command frame).
    uint8_t revBuf[COMM_FRAME_BYTES + TCP_RX_BYTES];
};

// Thread bodies (platform/Startup.cpp).
void RunUdpServer(const std::atomic<bool>& IsRun);
void RunTcpServer(const std::atomic<bool>& IsRun);
