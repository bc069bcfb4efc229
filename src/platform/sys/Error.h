#pragma once
// A failed system call: its errno, the call's name and the object it was
// about (a path, a shared-memory name, a device, or the caller's label for a
// descriptor). The object is copied in, cut to kWhatCapacity, so an Error
// outlives the caller's strings; nothing here allocates, so a signal handler
// may build and read one.
// Thread rule: a value; no state shared between threads.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::sys {

class Error {
public:
    static constexpr std::size_t kWhatCapacity = 96;

    constexpr Error() = default;
    Error(int code, const char* call, std::string_view what) noexcept;

    int code() const { return m_code; }
    const char* call() const { return m_call; }
    const char* what() const { return m_what; }
    // "open /dev/video0 failed: No such file or directory (errno 2)"; allocates, so not for signal handlers.
    std::string Text() const;

private:
    int m_code = 0;
    const char* m_call = "";  // a literal: the wrappers name their own calls
    char m_what[kWhatCapacity] = {};
};

}  // namespace platform::sys
