#include "store/CRegistryEx.h"

#include <cstring>
#include <vector>

#include "store/CopyCut.h"
#include "platform/kernel/ErrorCodes.h"

using namespace platform;

namespace {

constexpr DWORD kDwordSize = 4;


}  // namespace

std::uint32_t CRegistryEx::ReadDword(HKEY key, const char* name, DWORD& value, DWORD defaultValue) {
    DWORD size = 0;
    std::uint8_t bytes[kDwordSize] = {0, 0, 0, 0};
    DWORD capacity = kDwordSize;
    if (RegQueryValueEx(key, name, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        RegQueryValueEx(key, name, nullptr, bytes, &capacity) != ERROR_SUCCESS) {
        value = defaultValue;
        return 0;
    }
    value = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 | static_cast<DWORD>(bytes[2]) << 16 |
            static_cast<DWORD>(bytes[3]) << 24;
    return 0;
}

std::uint32_t CRegistryEx::WriteDword(HKEY key, const char* name, DWORD value) {
    const std::uint8_t bytes[kDwordSize] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                            static_cast<std::uint8_t>(value >> 16),
                                            static_cast<std::uint8_t>(value >> 24)};
    return RegSetValueEx(key, name, REG_DWORD, bytes, kDwordSize) == ERROR_SUCCESS ? 0 : E_FAIL;
}

std::uint32_t CRegistryEx::ReadString(HKEY key, const char* name, char* buffer, DWORD bufferSize,
                                      const char* defaultText) {
    if (!buffer || bufferSize == 0) return 0;
    std::memset(buffer, 0, bufferSize);
    const char* fallback = defaultText ? defaultText : "";

    DWORD size = 0;
    if (RegQueryValueEx(key, name, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        CopyCut(buffer, bufferSize, fallback, std::strlen(fallback));
        return 0;
    }
    // The whole value, however long: a read into the fixed buffer alone would
    // fail with ERROR_MORE_DATA for a long text, and the text is cut instead.
    std::vector<std::uint8_t> whole(size > 0 ? size : 1);
    DWORD capacity = size;
    if (RegQueryValueEx(key, name, nullptr, whole.data(), &capacity) != ERROR_SUCCESS) {
        CopyCut(buffer, bufferSize, fallback, std::strlen(fallback));
        return 0;
    }
    CopyCut(buffer, bufferSize, reinterpret_cast<const char*>(whole.data()), capacity);
    return 0;
}

std::uint32_t CRegistryEx::WriteString(HKEY key, const char* name, const char* text) {
    const char* value = text ? text : "";
    const auto size = static_cast<DWORD>(std::strlen(value) + 1);
    return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const std::uint8_t*>(value), size) == ERROR_SUCCESS
               ? 0
               : E_FAIL;
}
