#pragma once
// One named, typed value of the settings tree: the registry value
// name, the registry type (4 = 32-bit little-endian number, 3 = binary, or
// whatever the registry reported on load), the raw bytes, the save flags, and
// a copy of the option as it was read from the registry.
//
// Thread rule: an option is its own lock; lock it around reading or changing
// its bytes (the tree does so in SetValue, Save, GetInt and GetInt64). Locks
// go parent before child: the node before its options.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/kernel/CriticalSection.h"
#include "support/CBuffer.h"

// Bit 0 of the flags: written by CSettings::Save with a mask that has bit 0.
inline constexpr std::uint32_t kOptionSaved = 1;

class COption : public platform::CriticalSection {
public:
    COption(std::string name, std::uint32_t type, const void* bytes, std::int32_t size,
            std::uint32_t flags = kOptionSaved);
    COption(const COption&) = delete;
    COption& operator=(const COption&) = delete;

    const std::string& GetName() const { return m_name; }
    std::uint32_t GetType() const { return m_type; }
    const CBuffer& GetValue() const { return m_value; }
    std::uint32_t GetFlags() const { return m_flags; }
    // The option as it was read from the registry; null for one made by SetValue.
    const COption* GetLoadedCopy() const { return m_loadedCopy.get(); }

    // Replaces the bytes and the type; false when the bytes cannot be kept.
    bool Set(const void* bytes, std::int32_t size, std::uint32_t type);
    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    // Keeps a copy of the option's present name, type, bytes and flags as its loaded copy.
    void KeepLoadedCopy();

    // The first 4 bytes as a little-endian number; missing bytes read as 0.
    std::uint32_t FirstFourBytes() const;

private:
    std::string m_name;
    std::uint32_t m_type;
    CBuffer m_value;
    std::uint32_t m_flags;
    std::unique_ptr<COption> m_loadedCopy;  // owned
};
