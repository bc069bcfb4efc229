#pragma once
// The "Remote Settings" dialog: the web server on or off, its TCP port, the
// remote access password and the five remote permissions, and below them the
// VISCA over IP listener for PTZ controllers (on or off, its address and UDP
// port). It edits its own copies of the records; OK first asks whether to set
// a password when the server is allowed without one (no login can succeed
// then), stores the web record in the registry, then checks the port and
// stays open while the port is outside 1025..65535, and then the listener's
// address (a numeric IP address) and port (1..65535), storing its record only
// when both are good. The caller takes the copies over after OK and starts,
// restarts or stops the server and the listener.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <cstdint>

#include "store/RemoteSettings.h"
#include "store/ViscaSettings.h"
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
    static constexpr int kIdViscaAllow = 1009;
    static constexpr int kIdViscaAddress = 1010;
    static constexpr int kIdViscaPort = 1011;
    // The ports the dialog accepts; below 1025 are the system's.
    static constexpr std::uint32_t kPortMin = 1025;
    static constexpr std::uint32_t kPortMax = 65535;

    CRemoteSettings(const RemoteSettings& settings, const ViscaSettings& visca, QWidget* owner = nullptr);
    // The listener's record as stored.
    explicit CRemoteSettings(const RemoteSettings& settings, QWidget* owner = nullptr);
    ~CRemoteSettings() override;

    // The copies as OK left them (as given before).
    const RemoteSettings& Settings() const { return m_settings; }
    const ViscaSettings& Visca() const { return m_visca; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    bool ReadVisca();

    RemoteSettings m_settings;
    ViscaSettings m_visca;
};
