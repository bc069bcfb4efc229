#pragma once
// The output settings dialog (dialog 154, "Vistrelo Settings"): the camera's
// own capture format (stream type, frame rate, resolution) and what the
// virtual camera delivers (output size, stretching under optical zoom, the
// digital zoom quality). OK stores and applies a changed capture format
// itself; the output results are the caller's to apply.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <optional>
#include <vector>

#include "platform/ui/CDialog.h"
#include "video/StreamFormats.h"

class PanTiltZoomWrapper;
class QComboBox;
class dshow;

inline constexpr int IDD_VISTRELO_SETTINGS = 154;
inline constexpr int IDC_RESOLUTION = 1019;
inline constexpr int IDC_FRAMERATE = 1020;
inline constexpr int IDC_STREAM_TYPE = 1021;
inline constexpr int IDC_SOURCE_WIDTH = 1048;
inline constexpr int IDC_SOURCE_X = 1053;
inline constexpr int IDC_SOURCE_HEIGHT = 1049;
inline constexpr int IDC_OUTPUT_SIZE = 1009;
inline constexpr int IDC_SCALE_VIDEO = 1010;
inline constexpr int IDC_SCALE_WARNING = 1011;
inline constexpr int IDC_ZOOM_QUALITY_LABEL = 1050;
inline constexpr int IDC_QUALITY_LOW = 1051;
inline constexpr int IDC_QUALITY_HIGH = 1052;

inline constexpr const char* kInvalidInputCaption = "INVALID INPUT";
inline constexpr const char* kSelectWidthText = "Please select the width of the video source.";
inline constexpr const char* kSelectHeightText = "Please select the height of the video source.";
inline constexpr const char* kSelectResolutionText = "Please select the resolution of the video source.";

struct OutputSizeChoice {
    int width, height;
    const char* label;  // a format over width and height, or a name
};
// In list order.
inline constexpr OutputSizeChoice kOutputSizeChoices[] = {
    {160, 120, "%d x %d"},  {176, 144, "%d x %d"},  {320, 240, "%d x %d"},  {352, 288, "%d x %d"},
    {640, 480, "%d x %d"},  {704, 576, "%d x %d"},  {720, 240, "%d x %d"},  {720, 288, "%d x %d"},
    {720, 480, "%d x %d"},  {720, 576, "%d x %d"},  {1280, 720, "720p HD"}, {1920, 1080, "1080p HD"},
};
// The frame rates the dialog offers when the camera gives it none.
inline constexpr const char* kBuiltInFrameRates[] = {"5", "10", "15", "20", "25", "30"};

class CVistreloSettings : public platform::ui::CDialog {
public:
    explicit CVistreloSettings(QWidget* parent = nullptr);

    void SetGraph(dshow* graph) { m_graph = graph; }
    void SetPanTiltZoom(PanTiltZoomWrapper* ptz) { m_ptz = ptz; }

    // The results after OK.
    int OutputWidth() const { return m_outputWidth; }
    int OutputHeight() const { return m_outputHeight; }
    bool ScaleVideo() const { return m_scale; }
    int Quality() const { return m_quality; }
    // OK stored a new capture format (and tried to apply it).
    bool FormatStored() const { return m_formatStored; }

    bool CustomMode() const { return m_customMode; }
    bool FormatChanged() const { return m_formatChanged; }

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnOK() override;

private:
    QComboBox* Combo(int id) const;
    void ShowScaleWarning();
    void RefillFormats();
    void RefillHeights();
    // OK's capture part: false keeps the dialog open.
    bool StoreCaptureFormat();

    dshow* m_graph = nullptr;
    PanTiltZoomWrapper* m_ptz = nullptr;
    int m_outputWidth = 320, m_outputHeight = 240;
    bool m_scale = false;
    int m_quality = 0;  // 0 low, 1 high
    bool m_customMode = false;
    bool m_formatChanged = false;
    bool m_formatStored = false;

    std::vector<StreamType> m_streamTypes;  // the stream type list's items
    std::optional<FrameSize> m_currentSize;  // the camera's size when its subtype is listed
    FormatLists m_formats;                   // of the selected stream type
    std::vector<FrameSize> m_resolutionItems;  // list mode
    std::vector<int> m_widthItems, m_heightItems;  // custom mode
};
