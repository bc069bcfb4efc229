#pragma once
// What a reply needs of a connection: sending bytes. The server's sockets
// implement it (PosixSocket); tests put a recorder in its place.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace remote {

class LiveReply;

// One piece of a reply that goes out together with others (a header block
// and its body).
struct SendPiece {
    const char* data;
    std::size_t size;
};

// Thread rule: one thread sends on a socket at a time. Lock rule: none.
class ISocket {
public:
    virtual ~ISocket() = default;
    // Bytes taken (0 when the peer takes no more), or -1 on an error.
    virtual long Send(const char* data, std::size_t size) = 0;
    // Bytes taken from the pieces in their order, as Send counts them. A
    // socket that can gather sends them in one call; any other sends the
    // first piece that is not empty.
    virtual long SendPieces(const SendPiece* pieces, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (pieces[i].size > 0) return Send(pieces[i].data, pieces[i].size);
        }
        return 0;
    }
    // Holds the reply back for up to `ms` (the login slow-down) with the
    // connection counted as only waiting meanwhile, so that its owner may
    // take it away for a newer connection, which ends the wait at once (and
    // the reply then goes nowhere). False when this socket cannot do that;
    // the caller waits by itself then.
    virtual bool HoldReplyBack(std::uint32_t ms) {
        (void)ms;
        return false;
    }
    // Takes over a reply that goes on after the request (the picture stream):
    // the connection serves it until it is done, once the handler has
    // returned. False, with `reply` left to the caller, when this connection
    // cannot carry one; the caller answers in another way then.
    virtual bool StartLiveReply(std::unique_ptr<LiveReply>& reply) {
        (void)reply;
        return false;
    }
};

}  // namespace remote
