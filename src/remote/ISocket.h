#pragma once
// What a reply needs of a connection: sending bytes. The server's sockets
// implement it (PosixSocket); tests put a recorder in its place.
#include <cstddef>

namespace remote {

// Thread rule: one thread sends on a socket at a time. Lock rule: none.
class ISocket {
public:
    virtual ~ISocket() = default;
    // Bytes taken (0 when the peer takes no more), or -1 on an error.
    virtual long Send(const char* data, std::size_t size) = 0;
};

}  // namespace remote
