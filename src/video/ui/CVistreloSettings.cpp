/*
 * Fills the dialog from the globals, the pan/tilt/zoom wrapper and the graph's capture
 * configuration, then turns the selections back into results on OK. The lists depend on each other
 * in a chain: the stream type decides rates and sizes, and in custom mode the width decides the
 * heights. Vectors kept parallel to the combo boxes translate a selected index into a value, so a
 * list and its vector must be refilled together. m_formatChanged links the two halves: OnOK
 * touches the capture format only when it is set.
 */
#include "video/ui/CVistreloSettings.h"

#include <QComboBox>
#include <cstdio>

#include "platform/message/MessageBox.h"
#include "platform/ui/Resources.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "video/CaptureGlobals.h"
#include "video/SizePresentation.h"
#include "video/dshow.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Where the width, "X" and height lists stand in the table; opening lays
// them over the resolution list.
constexpr int kCustomRowY = 178;

// The custom-size row and the CPU warning start hidden; RefillFormats and ShowScaleWarning decide
// later whether they appear.
const DialogTemplate kVistreloSettingsTemplate{
    IDD_VISTRELO_SETTINGS,
    "Vistrelo Settings",
    252,
    196,
    {{ControlKind::GroupBox, -1, "Video Source", 7, 5, 238, 72},
     {ControlKind::Label, -1, "Stream Type", 16, 20, 60, 8},
     {ControlKind::ComboBox, IDC_STREAM_TYPE, "", 82, 18, 154, 100},
     {ControlKind::Label, -1, "Framerate", 16, 38, 60, 8},
     {ControlKind::ComboBox, IDC_FRAMERATE, "", 82, 36, 64, 100},
     {ControlKind::Label, -1, "Resolution", 16, 56, 60, 8},
     {ControlKind::ComboBox, IDC_RESOLUTION, "", 82, 54, 90, 120},
     {ControlKind::ComboBox, IDC_SOURCE_WIDTH, "", 16, kCustomRowY, 48, 120, kHidden},
     {ControlKind::Label, IDC_SOURCE_X, "X", 70, kCustomRowY + 2, 8, 8, kHidden | kCentered},
     {ControlKind::ComboBox, IDC_SOURCE_HEIGHT, "", 82, kCustomRowY, 48, 120, kHidden},
     {ControlKind::GroupBox, -1, "Video Output", 7, 83, 238, 86},
     {ControlKind::Label, -1, "Select Vistrelo Size", 16, 98, 64, 8},
     {ControlKind::ComboBox, IDC_OUTPUT_SIZE, "", 82, 96, 90, 120},
     {ControlKind::CheckBox, IDC_SCALE_VIDEO, "Scale Video to the selected Vistrelo size", 16, 116, 220, 10},
     {ControlKind::Label, IDC_SCALE_WARNING, "( Warning : This will require more CPU usage )", 28, 128, 208, 8, kHidden},
     {ControlKind::Label, IDC_ZOOM_QUALITY_LABEL, "Digital Zoom Quality : ", 16, 148, 78, 8},
     {ControlKind::RadioButton, IDC_QUALITY_LOW, "Low", 96, 147, 40, 10, kGroup},
     {ControlKind::RadioButton, IDC_QUALITY_HIGH, "High", 140, 147, 40, 10},
     {ControlKind::PushButton, IDOK, "OK", 141, 176, 50, 14, kDefault},
     {ControlKind::PushButton, IDCANCEL, "Cancel", 195, 176, 50, 14}}};

