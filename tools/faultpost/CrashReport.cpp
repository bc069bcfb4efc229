#include "CrashReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/crash/ReportFile.h"
#include "platform/registry/Registry.h"
#include "platform/sys/Sys.h"
#include "vistrelo-reg/regtext/RegText.h"

namespace faultpost {
namespace {

using namespace platform;
namespace fs = std::filesystem;

constexpr std::size_t kTarBlock = 512;
constexpr std::size_t kTarNameLength = 100;
constexpr const char* kRegistryEntry = "registry.reg";
constexpr const char* kFileNamePrefix = "file_name_";
constexpr const char* kFileDescriptionPrefix = "file_description_";

// Closes its handle when the scope ends, so the early returns and continues below need no cleanup.
// Copying one would close the same handle twice.
struct Key {
    HKEY handle = nullptr;
    ~Key() {
        if (handle) RegCloseKey(handle);
    }
};

struct Value {
    std::string name;
    DWORD type = 0;
    std::vector<std::uint8_t> data;
};

// Asks twice for each index: the first call learns the sizes, the second fetches name, type and
// data into buffers made from them. An error in either call ends the list, and the values read
// before it are still returned.
std::vector<Value> Values(HKEY key) {
    std::vector<Value> out;
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = 0, size = 0;
        char probe[1];
        nameLength = sizeof probe;
        ErrorCode err = RegEnumValue(key, i, probe, &nameLength, nullptr, nullptr, &size);
        if (err == ERROR_NO_MORE_ITEMS) break;
        // ERROR_MORE_DATA is expected here, since the one-byte probe has no room for a name and
        // its terminator.
        if (err != ERROR_SUCCESS && err != ERROR_MORE_DATA) break;
        Value v;
        std::vector<char> name(nameLength + 1);
        v.data.resize(size);
        DWORD capacity = static_cast<DWORD>(name.size());
        if (RegEnumValue(key, i, name.data(), &capacity, &v.type, v.data.data(), &size) != ERROR_SUCCESS) break;
        v.name.assign(name.data(), capacity);
        v.data.resize(size);
        out.push_back(std::move(v));
    }
    return out;
}

// Ignores the value's type and takes the bytes as they are. Registry strings are usually stored
// with a terminating zero, which would otherwise end up inside file paths and the report text.
std::string AsText(const Value& v) {
    std::string text(v.data.begin(), v.data.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// Works depth first: a key's section and values come before those of its subkeys, and each level
// extends the path, so key "B" under "A" is written as "A\B". One handle per level stays open
// during the recursion. A subkey that cannot be opened is skipped with everything below it.
void ExportTree(HKEY key, const std::string& path, regtext::RegTextWriter& writer) {
    writer.Section(path);
    for (const Value& v : Values(key)) writer.Value(v.name, v.type, v.data.data(), v.data.size());
    for (DWORD i = 0;; ++i) {
        char name[kMaxKeyNameLength + 1];
        DWORD length = sizeof name;
        if (RegEnumKeyEx(key, i, name, &length) != ERROR_SUCCESS) break;
        Key child;
        if (RegOpenKeyEx(key, name, KEY_READ, &child.handle) != ERROR_SUCCESS) continue;
        ExportTree(child.handle, path + "\\" + name, writer);
    }
}

bool ReadWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    // An empty file sets the fail bit on `all`, not on `in`, so it still counts as read, with no
    // bytes.
    return !in.bad();
}

// One zero byte anywhere makes the content binary, so UTF-16 text with ASCII letters is shown by
// its size only. An empty file counts as text.
bool LooksLikeText(const std::string& bytes) { return bytes.find('\0') == std::string::npos; }

// Fills the field with width - 1 zero-padded octal digits and a terminating zero: 0600 in a field
// of 8 becomes "0000600".
void Octal(char* field, std::size_t width, unsigned long long value) {
    std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), value);
}

}  // namespace

bool CrashReport::Load(const std::string& keyPath, std::string& error) {
    const bool loaded = Read(keyPath, error);
    // Everything is in memory now; a sender waits for a person for as long
    // as they like, and must not keep the user's settings file open meanwhile.
    RegReleaseHive();
    return loaded;
}

