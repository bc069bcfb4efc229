#pragma once
// The connection under a reply that goes on after its request (LiveReply):
// writes that never wait, so one thread or one event loop can serve many such
// replies. The server's sockets implement it; tests put a recorder in its place.
#include <cstddef>

#include "remote/ISocket.h"

namespace remote {

// Thread rule: one thread writes to an output at a time. Lock rule: none.
class ILiveOutput {
public:
    virtual ~ILiveOutput() = default;
    // Bytes taken from the pieces in their order; 0 when the connection takes
    // nothing now (its send buffer is full: try again once it is writable);
    // -1 when the connection failed or the peer went away.
    virtual long TrySend(const SendPiece* pieces, std::size_t count) = 0;
};

}  // namespace remote
