// Replies of the PC link held back until the parameter lock is released.
//
// CComm answers a frame while its transport holds param_mutex; a transport
// whose peer may stall (the USB host, a TCP client) hands it Collect() as the
// send callback, which keeps each reply, and sends them with Flush once the
// lock is released, so that no wait on a peer happens under the lock. Each
// reply stays one write of its own, in the order CComm gave them. One object
// per transport thread; not shared.
#pragma once

#include "Communication/PCLink/PcLinkTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CommReplies {
public:
    CommReplies() = default;
    CommReplies(const CommReplies&) = delete;
    CommReplies& operator=(const CommReplies&) = delete;

    // The send callback for CommandAnalysis: keeps a copy of each reply and
    // reports it as sent whole.
    const CommSendFn& Collect() const { return collect_; }
    // Sends the replies kept, each in one call of send, until one is not
    // taken whole; forgets them all. True when every reply went out.
    bool Flush(const CommSendFn& send);
    // Bytes of the replies kept.
    size_t Size() const { return bytes_.size(); }
    // Forgets the replies kept.
    void Clear()
    {
        bytes_.clear();
        lengths_.clear();
    }

private:
    std::vector<uint8_t> bytes_;     // the replies back to back
    std::vector<uint32_t> lengths_;  // the length of each
    const CommSendFn collect_ = [this](const uint8_t* buf, uint32_t len) {
        bytes_.insert(bytes_.end(), buf, buf + len);
        lengths_.push_back(len);
        return static_cast<int>(len);
    };
};
