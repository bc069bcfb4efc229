#pragma once
// The "Remote Settings" dialog: the web server on or off, its TCP port, the
// remote access password and the five remote permissions. It edits its own
// copy of the record; OK first asks whether to set a password when the server
// is allowed without one (no login can succeed then), stores the copy in the
// registry, then checks the port and stays open while the port is outside
// 1025..65535. The caller takes
// the copy over after OK and starts, restarts or stops the server.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <cstdint>

#include "store/RemoteSettings.h"
#include "platform/ui/CDialog.h"

class CRemoteSettings : public platform::ui::CDialog {
public:
    static constexpr int kResourceId = 160;
    // Control ids.
    static constexpr int kIdAllow = 1001;
    static constexpr int kIdPort = 1002;
    static constexpr int kIdPassword = 1003;
    static constexpr int kIdPanTilt = 1004;
    static constexpr int kIdZoom = 1005;
    static constexpr int kIdFocus = 1006;
    static constexpr int kIdRec = 1007;
    static constexpr int kIdSnap = 1008;
    // The ports the dialog accepts; below 1025 are the system's.
    static constexpr std::uint32_t kPortMin = 1025;
    static constexpr std::uint32_t kPortMax = 65535;

    explicit CRemoteSettings(const RemoteSettings& settings, QWidget* owner = nullptr);
    ~CRemoteSettings() override;

    // The copy as OK left it (as given before).
    const RemoteSettings& Settings() const { return m_settings; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    RemoteSettings m_settings;
};
