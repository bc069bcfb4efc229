#pragma once
#include "platform/capture/ISimulatedCameraControl.h"
#include "platform/media/CBasePropertyPage.h"

namespace platform::capture {

inline constexpr GUID CLSID_SimulatedCameraPage = MakeGuid("a1444edb-296e-43cc-bd57-b79c641422db");
inline constexpr const char* kSimulatedCameraPageTitle = "Video Proc Amp";
inline constexpr const char* kBrightnessFieldLabel = "Brightness";

// The camera page of a simulated camera: its brightness.
// Thread rule: the user-interface thread. Lock rule: none.
class CSimulatedCameraPage : public CBasePropertyPage {
public:
    CSimulatedCameraPage() : CBasePropertyPage(kSimulatedCameraPageTitle) {}

    // Makes the class known to CoCreateInstance; once per process is enough, more is harmless.
    static void Register();

protected:
    bool OnConnect(IUnknown* object) override;
    void OnDisconnect() override { m_control.Reset(); }
    HRESULT OnApply() override;

private:
    ComPtr<ISimulatedCameraControl> m_control;
};

}  // namespace platform::capture
