#pragma once
// A socket that keeps what a reply sends (and how long the login slow-down
// held it back), and can be told to take only a few
// bytes per call or to fail, so replies are checked byte for byte without a
// network.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "remote/ISocket.h"

namespace test {

// Thread rule: one thread per socket. Lock rule: none.
class RecordingSocket final : public remote::ISocket {
public:
    long Send(const char* data, std::size_t size) override {
        ++calls;
        if (failAfterBytes >= 0 && static_cast<long>(bytes.size()) >= failAfterBytes) return -1;
        std::size_t take = std::min(size, maxPerSend);
        if (failAfterBytes >= 0) take = std::min(take, static_cast<std::size_t>(failAfterBytes) - bytes.size());
        if (takesNothing) take = 0;
        bytes.append(data, take);
        return static_cast<long>(take);
    }

    // With `gathers`, one call takes bytes from several pieces, up to
    // maxPerSend in all, as a socket with sendmsg does.
    long SendPieces(const remote::SendPiece* pieces, std::size_t count) override {
        if (!gathers) return ISocket::SendPieces(pieces, count);
        ++calls;
        if (failAfterBytes >= 0 && static_cast<long>(bytes.size()) >= failAfterBytes) return -1;
        std::size_t budget = takesNothing ? 0 : maxPerSend;
        if (failAfterBytes >= 0) budget = std::min(budget, static_cast<std::size_t>(failAfterBytes) - bytes.size());
        long taken = 0;
        for (std::size_t i = 0; i < count && budget > 0; ++i) {
            const std::size_t take = std::min(pieces[i].size, budget);
            bytes.append(pieces[i].data, take);
            budget -= take;
            taken += static_cast<long>(take);
        }
        return taken;
    }

    // Takes the login slow-down on itself, as the server's sockets do, and
    // only notes how long it was.
    bool HoldReplyBack(std::uint32_t ms) override {
        heldBackMs.push_back(ms);
        return true;
    }

    std::string bytes;
    std::vector<std::uint32_t> heldBackMs;
    std::size_t calls = 0;
    bool gathers = false;
    std::size_t maxPerSend = static_cast<std::size_t>(-1);
    long failAfterBytes = -1;  // -1: never fails
    bool takesNothing = false;
};

}  // namespace test
