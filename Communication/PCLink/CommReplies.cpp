// Replies held back until the parameter lock is released (see CommReplies.h).
#include "Communication/PCLink/CommReplies.h"

bool CommReplies::Flush(const CommSendFn& send)
{
    bool all = true;
    size_t at = 0;
    for (const uint32_t len : lengths_) {
        if (send(bytes_.data() + at, len) != static_cast<int>(len)) {
            all = false;
            break;
        }
        at += len;
    }
    Clear();  // the capacity stays for the next frame
    return all;
}
