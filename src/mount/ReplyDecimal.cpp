/*
 * Scans blanks, sign and digits in one pass, clamping the magnitude before the sign is applied.
 */
#include "mount/ReplyDecimal.h"

#include <climits>

int ReplyDecimal(std::string_view text) {
    std::size_t i = 0;
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Counted past the limit by one at most, so it never overflows.
    constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kLimit) magnitude = kLimit;
    }
    // The magnitude may reach 2147483648, so "-2147483648" comes out exact, while the same digits
    // without the minus give 2147483647.
    if (negative) return static_cast<int>(-magnitude);
    return static_cast<int>(magnitude > INT_MAX ? INT_MAX : magnitude);
}
