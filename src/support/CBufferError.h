#pragma once
// What CBuffer raises when storage cannot be allocated. what() is
// exactly one of the fixed message texts below, naming the operation; nothing
// else in the buffer throws.
#include <stdexcept>

class CBufferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message texts, one per operation that allocates.
inline constexpr const char* kBufferNoMemoryConstructor = "Insufficient Memory in CBuffer::CBuffer()";
inline constexpr const char* kBufferNoMemoryGrow = "Insufficient Memory in CBuffer::Grow()";
inline constexpr const char* kBufferNoMemoryReset = "Insufficient Memory in CBuffer::Reset()";
inline constexpr const char* kBufferNoMemoryGetString = "Insufficient Memory in CBuffer::GetString()";