// Uses the label itself as the format: {640, 480, "%d x %d"} gives "640 x 480", while "720p HD"
// has no conversions and ignores both numbers. A new label may hold at most two %d and must fit 47
// characters, or it is cut.
std::string ChoiceLabel(const OutputSizeChoice& choice) {
    char text[48];
    std::snprintf(text, sizeof text, choice.label, choice.width, choice.height);
    return text;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CVistreloSettings::CVistreloSettings(QWidget* parent) : CDialog(kVistreloSettingsTemplate, parent) {
    // These entries last only while there is no capture configuration; OnInitDialog clears them
    // once it has one.
    for (const char* rate : kBuiltInFrameRates) Combo(IDC_FRAMERATE)->addItem(QString::fromLatin1(rate));
}

QComboBox* CVistreloSettings::Combo(int id) const { return Item<QComboBox>(id); }

bool CVistreloSettings::OnInitDialog() {
    // 1.
    setWindowIcon(LoadIconResource(kProgramIconId));

    // 2.
    QComboBox* output = Combo(IDC_OUTPUT_SIZE);
    output->clear();
    // An output size missing from the table leaves the first entry, 160 x 120, selected.
    int chosen = 0;
    for (std::size_t i = 0; i < std::size(kOutputSizeChoices); ++i) {
        const OutputSizeChoice& choice = kOutputSizeChoices[i];
        output->addItem(Text(ChoiceLabel(choice)));
        // The leading :: reaches the globals; without it the names would mean this class's own
        // result getters.
        if (choice.width == ::OutputWidth && choice.height == ::OutputHeight) chosen = static_cast<int>(i);
    }
    output->setCurrentIndex(chosen);

    // 3, 4.
    if (m_ptz) {
        // The box must be set before ShowScaleWarning, which reads its state.
        CheckDlgButton(IDC_SCALE_VIDEO, m_ptz->GetFitHeight());
        ShowScaleWarning();
        const bool deviceZoom = m_ptz->HasDeviceZoom();
        // The quality applies only to digital zoom, stretching only to optical zoom.
        for (int id : {IDC_ZOOM_QUALITY_LABEL, IDC_QUALITY_LOW, IDC_QUALITY_HIGH}) EnableItem(id, !deviceZoom);
        EnableItem(IDC_SCALE_VIDEO, deviceZoom);
        // Any quality other than 0 shows as High, and OnOK then reports it as 1.
        CheckDlgButton(m_ptz->GetZoomQuality() == 0 ? IDC_QUALITY_LOW : IDC_QUALITY_HIGH, true);
    }

    // 5. The custom-mode row takes the resolution list's place, keeping its own spacing.
    const QPoint shift = GetDlgItem(IDC_RESOLUTION)->pos() - GetDlgItem(IDC_SOURCE_WIDTH)->pos();
    // In template units the shift is (82, 54) - (16, 178) = (66, -124): the width list lands at x
    // 82, the X at 136 and the height list at 148. One shared shift, taken before anything moves,
    // keeps the gaps between them.
    for (int id : {IDC_SOURCE_WIDTH, IDC_SOURCE_X, IDC_SOURCE_HEIGHT}) {
        QWidget* item = GetDlgItem(id);
        item->move(item->pos() + shift);
    }

    // 6.
    if (ComPtr<IAMStreamConfig> config = m_graph ? m_graph->CaptureStreamConfig() : ComPtr<IAMStreamConfig>()) {
        Combo(IDC_STREAM_TYPE)->clear();
        Combo(IDC_FRAMERATE)->clear();
        const StreamTypeList types = ListStreamTypes(*config);
        m_streamTypes = types.types;
        m_currentSize = types.currentSize;
        for (const StreamType& type : m_streamTypes) Combo(IDC_STREAM_TYPE)->addItem(Text(type.label));
        // Without a recognised current type the first one is selected; an empty list gets no
        // selection. RefillFormats reads this index, so it has to be set before that call.
        Combo(IDC_STREAM_TYPE)->setCurrentIndex(m_streamTypes.empty() ? -1 : types.current >= 0 ? types.current : 0);
        RefillFormats();
    }

    // 7.
    m_formatChanged = false;
    return true;
}

// Called at opening and again whenever the box is clicked, so the warning follows the tick.
// Without a wrapper it stays hidden.
void CVistreloSettings::ShowScaleWarning() {
    ShowItem(IDC_SCALE_WARNING, m_ptz && m_ptz->HasDeviceZoom() && IsDlgButtonChecked(IDC_SCALE_VIDEO));
}

// Rebuilds everything that depends on the selected stream type. Old items and their vectors go
// first, so when no configuration or valid type is found the lists end up empty instead of showing
// another type's formats.
void CVistreloSettings::RefillFormats() {
    QComboBox* resolution = Combo(IDC_RESOLUTION);
    QComboBox* rates = Combo(IDC_FRAMERATE);
    resolution->clear();
    rates->clear();
    Combo(IDC_SOURCE_WIDTH)->clear();
    Combo(IDC_SOURCE_HEIGHT)->clear();
    m_resolutionItems.clear();
    m_widthItems.clear();
    m_heightItems.clear();
    m_formats = {};

    const int type = Combo(IDC_STREAM_TYPE)->currentIndex();
    ComPtr<IAMStreamConfig> config = m_graph ? m_graph->CaptureStreamConfig() : ComPtr<IAMStreamConfig>();
    if (config && type >= 0 && type < static_cast<int>(m_streamTypes.size()))
        m_formats = ListFormats(*config, m_streamTypes[static_cast<std::size_t>(type)].subtype);

    for (const FrameRate& rate : m_formats.rates) rates->addItem(Text(rate.label));
    rates->setCurrentIndex(m_formats.selectedRate);

    const SizePresentation shown = PresentSizes(m_formats.sizes, m_currentSize);
    m_customMode = shown.separate;
    if (!m_customMode) {
        // Same order as the combo box items, which lets StoreCaptureFormat use the selected index
        // directly.
        m_resolutionItems = shown.sizes;
        for (const FrameSize& size : shown.sizes) resolution->addItem(Text(SizeLabel(size)));
        resolution->setCurrentIndex(shown.sizes.empty() ? -1 : shown.selected);
    } else {
        m_widthItems = shown.widths;
        for (int width : shown.widths) Combo(IDC_SOURCE_WIDTH)->addItem(Text(NumberLabel(width)));
        Combo(IDC_SOURCE_WIDTH)->setCurrentIndex(shown.selected);
        // Has to follow the width selection, because RefillHeights reads the current width index
        // from the combo box.
        RefillHeights();
    }
    // A refill can go either way, so both rows are set each time.
    ShowItem(IDC_RESOLUTION, !m_customMode);
    for (int id : {IDC_SOURCE_WIDTH, IDC_SOURCE_X, IDC_SOURCE_HEIGHT}) ShowItem(id, m_customMode);
    // Also set during opening, where OnInitDialog resets it afterwards. Without that reset, OK on
    // an untouched dialog would store the format and restart the graph.
    m_formatChanged = true;
}

void CVistreloSettings::RefillHeights() {
    QComboBox* heights = Combo(IDC_SOURCE_HEIGHT);
    heights->clear();
    m_heightItems.clear();
    const int index = Combo(IDC_SOURCE_WIDTH)->currentIndex();
    // With no width selected the heights stay empty, and OK in custom mode then asks for a width.
    if (index < 0 || index >= static_cast<int>(m_widthItems.size())) return;
    const HeightChoice choice =
        HeightsForWidth(m_widthItems[static_cast<std::size_t>(index)], m_formats.sizes, m_formats.native, m_currentSize);
    m_heightItems = choice.heights;
    for (int height : choice.heights) heights->addItem(Text(NumberLabel(height)));
    heights->setCurrentIndex(choice.selected);
}

void CVistreloSettings::OnCommand(int id) {
    switch (id) {
    case IDC_SCALE_VIDEO: ShowScaleWarning(); break;
    case IDC_STREAM_TYPE: RefillFormats(); break;
    case IDC_SOURCE_WIDTH:
        RefillHeights();
        m_formatChanged = true;
        break;
    case IDC_SOURCE_HEIGHT:
    case IDC_RESOLUTION: m_formatChanged = true; break;
    // A frame rate alone does not count as a format change.
    case IDC_FRAMERATE: break;
    default: CDialog::OnCommand(id);
    }
}

// Checks the selections before storing anything, so a rejected OK leaves settings and graph as
// they were. The size comes from the width and height lists in custom mode, otherwise from the
// resolution list.
bool CVistreloSettings::StoreCaptureFormat() {
    FrameSize size;
    if (m_customMode) {
        const int width = Combo(IDC_SOURCE_WIDTH)->currentIndex();
        if (width < 0 || width >= static_cast<int>(m_widthItems.size())) {
            MessageBox(GetSafeHwnd(), kSelectWidthText, kInvalidInputCaption, MB_OK);
            return false;
        }
        const int height = Combo(IDC_SOURCE_HEIGHT)->currentIndex();
        if (height < 0 || height >= static_cast<int>(m_heightItems.size())) {
            MessageBox(GetSafeHwnd(), kSelectHeightText, kInvalidInputCaption, MB_OK);
            return false;
        }
        size = {m_widthItems[static_cast<std::size_t>(width)], m_heightItems[static_cast<std::size_t>(height)]};
    } else {
        const int resolution = Combo(IDC_RESOLUTION)->currentIndex();
        if (resolution < 0 || resolution >= static_cast<int>(m_resolutionItems.size())) {
            MessageBox(GetSafeHwnd(), kSelectResolutionText, kInvalidInputCaption, MB_OK);
            return false;
        }
        size = m_resolutionItems[static_cast<std::size_t>(resolution)];
    }
    const int rate = Combo(IDC_FRAMERATE)->currentIndex();
    if (rate < 0 || rate >= static_cast<int>(m_formats.rates.size())) return false;
    const int type = Combo(IDC_STREAM_TYPE)->currentIndex();
    CSettings* settings = m_graph ? m_graph->VideoSourceSettings() : nullptr;
    // With no stream type or no settings object there is nothing to store; OK still closes the
    // dialog and m_formatStored stays false.
    if (type < 0 || type >= static_cast<int>(m_streamTypes.size()) || !settings) return true;

    StoreStreamFormat(*settings, size.width, size.height, m_formats.rates[static_cast<std::size_t>(rate)].duration,
                      m_streamTypes[static_cast<std::size_t>(type)].subtype);
    // Set whatever the apply below achieves: RunVistreloSettings rebuilds the graph on this flag,
    // which brings the stored format into force.
    m_formatStored = true;
    m_graph->SetState(GRAPH_STOPPED);
    m_graph->ApplyStreamFormat();
    m_graph->SetState(GRAPH_RUNNING);
    return true;
}

void CVistreloSettings::OnOK() {
    const int output = Combo(IDC_OUTPUT_SIZE)->currentIndex();
    // Without a selection the members keep their initial 320 x 240.
    if (output >= 0 && output < static_cast<int>(std::size(kOutputSizeChoices))) {
        m_outputWidth = kOutputSizeChoices[output].width;
        m_outputHeight = kOutputSizeChoices[output].height;
    }
    m_scale = IsDlgButtonChecked(IDC_SCALE_VIDEO);
    m_quality = IsDlgButtonChecked(IDC_QUALITY_HIGH) ? 1 : 0;
    // A refused format returns before EndDialog, so the user can correct the choice and press OK
    // again, which overwrites the results copied above.
    if (m_formatChanged && !StoreCaptureFormat()) return;
    EndDialog(IDOK);
}
