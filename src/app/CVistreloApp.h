#pragma once
// The application object: the ordered start-up checks that decide whether
// this process may run, the hidden main window, and the clean-up after the
// message loop (also after a refused start).
//
// Thread rule: the user-interface thread only. Lock rule: none.
#include <memory>

#include "app/CMyMainWindow.h"
#include "platform/kernel/InstanceLock.h"

class CSettings;

// The video source settings tree, from start-up to ExitInstance.
extern CSettings* g_videoSourceSettings;

inline constexpr const char* kVideoSourceKey = "Software\\Quorvanta\\Vistrelo\\VideoSource";
inline constexpr unsigned kLowestDriverVersion = 140;
inline constexpr const char* kServiceNotRunningText =
    "Unable to register client- 'Quorvanta Swivelrig Service' is not running? Try to run the setup again or "
    "restart the computer.";
inline constexpr const char* kServiceNotRunningCaption = "ERROR";
inline constexpr const char* kHeldByOtherUserFormat = " is currently being used by another user : \n%s\n";
inline constexpr std::uint32_t kSettingsSaveMask = 3;
inline constexpr const char* kCrashCompanyFolder = "Quorvanta";
inline constexpr const char* kCrashReportKeyPrefix = "Software\\Quorvanta\\Faultpost\\";
inline constexpr const char* kCrashRegistryKeyPrefix = "HKEY_CURRENT_USER\\SOFTWARE\\Quorvanta\\";
inline constexpr unsigned kCrashRestartMinDelayMs = 20000;
// ExitInstance's result when a headless run could not save its settings:
// nobody saw a window, so the exit status has to tell.
inline constexpr int kExitSettingsNotSaved = 3;

class CVistreloApp {
public:
    explicit CVistreloApp(MainWindowOptions options = {});
    ~CVistreloApp();

    // True to enter the message loop, false to end at once.
    bool InitInstance();
    // 0, or kExitSettingsNotSaved after a headless run whose settings (any
    // group saved during the run or at its end) could not all be saved; the
    // reasons went to standard error and the debug trace.
    int ExitInstance();

    CMyMainWindow* MainWindow() const { return m_mainWindow.get(); }

private:
    const MainWindowOptions m_options;
    std::unique_ptr<platform::InstanceLock> m_instanceLock;  // held for the process's life
    std::unique_ptr<CMyMainWindow> m_mainWindow;
    bool m_settingsLoaded = false;  // the video source tree was read; only then is it written back
};
