#include "app/CVistreloApp.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/CLoadVideoDevice.h"
#include "crashreport/CrashReporter.h"
#include "mount/MountClient.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/message/MessageBox.h"
#include "platform/registry/Registry.h"
#include "platform/vcam/filter/CVcamDeviceProvider.h"
#include "ptz/ui/CSelectZoomMethod.h"
#include "settings/CSettings.h"
#include "store/AppName.h"
#include "store/SettingsStore.h"
#include "video/DriverLink.h"
#include "video/LogonName.h"
#include "video/VirtualDriver.h"

using namespace platform;

// Points to a tree only between InitInstance and ExitInstance; it is null before and after.
CSettings* g_videoSourceSettings = nullptr;

namespace {

// What a user must read goes to standard error and to the debug trace alike.
void Say(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    OutputDebugString(text);
}

// One line for each reason, naming the groups it cost.
void SayLostSettings(const std::vector<SaveFailure>& failures) {
    std::vector<std::pair<ErrorCode, std::string>> byReason;
    for (const SaveFailure& failure : failures) {
        auto same = std::find_if(byReason.begin(), byReason.end(),
                                 [&](const auto& entry) { return entry.first == failure.error; });
        if (same == byReason.end()) {
            byReason.emplace_back(failure.error, failure.group);
        } else if (same->second.find(failure.group) == std::string::npos) {
            same->second += ", " + failure.group;
        }
    }
    for (const auto& [error, groups] : byReason)
        Say("vistrelo: settings could not be saved in " + RegistryFilePath() + ": " + RegistryErrorText(error) +
            "; lost: " + groups + "\n");
}

}  // namespace

CVistreloApp::CVistreloApp(MainWindowOptions options) : m_options(std::move(options)) {}

CVistreloApp::~CVistreloApp() = default;

bool CVistreloApp::InitInstance() {
    // The graph talks to the user-space virtual camera, which is listed among the video inputs.
    UseVirtualDriverLink();
    platform::vcam::InstallVcamDeviceProvider();

    // 1, 2.
    g_videoSourceSettings = new CSettings();
    g_videoSourceSettings->SetKey(HKEY_CURRENT_USER, kVideoSourceKey);
    if (const ErrorCode loaded = g_videoSourceSettings->Load(); loaded != ERROR_SUCCESS) {
        // No box, as the start-up rules have it; but a user must learn why nothing started.
        Say("vistrelo: the settings in " + RegistryFilePath() + " cannot be read: " + RegistryErrorText(loaded) +
            "; the program ends without changing them\n");
        return false;
    }
    m_settingsLoaded = true;

    // 3. The crash reporter; its results are not looked at.
    g_crashReporter = new CrashReporter(kCrashCompanyFolder);
    InstallExceptionFilter(g_crashReporter);
    g_crashReporter->Open((std::string(kCrashReportKeyPrefix) + AppName).c_str());
    g_crashReporter->AddRegistryKey((std::string(kCrashRegistryKeyPrefix) + AppName).c_str());
    g_crashReporter->SetAutoRestart(0);
    g_crashReporter->SetAutoRestartCmdLine("");
    g_crashReporter->SetAutoRestartMinDelay(kCrashRestartMinDelayMs);

    // 4. One instance per user.
    const ErrorCode lock = InstanceLock::Create(InstanceLockName(), m_instanceLock);
    if (lock != ERROR_SUCCESS) return false;

    // 5.
    if (!CreateMountClient(AppName)) {
        MessageBox(nullptr, WithReason(kServiceNotRunningText, MountClientProblem()), kServiceNotRunningCaption,
                   MB_ICONSTOP);
        return false;
    }

    // 6. Another user holds the virtual camera.
    std::string logon;
    if (CurrentLogonName(&logon)) {
        std::string holder;
        if (ReadDriverHolder(AppName, &holder) && !holder.empty() && holder != logon) {
            char text[1400];
            std::snprintf(text, sizeof text, (std::string(AppName) + kHeldByOtherUserFormat).c_str(), holder.c_str());
            MessageBox(nullptr, text, AppName, MB_ICONINFORMATION);
            return false;
        }
    }

    // 7. An old driver.
    std::uint32_t version = 0;
    if (ReadDriverVersion(AppName, &version) && version < kLowestDriverVersion) {
        const std::string name = AppName;
        MessageBox(nullptr,
                   name + " detected an old version of " + name +
                       " video capture driver\ninstalled on your system.\n\nTo remove the old version,\nSelect Start > "
                       "Settings > Control Panel > Add/Remove Programs.\nSelect " +
                       name + " and click Change/Remove.\n\nWhen done, run this program again.",
                   AppName, MB_ICONINFORMATION);
        return false;
    }

    // 8 has no counterpart here. 9.
    m_mainWindow = std::make_unique<CMyMainWindow>(m_options);
    if (!m_mainWindow->Create()) {
        m_mainWindow.reset();
        return false;
    }
    // The options dialog lives below the shell and is handed the device dialog.
    if (CSelectZoomMethod* options = m_mainWindow->ZoomOptions()) options->SetDevicePicker(PickZoomDevice);
    // 10. The window stays hidden.
    m_mainWindow->hide();
    return true;
}

int CVistreloApp::ExitInstance() {
    if (m_mainWindow) m_mainWindow->Destroy();
    m_mainWindow.reset();
    // 1. The reporter closes its keys.
    delete g_crashReporter;
    g_crashReporter = nullptr;
    // 2. A tree that could not be read holds only defaults: written back, it
    // would replace the stored format the moment the hive answers again.
    std::vector<SaveFailure> failures = TakeSaveFailures();
    if (g_videoSourceSettings) {
        if (m_settingsLoaded) {
            const ErrorCode saved = g_videoSourceSettings->Save(kSettingsSaveMask);
            if (saved != ERROR_SUCCESS) failures.push_back(SaveFailure{"VideoSource", saved});
        }
        delete g_videoSourceSettings;
        g_videoSourceSettings = nullptr;
    }
    // A refused start after step 5 leaves the client registered.
    ReleaseMountClient();
    if (failures.empty()) return 0;
    SayLostSettings(failures);
    return m_options.headless ? kExitSettingsNotSaved : 0;
}
