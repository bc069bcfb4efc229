/*
 * Picks single values out of a status text: FindValue scans for a key at a permitted position, and
 * FindDecimal takes its result and accepts it only when the whole value parses.
 */
#include "ptz/StatusValue.h"

#include <charconv>

bool FindValue(std::string_view text, std::string_view key, std::string& value) {
    value.clear();
    if (key.empty()) return false;
    for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        // With "optical_z=5&z=7" and key "z=", the hit at 8 follows "_" and is skipped; the one at
        // 12 follows "&" and gives "7".
        if (at != 0 && text[at - 1] != ' ' && text[at - 1] != '&') continue;
        const std::size_t begin = at + key.size();
        const std::size_t end = text.find('&', begin);
        value.assign(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        return true;
    }
    return false;
}

int FindDecimal(std::string_view text, std::string_view key) {
    std::string value;
    if (!FindValue(text, key, value) || value.empty()) return -1;
    const char* first = value.data();
    const char* last = value.data() + value.size();
    // from_chars accepts a minus sign but no plus, so a leading plus is stepped over first.
    if (*first == '+') ++first;
    int number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last) return -1;
    return number;
}
