#pragma once
// The growable byte buffer: raw bytes, plus the one text operation
// the key=value protocols rely on, GetValue.
//
// Error model: operations return true/false as documented per operation; a capacity
// beyond kBufferMaxCapacity is a false, not an exception. Only a failed
// allocation throws, a CBufferError (CBufferError.h) whose text names the
// operation, and the buffer keeps its previous contents.
// Thread rule: no lock; a buffer belongs to one owner at a time.
#include <cstdint>
#include <string>

#include "support/CBufferError.h"
#include "support/IBufferAllocator.h"

inline constexpr std::int32_t kBufferInitialCapacity = 4096;
inline constexpr std::int32_t kBufferMaxCapacity = 10240000;
inline constexpr std::int32_t kBufferGrowDouble = -1;  // Grow's "twice the capacity"

class CBuffer {
public:
    // An empty buffer of capacity 4096; the system always passes options 0.
    explicit CBuffer(std::uint32_t options = 0, IBufferAllocator& allocator = IBufferAllocator::Default());
    // Capacity 4096, then the other's bytes appended (same allocator as the other).
    CBuffer(const CBuffer& other);
    // Reset, then the other's bytes appended; assigning a buffer to itself changes nothing.
    CBuffer& operator=(const CBuffer& other);
    virtual ~CBuffer();

    // New capacity n, or kBufferGrowDouble. False for n <= 0 or n > kBufferMaxCapacity.
    // A larger n reallocates; a smaller one keeps the storage and cuts the length to n.
    bool Grow(std::int32_t n);
    // True when 0 <= n <= capacity; otherwise nothing changes.
    bool SetLength(std::int32_t n);

    // False for a count below 1, or when doubling the capacity fails.
    bool Append(const void* bytes, std::int32_t count);
    bool Append(const CBuffer& other);
    // The text's characters without its terminator; false for null or "".
    bool Append(const char* text);

    // Length 0, position 0; the storage stays.
    void Reset();

    // The bytes as a text, a terminator after the length bytes.
    std::string GetString() const;

    // The value of `key` in a text of key=value pairs joined by "&": true and
    // the value when key + "=" occurs, false and "" otherwise. A plain
    // substring search over the text up to its first zero byte: the first
    // occurrence wins, also at the end of a longer key ("handle" is found in
    // "device_handle=7").
    bool GetValue(const std::string& key, std::string& value) const;

    std::uint8_t* GetData() { return m_data; }
    const std::uint8_t* GetData() const { return m_data; }
    std::int32_t GetLength() const { return m_length; }
    std::int32_t GetCapacity() const { return m_capacity; }
    std::int32_t GetPosition() const { return m_position; }
    void SetPosition(std::int32_t position) { m_position = position; }
    std::uint32_t GetOptions() const { return m_options; }

private:
    // Invariant: 0 <= m_length <= m_capacity <= kBufferMaxCapacity; bytes past
    // m_length are undefined.
    std::int32_t m_length = 0;
    std::int32_t m_capacity = 0;
    std::uint8_t* m_data = nullptr;  // owned, m_capacity bytes from m_allocator
    std::int32_t m_position = 0;
    std::uint32_t m_options = 0;
    IBufferAllocator* m_allocator;
};
