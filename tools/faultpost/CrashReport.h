#pragma once
// What a crash report holds, read from its report key: the program, the
// files with their captions, and the registry keys to include, exported in
// the .reg layout. Also the report's text for the user and its archive.
//
// Error model: Load returns false with a message when the key is missing;
// files that cannot be read are shown as such and left out of the archive.
// Thread rule: no shared state; one thread per object.
#include <cstdint>
#include <string>
#include <vector>

namespace faultpost {

struct ReportFile {
    std::string path;
    std::string caption;
};

class CrashReport {
public:
    // `keyPath` below HKEY_CURRENT_USER, as the sender's "/s" argument names
    // it. Everything is read at once; afterwards the process no longer holds
    // the registry file open.
    bool Load(const std::string& keyPath, std::string& error);

    // Everything the report holds, as the user reads it: the program, each
    // file (a text file in full, other files by their size) and the exported keys.
    std::string Describe() const;

    // Writes one tar archive "crash_report_N.tar" (the first free N) into
    // `folder` holding the files and "registry.reg"; its path in `archive`.
    bool Pack(const std::string& folder, std::string& archive, std::string& error) const;

    const std::string& moduleName() const { return m_moduleName; }
    const std::vector<ReportFile>& files() const { return m_files; }
    const std::vector<std::string>& registryKeys() const { return m_registryKeys; }
    const std::string& registryExport() const { return m_registryExport; }

private:
    bool Read(const std::string& keyPath, std::string& error);

    std::string m_keyPath;
    std::string m_moduleName;
    std::vector<ReportFile> m_files;
    std::vector<std::string> m_registryKeys;
    std::string m_registryExport;
};

// A ustar archive of named byte strings (names up to 100 bytes).
std::string TarArchive(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace faultpost
