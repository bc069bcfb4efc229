#pragma once
// A connected TCP socket of the server, by its descriptor.
#include "remote/ILiveOutput.h"
#include "remote/ISocket.h"

namespace remote {

// Thread rule: one thread sends at a time. Lock rule: none; the descriptor is
// borrowed and closed by its owner.
class PosixSocket final : public ISocket, public ILiveOutput {
public:
    explicit PosixSocket(int fd) : m_fd(fd) {}
    long Send(const char* data, std::size_t size) override;
    // One sendmsg for all pieces, so a header and its body leave in one call
    // and, on a fast link, in one segment.
    long SendPieces(const SendPiece* pieces, std::size_t count) override;
    // SendPieces without waiting for room in the send buffer.
    long TrySend(const SendPiece* pieces, std::size_t count) override;

private:
    int m_fd;
};

}  // namespace remote
