#pragma once
// The crash reporter: when the process dies of a fatal signal it writes a
// system information log and a minidump to the temporary folder, lists them
// in the report key, and starts the report sender (faultpost) with the key.
//
// The report key, below HKEY_CURRENT_USER (the interface with the sender):
//   ModuleName           REG_SZ     full path of the program, or "Unknown"
//   AutoRestart          REG_DWORD  restart after the report (nonzero = yes), kept modulo 256
//   AutoRestartCmdLine   REG_SZ     command line for the restart
//   AutoRestartMinDelay  REG_DWORD  milliseconds
//   RegistryKeys\reg_key_N                      keys whose contents go into the report
//   Files\file_name_N, Files\file_description_N files to send and their captions
//
// Where the sender is looked for: "faultpost" in the program's folder (the
// folder of /proc/self/exe), else in the "bin" folder beside it
// (<program folder>/../bin/faultpost, the installed layout where the program
// lives in a folder of its own under the prefix). When neither exists the
// first is kept, so a crash finds the sender missing and the system's own
// crash handling goes on.
//
// Start-up:
//   g_crashReporter = new CrashReporter("Quorvanta");
//   InstallExceptionFilter(g_crashReporter);
//   g_crashReporter->Open("Software\\Quorvanta\\Faultpost\\Vistrelo");
//   g_crashReporter->AddRegistryKey("HKEY_CURRENT_USER\\SOFTWARE\\Quorvanta\\Vistrelo");
//   g_crashReporter->SetAutoRestart(0); ...SetAutoRestartCmdLine(""); ...SetAutoRestartMinDelay(20000);
// ExitInstance: delete g_crashReporter; g_crashReporter = nullptr;
//
// The registry writes and the sender's start after a crash happen in a
// freshly started copy of the program (see CrashRecorder.h), since the
// crashed process may hold any lock; the filter itself only writes files.
//
// Thread rule: created, opened and destroyed on the start-up thread; the
// setters may be called from any one thread at a time. The exception filter
// runs on whichever thread crashed and touches only fixed copies of the
// key path and the sender path, made by the constructor and Open.
#include <cstdint>
#include <string>

#include "platform/crash/CrashHandler.h"
#include "platform/registry/Registry.h"

class CrashReporter {
public:
    explicit CrashReporter(const char* companyFolder);
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // Creates or opens the report key and its two sub-keys, empties the
    // sub-keys, sets "AutoRestartMinDelay" to 10000 and "ModuleName".
    bool Open(const char* keyPath);
    bool AddRegistryKey(const char* key);
    bool AddFile(const char* path, const char* caption);
    bool SetAutoRestart(std::uint32_t restart);
    bool SetAutoRestartCmdLine(const char* commandLine);
    bool SetAutoRestartMinDelay(std::uint32_t milliseconds);

    // Opens the keys of an existing report without emptying them (the
    // recorder of a crashed process adds the files to what start-up set).
    bool Reopen(const char* keyPath);

    // The filter that InstallExceptionFilter installs; async-signal-safe.
    static platform::crash::FilterResult ExceptionFilter(const platform::crash::CrashContext& crash);

    // The sender's arguments after a crash: " /s \"KEY\" /t 0", and " /k EXTRA"
    // when the extra key is set.
    std::string SenderCommandLine() const;

    const std::string& keyPath() const { return m_keyPath; }
    const std::string& senderPath() const { return m_senderPath; }

    // Where to look for the sender, most likely first (see above).
    static std::string FindSender(const std::string& programFolder);

    // Test seam: runs inside the filter after the log is written, so that a
    // test can make the filter itself crash.
    static void SetFaultHookForTest(void (*hook)());

private:
    bool AddNumbered(platform::HKEY key, const char* prefix, const char* text);
    void CloseKeys();
    void PublishToFilter() const;

    platform::HKEY m_mainKey = nullptr;
    platform::HKEY m_registryKeysKey = nullptr;
    platform::HKEY m_filesKey = nullptr;
    std::string m_keyPath;
    std::string m_senderPath;
    std::string m_extraKey;  // passed with " /k " when set; left empty by this program
};

// The process-wide reference through which the filter finds the reporter.
extern CrashReporter* g_crashReporter;

// Installs the reporter's exception filter for the fatal signals.
bool InstallExceptionFilter(CrashReporter* reporter);
