#include "platform/crash/SafeText.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace platform::crash {
namespace {

struct Out {
    char* buf;
    std::size_t cap;
    std::size_t len = 0;
    void Put(char c) {
        // Holds one byte back for the terminator: with cap 8, seven characters are stored and
        // later ones are dropped.
        if (len + 1 < cap) buf[len++] = c;
    }
};

// The width is a minimum and includes the sign, so longer text is not shortened. For "-5" with
// width 4 and a zero pad, padding is 2 and the result is "-005".
void PutPadded(Out& out, const char* text, std::size_t length, int width, bool left, char pad) {
    int padding = width > static_cast<int>(length) ? width - static_cast<int>(length) : 0;
    if (!left) {
        // A zero pad goes after the sign, as printf does.
        if (pad == '0' && length > 0 && text[0] == '-') {
            out.Put('-');
            ++text;
            --length;
        }
        while (padding-- > 0) out.Put(pad);
    }
    for (std::size_t i = 0; i < length; ++i) out.Put(text[i]);
    if (left) {
        while (padding-- > 0) out.Put(' ');
    }
}

// Leaves the text unterminated and returns its length. Division yields the lowest digit first,
// hence the reversal through rev. The do loop runs once even for 0, which gives "0". A 64-bit
// value has at most 20 decimal digits, so 24 bytes also leave room for the caller's sign.
std::size_t Digits(char* tmp, unsigned long long value, unsigned base) {
    char rev[24];
    std::size_t n = 0;
    do {
        const unsigned digit = static_cast<unsigned>(value % base);
        rev[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0);
    for (std::size_t i = 0; i < n; ++i) tmp[i] = rev[n - 1 - i];
    return n;
}

}  // namespace

std::size_t SafeFormat(char* buffer, std::size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::size_t n = SafeFormatV(buffer, capacity, format, args);
    va_end(args);
    return n;
}

std::size_t SafeFormatV(char* buffer, std::size_t capacity, const char* format, va_list args) {
    if (capacity == 0) return 0;
    Out out{buffer, capacity};
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        ++p;
        bool left = false;
        char pad = ' ';
        // Flags come before the width, so in "%02d" the 0 is taken here and the 2 below becomes
        // the width.
        for (; *p == '-' || *p == '0'; ++p) {
            if (*p == '-') left = true;
            else pad = '0';
        }
        int width = 0;
        for (; *p >= '0' && *p <= '9'; ++p) width = width * 10 + (*p - '0');
        bool wide = false;
        if (p[0] == 'l' && p[1] == 'l') {
            wide = true;
            p += 2;
        }
        char tmp[24];
        switch (*p) {
        case 'd': {
            const long long v = wide ? va_arg(args, long long) : va_arg(args, int);
            std::size_t n = 0;
            unsigned long long magnitude = static_cast<unsigned long long>(v);
            if (v < 0) {
                tmp[n++] = '-';
                // Negating as unsigned also works for the smallest long long, whose magnitude does
                // not fit the signed type.
                magnitude = 0ull - magnitude;
            }
            n += Digits(tmp + n, magnitude, 10);
            PutPadded(out, tmp, n, width, left, left ? ' ' : pad);
            break;
        }
        case 'u':
        case 'x': {
            const unsigned long long v = wide ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
            const std::size_t n = Digits(tmp, v, *p == 'x' ? 16 : 10);
            PutPadded(out, tmp, n, width, left, left ? ' ' : pad);
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            if (!s) s = "(null)";
            PutPadded(out, s, SafeLength(s), width, left, ' ');
            break;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            PutPadded(out, &c, 1, width, left, ' ');
            break;
        }
        case '%':
            out.Put('%');
            break;
        case '\0':
            // The loop's own ++p then lands on the terminator again and ends the walk; without
            // this step it would read past the format.
            --p;  // a lone "%" at the end
            break;
        default:
            out.Put('%');
            out.Put(*p);
            break;
        }
    }
    // Put keeps len below cap, so this index is inside the buffer even when the text was cut.
    buffer[out.len] = '\0';
    return out.len;
}

std::size_t SafeLength(const char* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

std::size_t SafeCopy(char* out, std::size_t capacity, const char* text) {
    if (capacity == 0) return 0;
    std::size_t n = 0;
    for (; text[n] && n + 1 < capacity; ++n) out[n] = text[n];
    out[n] = '\0';
    return n;
}

std::size_t SafeAppend(char* out, std::size_t capacity, const char* text) {
    const std::size_t have = SafeLength(out);
    // Without this check, capacity - have would wrap to a huge size when the text is already
    // longer than capacity.
    if (have >= capacity) return have;
    return have + SafeCopy(out + have, capacity - have, text);
}

bool SafeStartsWith(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        // When text is the shorter one, its terminator differs from the prefix character, so the
        // comparison stops there.
        if (*text != *prefix) return false;
    }
    return true;
}

bool SafeParseUnsigned(const char** text, std::uint64_t* value) {
    const char* p = *text;
    // Returning before the assignments leaves *text and *value as they were when there is no
    // digit.
    if (*p < '0' || *p > '9') return false;
    std::uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    *text = p;
    *value = v;
    return true;
}

CalendarTime SafeCalendar(std::int64_t t) {
    // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
    std::int64_t days = t / 86400;
    std::int64_t rest = t % 86400;
    // Division truncates towards zero, so times before 1970 need a borrow: t = -1 gives day 0 and
    // rest -1, which becomes day -1 and rest 86399, or 23:59:59 on 31 December 1969.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Moves day 0 to 1 March of year 0, which puts the leap day at the end of each counted year.
    // The calendar repeats every 400 years, or 146097 days.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days so that dividing by 365 gives a year from 0 to 399. For t = 0,
    // dayOfEra is 135080, yearOfEra 369 and dayOfYear 306.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Counts months from March as 0. Day 306 gives mp 10, which is January, day 1.
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a year that began in March, so they belong to the next calendar
    // year: 369 + 4 * 400 + 1 = 1970.
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60)};
}

}  // namespace platform::crash
