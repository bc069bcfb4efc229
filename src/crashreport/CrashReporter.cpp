#include "crashreport/CrashReporter.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "crashreport/CrashRecorder.h"
#include "platform/crash/CrashLogBuffer.h"
#include "platform/crash/ReportFile.h"
#include "platform/crash/SafeText.h"
#include "platform/crash/SystemFacts.h"
#include "platform/crash/SystemInfoLog.h"
#include "platform/kernel/Paths.h"
#include "platform/sys/Sys.h"

extern char** environ;

using namespace platform;
using namespace platform::crash;

CrashReporter* g_crashReporter = nullptr;

namespace {

constexpr const char* kSenderName = "faultpost";
constexpr const char* kRegistryKeysName = "RegistryKeys";
constexpr const char* kFilesName = "Files";
constexpr DWORD kOpenMinDelayMs = 10000;
constexpr DWORD kAutoRestartModulo = 256;
constexpr std::size_t kFilterTextCapacity = 4096;

// What the filter needs, copied into fixed storage before any crash so that
// the filter reads no object that the crash may have spoilt.
struct FilterState {
    char keyPath[kFilterTextCapacity];
    char senderPath[kFilterTextCapacity];
    char extraKey[kFilterTextCapacity];
    char tempFolder[kFilterTextCapacity];  // with its trailing "/"; empty when there is none
    SystemFacts facts;
};
// Zero-initialised, so every path reads as empty until PublishToFilter or InstallExceptionFilter
// fills it.
FilterState g_filterState;
CrashLogBuffer g_logBuffer;
// Set only after the recorder has reported success; from then on a further crash returns Handled
// at once and makes no second report.
std::atomic<bool> g_senderLaunched{false};
std::atomic<void (*)()> g_faultHook{nullptr};

std::string ProgramPath() {
    char buf[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("Unknown");
}

bool SetString(HKEY key, const char* name, const char* text) {
    if (!key) return false;
    // The stored size of a REG_SZ includes the terminator, hence the + 1.
    return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const std::uint8_t*>(text),
                         static_cast<DWORD>(std::char_traits<char>::length(text) + 1)) == ERROR_SUCCESS;
}

bool SetNumber(HKEY key, const char* name, DWORD value) {
    if (!key) return false;
    // Lowest byte first, whatever the processor's own order: 10000 (0x2710) is stored as 10 27 00
    // 00.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return RegSetValueEx(key, name, REG_DWORD, bytes, sizeof bytes) == ERROR_SUCCESS;
}

void DeleteAllValues(HKEY key) {
    char name[kMaxValueNameLength + 1];
    for (;;) {
        // RegEnumValue overwrites length with the name's length, so it must be set to the full
        // buffer size again on each pass.
        DWORD length = sizeof name;
        // Index 0 every time, because each deletion moves the remaining values down. A failed
        // deletion has to end the loop, or the same value would be met for ever.
        if (RegEnumValue(key, 0, name, &length, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return;
        if (RegDeleteValue(key, name) != ERROR_SUCCESS) return;
    }
}

// " /s \"KEY\" /t 0" and " /k EXTRA" when set.
std::size_t FormatSenderCommandLine(char* out, std::size_t capacity, const char* keyPath, const char* extraKey) {
    // For the key path A\B and the extra key X the result is: /s "A\B" /t 0 /k X, with a leading
    // blank. The quotes keep a key path with blanks in one piece when SplitCommandLine takes the
    // line apart.
    std::size_t n = SafeFormat(out, capacity, " /s \"%s\" /t 0", keyPath);
    if (extraKey[0]) n = SafeFormat(out + n, capacity - n, " /k %s", extraKey) + n;
    return n;
}

// Starts the recorder (a fresh copy of this program) and waits for its verdict.
bool StartRecorder(const char* commandLine, const char* logPath, const char* dumpPath) {
    const char* argv[] = {g_filterState.facts.programPath, crashreport::kRecorderFlag, g_filterState.keyPath,
                          g_filterState.senderPath, commandLine, logPath, dumpPath, nullptr};
    static_assert(sizeof argv / sizeof argv[0] == crashreport::kRecorderArgumentCount + 1);
    const pid_t pid = _Fork();
    if (pid < 0) return false;
    if (pid == 0) {
        CrashHandler::ResetToDefault();
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);  // the handler's blocked signals must not reach the copy
        execve("/proc/self/exe", const_cast<char* const*>(argv), environ);
        _exit(127);
    }
    int status = 0;
    if (!sys::Waitpid(pid, &status, 0)) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == crashreport::kSenderStarted;
}

// A copy started by the filter is the recorder: it does its work and ends
// before main() runs (glibc hands argc and argv to start-up functions).
__attribute__((constructor)) void RunRecorderIfAsked(int argc, char** argv, char**) {
    // The compared length takes in the terminator, so an argument that merely begins with the flag
    // does not match. _exit keeps main() and the exit handlers from running in the copy.
    if (argc >= 2 && argv && argv[1] && std::char_traits<char>::compare(argv[1], crashreport::kRecorderFlag,
                                                                       std::char_traits<char>::length(crashreport::kRecorderFlag) + 1) == 0)
        _exit(crashreport::RunCrashRecorder(argc, argv));
}

}  // namespace

// Publishes at once, so the filter knows the sender's path even before Open; the key path is still
// empty then. The newest reporter becomes the global one.
CrashReporter::CrashReporter(const char* companyFolder) {
    (void)companyFolder;  // the sender's place follows the program's, see FindSender
    g_crashReporter = this;
    m_senderPath = FindSender(ExecutableFolder());
    PublishToFilter();
}

CrashReporter::~CrashReporter() {
    CloseKeys();
    // A reporter that has been replaced by a newer one leaves the filter and the global pointer
    // alone.
    if (g_crashReporter == this) {
        // The filter must not outlive the reporter it reports for.
        CrashHandler::Uninstall();
        g_crashReporter = nullptr;
    }
}

// Only existence is tested, not whether the file can be run. An empty folder gives an empty path,
// on which the filter stops after writing its files.
std::string CrashReporter::FindSender(const std::string& programFolder) {
    if (programFolder.empty()) return std::string();
    const std::string beside = programFolder + "/" + kSenderName;
    const std::string installed = programFolder + "/../bin/" + kSenderName;
    struct stat info {};
    if (stat(beside.c_str(), &info) != 0 && stat(installed.c_str(), &info) == 0) return installed;
    return beside;
}

void CrashReporter::CloseKeys() {
    // Sub-keys are closed before their parent. Nulling each handle lets Reopen and the destructor
    // call this at any time, and makes later writes return false.
    for (HKEY* key : {&m_filesKey, &m_registryKeysKey, &m_mainKey}) {
        if (*key) RegCloseKey(*key);
        *key = nullptr;
    }
}

bool CrashReporter::Reopen(const char* keyPath) {
    CloseKeys();
    m_keyPath = keyPath;
    // Published before the registry is touched, so a crash reports under the new path even when
    // opening the key fails.
    PublishToFilter();
    if (RegCreateKeyEx(HKEY_CURRENT_USER, keyPath, KEY_ALL_ACCESS, &m_mainKey, nullptr) != ERROR_SUCCESS) {
        m_mainKey = nullptr;
        return false;
    }
    if (RegCreateKeyEx(m_mainKey, kRegistryKeysName, KEY_ALL_ACCESS, &m_registryKeysKey, nullptr) != ERROR_SUCCESS)
        m_registryKeysKey = nullptr;
    if (RegCreateKeyEx(m_mainKey, kFilesName, KEY_ALL_ACCESS, &m_filesKey, nullptr) != ERROR_SUCCESS)
        m_filesKey = nullptr;
    // When just a sub-key fails, the main key stays open: the AutoRestart setters still work,
    // while additions to the missing sub-key return false.
    return m_registryKeysKey && m_filesKey;
}

bool CrashReporter::Open(const char* keyPath) {
    if (!Reopen(keyPath)) return false;
    // Clears what an earlier run left behind, so numbering starts at 0 again. Reopen skips this,
    // since the recorder must keep the registry keys listed at start-up.
    DeleteAllValues(m_registryKeysKey);
    DeleteAllValues(m_filesKey);
    // Held in a variable so that ModuleName is written even when this write fails.
    const bool delay = SetNumber(m_mainKey, "AutoRestartMinDelay", kOpenMinDelayMs);
    return SetString(m_mainKey, "ModuleName", ProgramPath().c_str()) && delay;
}

// Finds the number by walking the existing values and stepping `want` on at each match: with
// reg_key_0 and reg_key_1 present, in that order, the new value is reg_key_2. Names with another
// prefix in the same key never match, so file_name and file_description are counted separately.
bool CrashReporter::AddNumbered(HKEY key, const char* prefix, const char* text) {
    if (!key) return false;
    int n = 0;
    char want[kMaxKeyNameLength + 32];
    std::snprintf(want, sizeof want, "%s_%d", prefix, n);
    char name[kMaxValueNameLength + 1];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        if (RegEnumValue(key, index, name, &length, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (std::char_traits<char>::compare(name, want, std::char_traits<char>::length(want) + 1) == 0)
            std::snprintf(want, sizeof want, "%s_%d", prefix, ++n);
    }
    return SetString(key, want, text);
}

bool CrashReporter::AddRegistryKey(const char* key) { return AddNumbered(m_registryKeysKey, "reg_key", key); }

bool CrashReporter::AddFile(const char* path, const char* caption) {
    // Both writes are attempted, even when the first one fails.
    const bool name = AddNumbered(m_filesKey, "file_name", path);
    return AddNumbered(m_filesKey, "file_description", caption) && name;
}

bool CrashReporter::SetAutoRestart(std::uint32_t restart) {
    // Only the low byte survives: 256 is stored as 0 and so means no restart, 257 as 1.
    return SetNumber(m_mainKey, "AutoRestart", restart % kAutoRestartModulo);
}

bool CrashReporter::SetAutoRestartCmdLine(const char* commandLine) {
    return SetString(m_mainKey, "AutoRestartCmdLine", commandLine);
}

bool CrashReporter::SetAutoRestartMinDelay(std::uint32_t milliseconds) {
    return SetNumber(m_mainKey, "AutoRestartMinDelay", milliseconds);
}

std::string CrashReporter::SenderCommandLine() const {
    char line[kFilterTextCapacity * 2];
    FormatSenderCommandLine(line, sizeof line, m_keyPath.c_str(), m_extraKey.c_str());
    return line;
}

// The filter sees only these copies, so a change to any of the three members needs another call.
void CrashReporter::PublishToFilter() const {
    SafeCopy(g_filterState.keyPath, sizeof g_filterState.keyPath, m_keyPath.c_str());
    SafeCopy(g_filterState.senderPath, sizeof g_filterState.senderPath, m_senderPath.c_str());
    SafeCopy(g_filterState.extraKey, sizeof g_filterState.extraKey, m_extraKey.c_str());
}

void CrashReporter::SetFaultHookForTest(void (*hook)()) { g_faultHook.store(hook); }

FilterResult CrashReporter::ExceptionFilter(const CrashContext& crash) {
    if (g_senderLaunched.load()) return FilterResult::Handled;
    const FilterState& state = g_filterState;

    char logPath[kReportPathCapacity];
    if (const sys::Fd logFd = CreateReportFile(state.tempFolder, "log", "txt", logPath)) {
        g_logBuffer.Begin(logFd.get());
        MemoryFacts memory;
        ReadMemory(memory);
        WriteSystemInfo(g_logBuffer, state.facts, memory, time(nullptr));
        g_logBuffer.Append("\r\n");
        WriteModuleList(g_logBuffer, state.facts.utcOffsetSeconds);
        g_logBuffer.Flush();
    }
    if (void (*hook)() = g_faultHook.load()) hook();

    char dumpPath[kReportPathCapacity];
    if (const sys::Fd dumpFd = CreateReportFile(state.tempFolder, "crash", "dmp", dumpPath))
        WriteMinidump(dumpFd.get(), crash, state.facts);

    if (!state.senderPath[0]) return FilterResult::ContinueSearch;
    char commandLine[kFilterTextCapacity * 2];
    FormatSenderCommandLine(commandLine, sizeof commandLine, state.keyPath, state.extraKey);
    if (!StartRecorder(commandLine, logPath, dumpPath)) return FilterResult::ContinueSearch;
    g_senderLaunched.store(true);
    return FilterResult::Handled;
}

bool InstallExceptionFilter(CrashReporter* reporter) {
    if (!reporter) return false;
    // The facts and the folder are gathered before Install, so the filter cannot run on
    // half-filled state. The reporter is only checked for null; its paths were published earlier.
    g_filterState.facts.Capture();
    const std::string temp = TempFolder();
    // Emptied first, so a repeated call without a temporary folder does not keep the old one.
    g_filterState.tempFolder[0] = '\0';
    if (!temp.empty()) {
        SafeCopy(g_filterState.tempFolder, sizeof g_filterState.tempFolder, temp.c_str());
        // "/tmp" becomes "/tmp/", while the root folder already ends in its separator.
        if (temp != "/") SafeAppend(g_filterState.tempFolder, sizeof g_filterState.tempFolder, "/");
    }
    return CrashHandler::Install(&CrashReporter::ExceptionFilter);
}
