/*
 * Keeps bytes in one block that it owns and obtains from a replaceable allocator. Appending
 * doubles the block through Grow until the new bytes fit, and copying is built from an empty
 * buffer plus Append. Allocators report failure with null, which the buffer turns into a
 * CBufferError.
 */
#include "support/CBuffer.h"

#include <cstring>
#include <new>
#include <string_view>

namespace {

class HeapAllocator : public IBufferAllocator {
public:
    std::uint8_t* Allocate(std::size_t size) noexcept override { return new (std::nothrow) std::uint8_t[size]; }
    void Free(std::uint8_t* block) noexcept override { delete[] block; }
};

}  // namespace

IBufferAllocator& IBufferAllocator::Default() {
    static HeapAllocator heap;
    return heap;
}

CBuffer::CBuffer(std::uint32_t options, IBufferAllocator& allocator)
    : m_options(options), m_allocator(&allocator) {
    m_data = m_allocator->Allocate(kBufferInitialCapacity);
    // The destructor does not run after this throw, and there is no block to free yet.
    if (!m_data) throw CBufferError(kBufferNoMemoryConstructor);
    m_capacity = kBufferInitialCapacity;
}

// Once the delegated constructor has finished, the object counts as constructed, so its destructor
// frees the block if Append throws. The position is not copied.
CBuffer::CBuffer(const CBuffer& other) : CBuffer(other.m_options, *other.m_allocator) {
    Append(other);
}

CBuffer& CBuffer::operator=(const CBuffer& other) {
    // Reset first would empty `other` as well when it is this buffer.
    if (this == &other) return *this;
    // The storage, options and allocator of this buffer stay its own; only the contents are
    // replaced.
    Reset();
    Append(other);
    return *this;
}

CBuffer::~CBuffer() {
    m_allocator->Free(m_data);
}

bool CBuffer::Grow(std::int32_t n) {
    // Doubling from 4096 reaches 8,388,608; the next step, 16,777,216, is over the limit and
    // returns false.
    if (n == kBufferGrowDouble) n = 2 * m_capacity;  // m_capacity <= 10,240,000: no overflow
    if (n <= 0 || n > kBufferMaxCapacity) return false;
    if (n > m_capacity) {
        std::uint8_t* bigger = m_allocator->Allocate(static_cast<std::size_t>(n));
        if (!bigger) throw CBufferError(kBufferNoMemoryGrow);
        // The old block is freed only after its bytes are copied, and the throw above comes before
        // any member changes.
        if (m_length > 0) std::memcpy(bigger, m_data, static_cast<std::size_t>(m_length));
        m_allocator->Free(m_data);
        m_data = bigger;
        m_capacity = n;
    } else if (n < m_length) {
        m_length = n;
    }
    return true;
}

bool CBuffer::SetLength(std::int32_t n) {
    // Raising the length does not initialise the bytes it takes in.
    if (n < 0 || n > m_capacity) return false;
    m_length = n;
    return true;
}

bool CBuffer::Append(const void* bytes, std::int32_t count) {
    if (count < 1 || !bytes) return false;
    // 64-bit sum: length + count may pass the 32-bit range.
    while (static_cast<std::int64_t>(m_length) + count > m_capacity) {
        if (!Grow(kBufferGrowDouble)) return false;
    }
    std::memcpy(m_data + m_length, bytes, static_cast<std::size_t>(count));
    m_length += count;
    return true;
}

bool CBuffer::Append(const CBuffer& other) {
    return Append(other.m_data, other.m_length);
}

bool CBuffer::Append(const char* text) {
    if (!text) return false;
    const std::size_t size = std::strlen(text);
    // Checked before the cast, since a larger size might not fit 32 bits.
    if (size > static_cast<std::size_t>(kBufferMaxCapacity)) return false;
    return Append(text, static_cast<std::int32_t>(size));
}

void CBuffer::Reset() {
    m_length = 0;
    m_position = 0;
}

std::string CBuffer::GetString() const {
    try {
        return std::string(reinterpret_cast<const char*>(m_data), static_cast<std::size_t>(m_length));
    } catch (const std::bad_alloc&) {
        throw CBufferError(kBufferNoMemoryGetString);
    }
}

bool CBuffer::GetValue(const std::string& key, std::string& value) const {
    value.clear();
    const std::string whole = GetString();
    // The protocols hand over zero-terminated texts: the text ends at the first zero.
    const std::string_view text(whole.c_str());
    const std::string pattern = key + "=";
    const std::size_t at = text.find(pattern);
    if (at == std::string_view::npos) return false;
    // For key "b" in "a=1&b=2" the match is at 4, the value starts at 6 and, with no "&" after it,
    // runs to the end: "2".
    const std::size_t start = at + pattern.size();
    const std::size_t end = text.find('&', start);
    value.assign(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    return true;
}
