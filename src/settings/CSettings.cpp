/*
 * Mirrors a registry key and its sub-keys as a tree of nodes, and moves values between that tree
 * and the registry. Load rebuilds a node from its key and then recurses into the children, while
 * Save wraps the recursive SaveNode in one transaction. Path-based access splits the path into
 * names and lets WalkTo descend from this node, locking each node on the way. SetValue changes
 * only memory, so a new option or node reaches the registry at the next Save whose mask matches.
 * SetKey has to name the key before Load or Save can open it.
 */
#include "settings/CSettings.h"

#include <cstring>
#include <strings.h>

#include "platform/kernel/DebugTrace.h"
#include "platform/registry/RegTransaction.h"

namespace {

constexpr const char* kPathSeparators = "\\/";
constexpr platform::REGSAM kLoadAccess = platform::KEY_READ | platform::KEY_WRITE;

// The components of a path, split at "\" and "/"; empty ones are skipped.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes path.size() so that a path ending in a separator still gets one last
    // pass, which finds an empty rest and stops. For example "\A//B\" yields "A" and "B".
    while (start <= path.size()) {
        const std::size_t end = path.find_first_of(kPathSeparators, start);
        const std::size_t stop = end == std::string::npos ? path.size() : end;
        if (stop > start) parts.push_back(path.substr(start, stop - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// Every lookup of a node or option goes through this comparison, which keeps "Rate" and "rate"
// from becoming two entries.
bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Closes a key handle when the scope ends.
class KeyCloser {
public:
    explicit KeyCloser(platform::HKEY key) : m_key(key) {}
    ~KeyCloser() { platform::RegCloseKey(m_key); }
    KeyCloser(const KeyCloser&) = delete;
    KeyCloser& operator=(const KeyCloser&) = delete;

private:
    platform::HKEY m_key;
};

}  // namespace

CSettings::CSettings(platform::HKEY root, std::string path, std::string name)
    : m_root(root), m_path(std::move(path)), m_name(std::move(name)) {}

void CSettings::SetKey(platform::HKEY root, const std::string& path) {
    platform::SingleLock lock(*this);
    m_root = root;
    m_path = path;
    while (!m_path.empty() && std::strchr(kPathSeparators, m_path.back())) m_path.pop_back();
}

platform::ErrorCode CSettings::Load() {
    using namespace platform;
    SingleLock lock(*this);
    HKEY key = nullptr;
    const ErrorCode opened = RegCreateKeyEx(m_root, m_path.c_str(), kLoadAccess, &key, nullptr);
    if (opened != ERROR_SUCCESS) return opened;
    {
        KeyCloser closer(key);
        // Clearing destroys the options and child nodes, so pointers obtained earlier from Find or
        // GetChildren dangle after a Load.
        m_options.clear();
        m_children.clear();

        // One buffer serves all values of this node and keeps its enlarged size, so later large
        // values need fewer second reads.
        std::vector<std::uint8_t> data(kSettingsLoadDataSize);
        for (DWORD index = 0;; ++index) {
            char name[kSettingsLoadNameSize];
            DWORD nameLength = 0;
            DWORD type = REG_NONE;
            DWORD size = 0;
            ErrorCode result;
            // Repeats the read of the same index until the value fits or its name proves too long.
            // A 3000-byte value fails with the first 1024-byte buffer, the size query reports
            // 3000, the buffer grows and the next pass succeeds.
            for (;;) {
                // Both lengths are in-out parameters that the previous call overwrote, so they
                // must be set to the full buffer sizes before each read.
                nameLength = kSettingsLoadNameSize;
                size = static_cast<DWORD>(data.size());
                result = RegEnumValue(key, index, name, &nameLength, &type, data.data(), &size);
                if (result != ERROR_MORE_DATA) break;
                // The data or the name does not fit; only the data buffer can grow.
                DWORD needed = 0;
                nameLength = kSettingsLoadNameSize;
                RegEnumValue(key, index, name, &nameLength, nullptr, nullptr, &needed);
                // The data would have fitted, so the name is what did not. The result stays
                // ERROR_MORE_DATA, which the check after the loop takes as the sign to skip this
                // value.
                if (needed <= data.size()) break;
                data.resize(needed);
            }
            if (result == ERROR_MORE_DATA) {
                DebugTracef("CSettings::Load: value %u of %s has a name longer than %u characters; skipped\n",
                            index, m_path.c_str(), kSettingsLoadNameSize - 1);
                continue;
            }
            if (result == ERROR_NO_MORE_ITEMS) break;
            if (result != ERROR_SUCCESS) return result;
            auto option = std::make_unique<COption>(std::string(name, nameLength), type, data.data(),
                                                    static_cast<std::int32_t>(size));
            // Taken before the option joins the tree, so the copy holds exactly what was read,
            // whatever SetValue does later.
            option->KeepLoadedCopy();
            m_options.push_back(std::move(option));
        }

        for (DWORD index = 0;; ++index) {
            char name[kSettingsLoadNameSize];
            DWORD nameLength = kSettingsLoadNameSize;
            const ErrorCode result = RegEnumKeyEx(key, index, name, &nameLength);
            if (result == ERROR_NO_MORE_ITEMS) break;
            if (result != ERROR_SUCCESS) return result;
            // Only the name is recorded here; the child's own values and sub-keys are read by its
            // Load below.
            AddChild(std::string(name, nameLength));
        }
    }

    // The children open their keys by full path from the root, not through this node's handle,
    // which is already closed. Recursion therefore keeps no chain of open keys, and the first
    // error ends it.
    for (const auto& child : m_children) {
        const ErrorCode result = child->Load();
        if (result != ERROR_SUCCESS) return result;
    }
    return ERROR_SUCCESS;
}

platform::ErrorCode CSettings::Save(std::uint32_t mask) {
    using namespace platform;
    // The node's lock before the hive's (the transaction holds it), as Load
    // takes them; the whole tree is one transaction, so a crash never leaves
    // half of it written.
    SingleLock lock(*this);
    std::unique_ptr<RegTransaction> transaction;
    ErrorCode result = RegTransaction::Begin(transaction);
    // Each step runs only if the one before succeeded, so an error in any node skips Commit and is
    // the code returned.
    if (result == ERROR_SUCCESS) result = SaveNode(mask);
    if (result == ERROR_SUCCESS) result = transaction->Commit();
    return result;
}

platform::ErrorCode CSettings::SaveNode(std::uint32_t mask) {
    using namespace platform;
    // For the top node this lock is already held by Save, which works because the lock is
    // re-entrant.
    SingleLock lock(*this);
    HKEY key = nullptr;
    const ErrorCode opened = RegCreateKeyEx(m_root, m_path.c_str(), KEY_ALL_ACCESS, &key, nullptr);
    if (opened != ERROR_SUCCESS) return opened;
    {
        KeyCloser closer(key);
        for (const auto& option : m_options) {
            SingleLock optionLock(*option);
            // One shared bit is enough: flags 3 are written with mask 1 or mask 2, but flags 0
            // with no mask at all.
            if ((option->GetFlags() & mask) == 0) continue;
            const CBuffer& value = option->GetValue();
            const ErrorCode result = RegSetValueEx(key, option->GetName().c_str(), option->GetType(),
                                                   value.GetData(), static_cast<DWORD>(value.GetLength()));
            if (result != ERROR_SUCCESS) return result;
        }
    }
    for (const auto& child : m_children) {
        const ErrorCode result = child->SaveNode(mask);
        if (result != ERROR_SUCCESS) return result;
    }
    return ERROR_SUCCESS;
}

bool CSettings::SetValue(const std::string& path, const void* bytes, std::int32_t size, std::uint32_t type,
                         std::uint32_t flags) {
    const std::vector<std::string> parts = SplitPath(path);
    if (parts.empty()) return false;
    std::vector<std::unique_lock<CSettings>> held;
    // Declared before the walk, `held` keeps every node from here to the target locked until the
    // function returns, so no other thread can add the same option between the lookup and the
    // push.
    CSettings* node = WalkTo(parts, true, held);

    if (COption* option = node->FindOption(parts.back())) {
        platform::SingleLock optionLock(*option);
        if (!option->Set(bytes, size, type)) return false;
        if (flags != 0) option->SetFlags(flags);
        return true;
    }
    // Created empty and filled by Set, because the constructor cannot report that the bytes were
    // refused. The option is added to the node only after Set succeeds.
    auto option = std::make_unique<COption>(parts.back(), type, nullptr, 0, flags != 0 ? flags : kOptionSaved);
    if (!option->Set(bytes, size, type)) return false;
    node->m_options.push_back(std::move(option));
    return true;
}

bool CSettings::SetInt(const std::string& path, std::int32_t value, std::uint32_t flags) {
    const auto bits = static_cast<std::uint32_t>(value);
    // Shifting the unsigned bits fixes the byte order whatever the machine's own: 258 is stored as
    // 02 01 00 00, and -1 as four FF bytes.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                   static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    return SetValue(path, bytes, sizeof bytes, kSettingsIntType, flags);
}

COption* CSettings::Find(const std::string& path) {
    const std::vector<std::string> parts = SplitPath(path);
    if (parts.empty()) return nullptr;
    std::vector<std::unique_lock<CSettings>> held;
    CSettings* node = WalkTo(parts, false, held);
    return node ? node->FindOption(parts.back()) : nullptr;
}

bool CSettings::GetInt(const std::string& path, std::int32_t& value) {
    const std::vector<std::string> parts = SplitPath(path);
    if (parts.empty()) return false;
    std::vector<std::unique_lock<CSettings>> held;
    // Walks the path itself instead of calling Find, whose locks end with its return; here the
    // node stays locked while the option is locked and read.
    CSettings* node = WalkTo(parts, false, held);
    COption* option = node ? node->FindOption(parts.back()) : nullptr;
    if (!option) return false;
    platform::SingleLock optionLock(*option);
    value = static_cast<std::int32_t>(option->FirstFourBytes());
    return true;
}

bool CSettings::GetInt64(const std::string& path, std::int64_t& value) {
    std::int32_t low = 0;
    // When the option is missing, the caller's value is left as it was, so a default set
    // beforehand survives.
    if (!GetInt(path, low)) return false;
    value = low;  // signed, so that a stored -1 ("keep the camera's frame duration") reads back as -1
    return true;
}

CSettings* CSettings::FindChild(const std::string& name) const {
    for (const auto& child : m_children) {
        if (SameName(child->m_name, name)) return child.get();
    }
    return nullptr;
}

COption* CSettings::FindOption(const std::string& name) const {
    for (const auto& option : m_options) {
        if (SameName(option->GetName(), name)) return option.get();
    }
    return nullptr;
}

CSettings& CSettings::AddChild(const std::string& name) {
    // The constructor is private, which rules out make_unique. The child inherits the root and
    // gets the full path, so "A" under "Base" becomes "Base\A". Nodes live on the heap, so the
    // returned reference stays valid when the array grows.
    m_children.push_back(std::unique_ptr<CSettings>(new CSettings(m_root, m_path + "\\" + name, name)));
    return *m_children.back();
}

CSettings* CSettings::WalkTo(const std::vector<std::string>& parts, bool create,
                             std::vector<std::unique_lock<CSettings>>& held) {
    CSettings* node = this;
    held.emplace_back(*node);
    // The last part names the option and is not walked. For "A\B\C" this locks the start node, A
    // and B in that order and returns B; a single part returns the start node itself.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        CSettings* child = node->FindChild(parts[i]);
        if (!child) {
            if (!create) return nullptr;
            child = &node->AddChild(parts[i]);
        }
        // The child is locked while its parent is still held, which keeps the parent-before-child
        // order that all operations share.
        held.emplace_back(*child);
        node = child;
    }
    return node;
}
