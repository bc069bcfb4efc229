#pragma once
// Direct registry reads and writes for tests of code that stores settings, so
// that what the code wrote is checked against the hive itself; and a private
// hive for tests that spoil the hive file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "support/TempDir.h"

namespace regprobe {

using namespace platform;

// A key below HKEY_CURRENT_USER opened with full access, closed at the end.
class OpenKey {
public:
    explicit OpenKey(const std::string& path, bool create = true) {
        m_result = create ? RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, &m_key, nullptr)
                          : RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, &m_key);
        if (m_result != ERROR_SUCCESS) m_key = nullptr;
    }
    ~OpenKey() {
        if (m_key) RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    HKEY get() const { return m_key; }
    ErrorCode result() const { return m_result; }

private:
    HKEY m_key = nullptr;
    ErrorCode m_result;
};

struct StoredValue {
    ErrorCode result = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> bytes;
};

inline StoredValue Read(HKEY key, const char* name) {
    StoredValue value;
    DWORD size = 0;
    value.result = RegQueryValueEx(key, name, &value.type, nullptr, &size);
    if (value.result != ERROR_SUCCESS) return value;
    value.bytes.resize(size);
    value.result = RegQueryValueEx(key, name, &value.type, value.bytes.data(), &size);
    value.bytes.resize(size);
    return value;
}

inline ErrorCode Write(HKEY key, const char* name, DWORD type, const std::vector<std::uint8_t>& bytes) {
    return RegSetValueEx(key, name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::vector<std::uint8_t> Le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A key path of its own for the running test.
inline std::string TestKeyPath() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/' || c == '\\') c = '_';
    }
    return "Software\\Quorvanta\\Test\\" + name;
}

// Points XDG_CONFIG_HOME at a folder of its own for the life of the object,
// so the registry uses another hive file (it notices the change on its next call).
class PrivateHive {
public:
    PrivateHive() {
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        m_saved = saved ? saved : "";
        std::filesystem::create_directories(m_dir.path() / "Quorvanta");
        setenv("XDG_CONFIG_HOME", m_dir.str().c_str(), 1);
    }
    ~PrivateHive() { setenv("XDG_CONFIG_HOME", m_saved.c_str(), 1); }
    PrivateHive(const PrivateHive&) = delete;
    PrivateHive& operator=(const PrivateHive&) = delete;

    std::filesystem::path File() const { return m_dir.path() / "Quorvanta" / "registry.db"; }

private:
    std::string m_saved;
    test::TempDir m_dir{"vistrelo-hive"};
};

}  // namespace regprobe
