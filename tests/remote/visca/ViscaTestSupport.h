#pragma once
// Writing VISCA datagrams as the hex dumps a controller's manual shows, and a
// UDP client on the loopback that sends one and collects the replies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "remote/visca/ViscaMessage.h"

namespace test {

// "81 01 06 04 FF" to bytes.
inline visca::Bytes Hex(const std::string& text) {
    visca::Bytes bytes;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) bytes.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return bytes;
}

inline std::string HexText(const visca::Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

// A whole datagram: the header for `payload` with the given type and sequence number.
inline visca::Bytes Datagram(std::uint16_t type, std::uint32_t sequence, const std::string& payload) {
    const visca::Bytes body = Hex(payload);
    visca::Bytes out{static_cast<std::uint8_t>(type >> 8),       static_cast<std::uint8_t>(type),
                     static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size()),
                     static_cast<std::uint8_t>(sequence >> 24),  static_cast<std::uint8_t>(sequence >> 16),
                     static_cast<std::uint8_t>(sequence >> 8),   static_cast<std::uint8_t>(sequence)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline visca::Bytes Command(std::uint32_t sequence, const std::string& payload) {
    return Datagram(visca::kTypeCommand, sequence, payload);
}
inline visca::Bytes Inquiry(std::uint32_t sequence, const std::string& payload) {
    return Datagram(visca::kTypeInquiry, sequence, payload);
}
inline visca::Bytes Reply(std::uint32_t sequence, const std::string& payload) {
    return Datagram(visca::kTypeReply, sequence, payload);
}

constexpr int kViscaReplyLimitMs = 20000;  // generous: a reply normally comes within a millisecond

// A socket of `type` connected to the listener on 127.0.0.1:port.
// Thread rule: one thread. Lock rule: none.
class LoopbackSocket {
public:
    LoopbackSocket(int type, std::uint16_t port) {
        m_fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
        if (m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~LoopbackSocket() {
        if (m_fd >= 0) close(m_fd);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    bool ok() const { return m_fd >= 0; }

protected:
    int m_fd = -1;
};

class UdpClient : public LoopbackSocket {
public:
    explicit UdpClient(std::uint16_t port) : LoopbackSocket(SOCK_DGRAM, port) {}

    bool Send(const visca::Bytes& datagram) {
        return send(m_fd, datagram.data(), datagram.size(), 0) == static_cast<ssize_t>(datagram.size());
    }

    // The next datagram, or an empty one when none came within the limit.
    visca::Bytes Receive(int limitMs = kViscaReplyLimitMs) {
        pollfd wait{m_fd, POLLIN, 0};
        if (poll(&wait, 1, limitMs) != 1) return {};
        visca::Bytes bytes(256);
        const ssize_t got = recv(m_fd, bytes.data(), bytes.size(), 0);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }

    // Sends and collects `count` replies.
    std::vector<visca::Bytes> Exchange(const visca::Bytes& datagram, std::size_t count) {
        std::vector<visca::Bytes> replies;
        if (!Send(datagram)) return replies;
        for (std::size_t i = 0; i < count; ++i) replies.push_back(Receive());
        return replies;
    }
};

// A controller of the TCP form: bare messages on one connection.
class TcpController : public LoopbackSocket {
public:
    explicit TcpController(std::uint16_t port) : LoopbackSocket(SOCK_STREAM, port) {}

    bool Send(const std::string& hex) {
        const visca::Bytes bytes = Hex(hex);
        return send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // The next `count` bytes as hex; fewer when the connection ends or nothing more comes within the limit.
    std::string Read(std::size_t count) {
        visca::Bytes got;
        while (got.size() < count) {
            pollfd wait{m_fd, POLLIN, 0};
            if (poll(&wait, 1, kViscaReplyLimitMs) != 1) break;
            std::uint8_t buffer[64];
            const ssize_t n = recv(m_fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return HexText(got);
    }

    // True when the server closed the connection.
    bool Closed() {
        pollfd wait{m_fd, POLLIN, 0};
        std::uint8_t byte;
        return poll(&wait, 1, kViscaReplyLimitMs) == 1 && recv(m_fd, &byte, 1, 0) == 0;
    }
};

}  // namespace test