bool CrashReport::Read(const std::string& keyPath, std::string& error) {
    m_keyPath = keyPath;
    Key main;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, keyPath.c_str(), KEY_READ, &main.handle) != ERROR_SUCCESS) {
        error = "no crash report under HKEY_CURRENT_USER\\" + keyPath;
        return false;
    }
    m_moduleName = "Unknown";
    for (const Value& v : Values(main.handle)) {
        if (v.name == "ModuleName") m_moduleName = AsText(v);
    }
    Key files;
    if (RegOpenKeyEx(main.handle, "Files", KEY_READ, &files.handle) == ERROR_SUCCESS) {
        std::map<int, ReportFile> numbered;
        for (const Value& v : Values(files.handle)) {
            if (v.name.rfind(kFileNamePrefix, 0) == 0)
                numbered[std::atoi(v.name.c_str() + std::strlen(kFileNamePrefix))].path = AsText(v);
            else if (v.name.rfind(kFileDescriptionPrefix, 0) == 0)
                numbered[std::atoi(v.name.c_str() + std::strlen(kFileDescriptionPrefix))].caption = AsText(v);
        }
        for (auto& [n, file] : numbered) {
            if (!file.path.empty()) m_files.push_back(file);
        }
    }
    Key keys;
    regtext::RegTextWriter writer;
    if (RegOpenKeyEx(main.handle, "RegistryKeys", KEY_READ, &keys.handle) == ERROR_SUCCESS) {
        for (const Value& v : Values(keys.handle)) {
            const std::string named = AsText(v);
            m_registryKeys.push_back(named);
            std::string below, problem;
            if (!regtext::KeyPathBelowRoot(named, below, problem)) continue;
            Key exported;
            if (RegOpenKeyEx(HKEY_CURRENT_USER, below.c_str(), KEY_READ, &exported.handle) != ERROR_SUCCESS) continue;
            ExportTree(exported.handle, below, writer);
        }
    }
    m_registryExport = writer.text();
    return true;
}

std::string CrashReport::Describe() const {
    std::ostringstream out;
    out << "Crash report of " << m_moduleName << "\n\n";
    for (const ReportFile& file : m_files) {
        out << file.caption << ": " << file.path << "\n";
        std::string bytes;
        if (!ReadWhole(file.path, bytes)) {
            out << "  (cannot be read)\n\n";
            continue;
        }
        if (LooksLikeText(bytes)) out << bytes << "\n\n";
        else out << "  " << bytes.size() << " bytes\n\n";
    }
    out << "Registry keys:";
    for (const std::string& key : m_registryKeys) out << " " << key;
    out << "\n" << m_registryExport;
    return out.str();
}

std::string TarArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string archive;
    const unsigned long long now = static_cast<unsigned long long>(std::time(nullptr));
    for (const auto& [name, bytes] : entries) {
        char header[kTarBlock] = {};
        std::snprintf(header, kTarNameLength, "%s", name.c_str());
        Octal(header + 100, 8, 0600);
        Octal(header + 108, 8, 0);
        Octal(header + 116, 8, 0);
        Octal(header + 124, 12, bytes.size());
        Octal(header + 136, 12, now);
        std::memset(header + 148, ' ', 8);  // the checksum counts its own field as blanks
        header[156] = '0';
        std::memcpy(header + 257, "ustar", 6);
        std::memcpy(header + 263, "00", 2);
        // Six octal digits are enough: the sum is at most 512 * 255 = 130560, which is 377000 in
        // octal.
        unsigned sum = 0;
        for (unsigned char c : header) sum += c;
        std::snprintf(header + 148, 8, "%06o", sum);
        header[155] = ' ';
        archive.append(header, kTarBlock);
        archive += bytes;
        // Fills the last block: 1000 bytes leave 488 in it, so 24 zeros follow. The outer
        // remainder turns 512 into 0 when the size is already a multiple of the block or the entry
        // is empty.
        archive.append((kTarBlock - bytes.size() % kTarBlock) % kTarBlock, '\0');
    }
    // Two zero blocks mark the end of a tar archive.
    archive.append(2 * kTarBlock, '\0');
    return archive;
}

bool CrashReport::Pack(const std::string& folder, std::string& archive, std::string& error) const {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const ReportFile& file : m_files) {
        std::string bytes;
        if (!ReadWhole(file.path, bytes)) continue;
        entries.emplace_back(fs::path(file.path).filename().string(), std::move(bytes));
    }
    entries.emplace_back(kRegistryEntry, m_registryExport);
    const std::string text = TarArchive(entries);

    char path[platform::crash::kReportPathCapacity];
    const std::string withSlash = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const platform::sys::Fd fd = platform::crash::CreateReportFile(withSlash.c_str(), "crash_report", "tar", path);
    if (!fd) {
        error = "cannot create an archive in " + folder;
        return false;
    }
    if (!platform::sys::WriteAll(fd.get(), text.data(), text.size(), path)) {
        error = "cannot write " + std::string(path);
        return false;
    }
    archive = path;
    return true;
}

}  // namespace faultpost
