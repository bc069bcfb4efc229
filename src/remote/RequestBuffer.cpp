#include "remote/RequestBuffer.h"

#include "remote/HttpConstants.h"

namespace remote {

RequestBuffer::State RequestBuffer::Append(const char* data, std::size_t size) {
    if (m_state != State::NeedMore) return m_state;
    // The blank line may straddle two blocks, so search a little before the new bytes.
    const std::size_t from = m_text.size() >= kHeaderEnd.size() - 1 ? m_text.size() - (kHeaderEnd.size() - 1) : 0;
    m_text.append(data, size);
    const std::size_t blank = m_text.find(kHeaderEnd, from);
    if (blank != std::string::npos) {
        m_state = blank + kHeaderEnd.size() <= kMaxRequestHeader ? State::Complete : State::TooLarge;
    } else if (m_text.size() >= kMaxRequestHeader) {
        m_state = State::TooLarge;
    }
    if (m_state == State::TooLarge) m_text.clear();
    return m_state;
}

}  // namespace remote
