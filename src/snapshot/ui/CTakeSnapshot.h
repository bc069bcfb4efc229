#pragma once
// The Snapshot dialog: grabs a frame of the live video, shows it in the
// preview and either saves it at once under an automatic name (folder,
// prefix, running index) or leaves it to "Save ..." and the save-file dialog.
// It works on the Dashboard's SnapSettings by reference and saves them to the
// registry when it is closed or destroyed. Modeless, created hidden once; Esc
// closes it as the close box does.
//
// Thread rule: GUI thread only (the grab blocks it while the video path fills
// the frame). Lock rule: none.
#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "store/SnapSettings.h"
#include "platform/ui/CDialog.h"

class CSnapDisplay2;

class CTakeSnapshot : public platform::ui::CDialog {
public:
    // Grabs one frame: mode 0 at the output size, 1 at the capture device's
    // size. Returns the frame (rows bottom-up, blue-green-red, width * 3 bytes
    // a row) and its size, or null when none came in time. The frame stays
    // valid until the next grab.
    using Grabber = std::function<std::uint8_t*(int mode, int* width, int* height)>;

    static constexpr int kResourceId = 187;
    // Control ids of the dialog resource.
    static constexpr int kIdSnap = 1001;
    static constexpr int kIdDeviceSize = 1002;
    static constexpr int kIdVistreloSize = 1003;
    static constexpr int kIdAutoSave = 1004;
    static constexpr int kIdLocation = 1005;
    static constexpr int kIdBrowse = 1006;
    static constexpr int kIdPrefixLabel = 1007;
    static constexpr int kIdPrefix = 1008;
    static constexpr int kIdIndexLabel = 1009;
    static constexpr int kIdIndex = 1010;
    static constexpr int kIdSave = 1011;

    static constexpr int kMinWidth = 386;
    static constexpr int kMinHeight = 220;
    // The preview's margins inside the client area at creation.
    static constexpr int kPreviewSide = 10;
    static constexpr int kPreviewTop = 40;
    static constexpr int kPreviewBottom = 80;
    // The largest frame the grab buffer holds: 1920 x 1080, 3 bytes a pixel.
    static constexpr std::size_t kWorkBufferSize = 1920u * 1080u * 3u;

    CTakeSnapshot(SnapSettings& settings, Grabber grab, QWidget* owner);
    ~CTakeSnapshot() override;

    // Builds the dialog hidden and centred on the work area.
    bool Create();

    CSnapDisplay2* Preview() const { return m_preview; }

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    // Esc closes the dialog as the close box does.
    void OnCancel() override { OnClose(); }
    void OnClose() override;
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnSnap();
    void OnSave();
    void OnBrowse();
    void ApplyAutoSaveState(bool on);
    // The fields and buttons into the settings record.
    void StoreFields();
    // The remembered frame, copied and prepared, into a JPEG file; false
    // (and shown to the user) when the file could not be written whole.
    bool WriteSnapshot(const std::string& path);

    SnapSettings& m_settings;
    Grabber m_grab;
    const std::uint8_t* m_frame = nullptr;  // into the grab buffer; valid until the next grab
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    std::vector<std::uint8_t> m_work;  // kWorkBufferSize bytes
    CSnapDisplay2* m_preview = nullptr;  // a child; deleted at WM_DESTROY
    int m_clientWidth = 0;  // at the last resize; 0 until initialised
    int m_clientHeight = 0;
};
