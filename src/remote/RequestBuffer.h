#pragma once
// Collects the bytes of one request until its header block has ended.
#include <cstddef>
#include <string>

namespace remote {

// Thread rule: used by one connection thread only. Lock rule: none.
class RequestBuffer {
public:
    enum class State {
        NeedMore,  // no blank line yet
        Complete,  // the header block ended; Text() is what arrived so far
        TooLarge,  // the header block did not end within kMaxRequestHeader bytes
    };

    // Appends one received block and tells what the request looks like now.
    // Once Complete or TooLarge, further blocks are ignored.
    State Append(const char* data, std::size_t size);

    State state() const { return m_state; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
    State m_state = State::NeedMore;
};

}  // namespace remote
