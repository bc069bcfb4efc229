#pragma once
// An owned file descriptor: closed exactly once, when the owner goes or is
// given another descriptor. close() is never retried: Linux frees the number
// even when close reports EINTR, and a retry could close a descriptor that
// another thread opened meanwhile. Closing is async-signal-safe.
// Thread rule: one owner at a time; moving hands the descriptor over.
namespace platform::sys {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives the descriptor up without closing it.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the descriptor held (if any) and takes `fd`.
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

}  // namespace platform::sys
