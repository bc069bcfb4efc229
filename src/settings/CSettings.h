#pragma once
// A node of the settings tree: the options held directly in one
// registry key and one child node per sub-key. The program keeps its video
// source settings in one such tree under "Software\Quorvanta\Vistrelo\VideoSource".
//
// A path names an option relative to a node: components separated by "\" or
// "/", the last one the option's name; empty components are skipped. Names
// compare case-insensitively (ASCII), as the registry's do, so that two
// spellings never become two options for the same registry value.
//
// Error model: Load and Save return 0 or the registry's error code (the tree
// keeps whatever it held by then); the others return found/set as booleans.
// Thread rule: a node is its own re-entrant lock; every operation holds it
// while it walks or changes the node's arrays and takes a child's or an
// option's lock inside it, always parent before child.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/CriticalSection.h"
#include "platform/registry/Registry.h"
#include "settings/COption.h"

// Load reads each value into a buffer of this size first and enlarges it when
// the registry reports that the data does not fit.
inline constexpr std::uint32_t kSettingsLoadDataSize = 1024;
// Load's name buffer, in characters with the terminator.
inline constexpr std::uint32_t kSettingsLoadNameSize = 260;
// The type SetInt gives its options.
inline constexpr std::uint32_t kSettingsIntType = platform::REG_DWORD;

class CSettings : public platform::CriticalSection {
public:
    CSettings() = default;
    CSettings(const CSettings&) = delete;
    CSettings& operator=(const CSettings&) = delete;

    // Trailing "\" and "/" are cut from the path.
    void SetKey(platform::HKEY root, const std::string& path);

    // Replaces the tree by what the registry holds below the node's key
    // (creating the key when it is missing). 0, or the registry's error code.
    platform::ErrorCode Load();
    // Writes every option whose flags share a bit with `mask`, then saves the
    // children with the same mask, all in one registry transaction: the tree
    // is written whole or, on any failure, not at all. 0, or the registry's
    // error code.
    platform::ErrorCode Save(std::uint32_t mask);

    // Sets the option that `path` names, creating the nodes on the way and the
    // option itself. Flags 0 keep an existing option's flags and give a new
    // option kOptionSaved. False when the path names no option.
    bool SetValue(const std::string& path, const void* bytes, std::int32_t size, std::uint32_t type,
                  std::uint32_t flags);
    // SetValue with the 4 little-endian bytes of `value` and type 4.
    bool SetInt(const std::string& path, std::int32_t value, std::uint32_t flags);

    // The option, or null; nothing is created.
    COption* Find(const std::string& path);
    // Found; the first 4 bytes of the value.
    bool GetInt(const std::string& path, std::int32_t& value);
    // Found; the first 4 bytes of the value as a signed number, widened. The
    // frame interval is stored in 4 bytes with -1 meaning "keep the camera's
    // own"; a high half of 0 would turn that into 4294967295.
    bool GetInt64(const std::string& path, std::int64_t& value);

    platform::HKEY GetRoot() const { return m_root; }
    const std::string& GetPath() const { return m_path; }
    const std::string& GetName() const { return m_name; }
    // The node's arrays, for readers that hold the node's lock.
    const std::vector<std::unique_ptr<COption>>& GetOptions() const { return m_options; }
    const std::vector<std::unique_ptr<CSettings>>& GetChildren() const { return m_children; }

private:
    CSettings(platform::HKEY root, std::string path, std::string name);

    // Save's work on this node and below, inside Save's transaction.
    platform::ErrorCode SaveNode(std::uint32_t mask);
    CSettings* FindChild(const std::string& name) const;
    COption* FindOption(const std::string& name) const;
    CSettings& AddChild(const std::string& name);
    // The node that holds the option `parts` names (the last part); null when
    // `create` is false and a node on the way is missing. Locks each node it
    // passes into `held`, so the caller keeps the whole chain locked.
    CSettings* WalkTo(const std::vector<std::string>& parts, bool create,
                      std::vector<std::unique_lock<CSettings>>& held);

    std::vector<std::unique_ptr<COption>> m_options;     // owned
    std::vector<std::unique_ptr<CSettings>> m_children;  // owned, one per sub-key
    platform::HKEY m_root = nullptr;
    std::string m_path;  // without trailing "\" or "/"
    std::string m_name;  // last component of the path; empty for the top node
};
