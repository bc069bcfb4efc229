/*
 * Cuts a text into pairs in one pass and finds them by linear search: "a=1&b=2=3&&c" gives a with
 * "1", b with "2=3" and c with an empty value.
 */
#include "RequestText.h"

namespace swivelrig {

RequestText::RequestText(const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        // Tested before the next piece is cut, so what follows the last allowed pair is dropped
        // and flagged.
        if (m_pairs.size() == kMaxRequestPairs) {
            m_truncated = true;
            break;
        }
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (!pair.empty()) {
            if (equals == std::string::npos)
                m_pairs.emplace_back(pair, std::string());
            else
                m_pairs.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        }
        start = end + 1;
    }
}

const std::string* RequestText::Find(const std::string& key) const {
    for (const auto& pair : m_pairs)
        if (pair.first == key) return &pair.second;
    return nullptr;
}

}  // namespace swivelrig
