/*
 * Stores one typed registry value as raw bytes and hands its first bytes out as a number; every
 * change of bytes goes through Set, which replaces the type only once the new bytes are in.
 */
#include "settings/COption.h"

#include <algorithm>
#include <cstring>

COption::COption(std::string name, std::uint32_t type, const void* bytes, std::int32_t size,
                 std::uint32_t flags)
    : m_name(std::move(name)), m_type(type), m_flags(flags) {
    if (size > 0) m_value.Append(bytes, size);
}

bool COption::Set(const void* bytes, std::int32_t size, std::uint32_t type) {
    if (size < 0) return false;
    m_value.Reset();
    // An empty value is a value too: CBuffer's append refuses a count of 0.
    if (size > 0 && !m_value.Append(bytes, size)) return false;
    m_type = type;
    return true;
}

void COption::KeepLoadedCopy() {
    // The copy is a separate COption without a loaded copy of its own, so later Set calls leave it
    // untouched.
    m_loadedCopy = std::make_unique<COption>(m_name, m_type, m_value.GetData(), m_value.GetLength(), m_flags);
}

std::uint32_t COption::FirstFourBytes() const {
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    // A two-byte value 2C 01 leaves bytes 2 and 3 at 0 and yields 0x12C, that is 300.
    std::memcpy(bytes, m_value.GetData(), static_cast<std::size_t>(std::min(m_value.GetLength(), 4)));
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
