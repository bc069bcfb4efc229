#pragma once
// A plain TCP client for tests against the server on 127.0.0.1, optionally
// from another loopback address (any of 127.0.0.0/8), so that a test can play
// several peers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace test {

constexpr int kReplyLimitMs = 20000;  // generous: a reply normally comes within milliseconds

// Thread rule: one thread per client. Lock rule: none.
class LoopbackClient {
public:
    // receiveBuffer: bytes the kernel may hold for this client (0: its default).
    explicit LoopbackClient(std::uint16_t port, const char* from = nullptr, int receiveBuffer = 0) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && receiveBuffer > 0) setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (m_fd >= 0 && from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) Close();
        }
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
        m_connected = m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    }
    ~LoopbackClient() { Close(); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return m_connected; }
    int fd() const { return m_fd; }

    // True once the server has closed the connection (or reset it), waiting at most limitMs.
    bool ClosedByServer(int limitMs = kReplyLimitMs) {
        pollfd wait{m_fd, POLLIN, 0};
        if (poll(&wait, 1, limitMs) <= 0) return false;
        char byte;
        return recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

    bool Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            done += static_cast<std::size_t>(sent);
        }
        return true;
    }

    // Everything until the server closes; *closed tells whether it did within the limit.
    std::string ReadToClose(bool* closed = nullptr, int limitMs = kReplyLimitMs) {
        std::string bytes;
        bool ended = false;
        char block[8192];
        for (;;) {
            pollfd wait{m_fd, POLLIN, 0};
            const int ready = poll(&wait, 1, limitMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            const ssize_t got = recv(m_fd, block, sizeof block, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ended = true;  // an orderly close, or a reset
                break;
            }
            bytes.append(block, static_cast<std::size_t>(got));
        }
        if (closed) *closed = ended;
        return bytes;
    }

    // Reads into *bytes until `done(*bytes)` holds (true), the server closes
    // or nothing comes for limitMs (false).
    template <typename Done>
    bool ReadUntil(std::string* bytes, Done done, int limitMs = kReplyLimitMs) {
        char block[8192];
        while (!done(*bytes)) {
            pollfd wait{m_fd, POLLIN, 0};
            const int ready = poll(&wait, 1, limitMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            const ssize_t got = recv(m_fd, block, sizeof block, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return done(*bytes);
            bytes->append(block, static_cast<std::size_t>(got));
        }
        return true;
    }

    // A send that fails because the server already closed still reads what came.
    std::string Exchange(const std::string& request, bool* closed = nullptr) {
        Send(request);
        return ReadToClose(closed);
    }

    void Close() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

}  // namespace test
