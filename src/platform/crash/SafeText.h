#pragma once
// Text helpers that a signal handler may call: no allocation, no locks, no
// locale, nothing from stdio. They work on caller-owned fixed buffers.
//
// SafeFormat understands the conversions our crash texts use: %d %u %x with
// an optional "-" or "0" flag, a width and the "ll" length, %s, %c and %%.
// Integer arguments are int unless "ll" says long long (or unsigned for %u/%x
// which take unsigned int, "ll" unsigned long long). The output is always
// terminated and cut at the buffer's end; the result is its length.
//
// Thread rule: no shared state; any thread, also inside a signal handler.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace platform::crash {

std::size_t SafeFormat(char* out, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::size_t SafeFormatV(char* out, std::size_t capacity, const char* format, va_list args);

std::size_t SafeLength(const char* text);

// Copies `text` into `out` (capacity bytes, terminated); returns the copied length.
std::size_t SafeCopy(char* out, std::size_t capacity, const char* text);

// Appends `text` to the terminated text in `out`; returns the new length.
std::size_t SafeAppend(char* out, std::size_t capacity, const char* text);

bool SafeStartsWith(const char* text, const char* prefix);

// Reads an unsigned decimal number at *text and moves *text past it; false
// when there is no digit.
bool SafeParseUnsigned(const char** text, std::uint64_t* value);

// Broken-down calendar time from seconds since 1970 (the caller adds the zone offset), without
// the C library's time zone machinery (which takes locks).
struct CalendarTime {
    int year, month, day, hour, minute, second;
};
CalendarTime SafeCalendar(std::int64_t secondsSince1970);

}  // namespace platform::crash
