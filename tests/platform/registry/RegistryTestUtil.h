/*
 * Wraps the registry calls so that tests can write, read and list values with standard types. The
 * setters return the error code and GetString folds it into its text, while the two listing
 * functions fail an expectation on an unexpected error and return the names gathered so far.
 */
#pragma once
// Small helpers shared by the registry tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"

namespace regtest {

using namespace platform;

inline ErrorCode SetString(HKEY key, const char* name, const std::string& text) {
    // The size includes the terminating NUL, so "abc" is stored as 4 bytes.
    return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
}

inline ErrorCode SetDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueEx(key, name, REG_DWORD, reinterpret_cast<const std::uint8_t*>(&value), sizeof value);
}

// The value's text, or "<error N>".
inline std::string GetString(HKEY key, const char* name) {
    DWORD size = 0, type = 0;
    ErrorCode err = RegQueryValueEx(key, name, &type, nullptr, &size);
    if (err != ERROR_SUCCESS) return "<error " + std::to_string(err) + ">";
    // The spare zero byte ends the text even when the stored data has no NUL of its own.
    std::vector<std::uint8_t> buf(size + 1, 0);
    err = RegQueryValueEx(key, name, &type, buf.data(), &size);
    if (err != ERROR_SUCCESS) return "<error " + std::to_string(err) + ">";
    return std::string(reinterpret_cast<const char*>(buf.data()));
}

inline std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // Goes in as the buffer size and comes back as the name's length, so it must be set again
        // on every round.
        DWORD length = sizeof name;
        const ErrorCode err = RegEnumValue(key, i, name, &length, nullptr, nullptr, nullptr);
        if (err != ERROR_SUCCESS) {
            EXPECT_EQ(err, ERROR_NO_MORE_ITEMS);
            break;
        }
        names.emplace_back(name, length);
    }
    return names;
}

inline std::vector<std::string> SubKeyNames(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD length = sizeof name;
        const ErrorCode err = RegEnumKeyEx(key, i, name, &length);
        if (err != ERROR_SUCCESS) {
            EXPECT_EQ(err, ERROR_NO_MORE_ITEMS);
            break;
        }
        names.emplace_back(name, length);
    }
    return names;
}

// Closes a key at the end of a scope.
class KeyCloser {
public:
    explicit KeyCloser(HKEY& key) : m_key(key) {}
    ~KeyCloser() {
        if (m_key) RegCloseKey(m_key);
    }

private:
    // A reference, so the destructor sees the handle's value at scope end: a key opened after the
    // closer was made is closed too, and a null one is skipped. The variable must outlive the
    // closer.
    HKEY& m_key;
};

}  // namespace regtest
