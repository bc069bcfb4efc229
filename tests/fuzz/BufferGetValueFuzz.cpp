// Fuzzes CBuffer's key=value lookup, the parser behind the mount service's
// replies and notifications. Input: the first byte is the key's length, the
// key follows, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/CBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t keyLength = data[0] < size - 1 ? data[0] : size - 1;
    const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
    const std::uint8_t* text = data + 1 + keyLength;
    const std::size_t textLength = size - 1 - keyLength;
    if (textLength > static_cast<std::size_t>(kBufferMaxCapacity)) return 0;

    CBuffer buffer;
    if (textLength > 0 && !buffer.Append(text, static_cast<std::int32_t>(textLength))) std::abort();
    std::string value = "stale";
    const bool found = buffer.GetValue(key, value);

    // The text the lookup sees ends at its first zero byte.
    const std::string whole(reinterpret_cast<const char*>(text), textLength);
    const std::string seen(whole.c_str());
    const std::size_t at = seen.find(key + "=");
    if (found != (at != std::string::npos)) std::abort();
    if (!found && !value.empty()) std::abort();
    if (found) {
        if (value.find('&') != std::string::npos) std::abort();
        if (seen.compare(at + key.size() + 1, value.size(), value) != 0) std::abort();
        const std::size_t end = at + key.size() + 1 + value.size();
        if (end != seen.size() && seen[end] != '&') std::abort();
    }
    return 0;
}
