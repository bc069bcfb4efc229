#include "platform/sys/Error.h"

#include <cstring>

namespace platform::sys {

Error::Error(int code, const char* call, std::string_view what) noexcept : m_code(code), m_call(call) {
    const std::size_t length = what.size() < kWhatCapacity ? what.size() : kWhatCapacity - 1;
    for (std::size_t i = 0; i < length; ++i) m_what[i] = what[i];
    m_what[length] = '\0';
}

std::string Error::Text() const {
    std::string text = m_call;
    if (m_what[0]) text += std::string(" ") + m_what;
    return text + " failed: " + std::strerror(m_code) + " (errno " + std::to_string(m_code) + ")";
}

}  // namespace platform::sys
