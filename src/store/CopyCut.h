#pragma once
// Copying a text into a fixed field of a settings record: never past the
// field, always terminated, cut at the first zero byte of the source.
#include <cstddef>
#include <cstring>

// Copies at most size - 1 characters of `text` (up to `length` bytes or its
// first zero) into `buffer` and terminates it; nothing for a size of 0.
inline void CopyCut(char* buffer, std::size_t size, const char* text, std::size_t length) {
    if (size == 0) return;
    std::size_t count = 0;
    while (count < length && count + 1 < size && text[count] != '\0') ++count;
    std::memcpy(buffer, text, count);
    buffer[count] = '\0';
}
