#include "app/CLoadVideoDevice.h"

#include <QComboBox>
#include <QPushButton>
#include <atomic>

#include "store/AppName.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/DeviceError.h"
#include "platform/message/MessageBox.h"
#include "platform/ui/Resources.h"
#include "ptz/AvcCommands.h"
#include "video/DeviceEnumeration.h"
#include "video/dshow.h"
#include "video/ui/CCameraTest.h"

using namespace platform;
using namespace platform::ui;

namespace {

constexpr const char* kCollectingText = "Collecting device information...";

// The list, the test button and OK start disabled, so until the collector reports, Cancel is the
// only button that works.
const DialogTemplate kLoadVideoDeviceTemplate{
    IDD_LOAD_VIDEO_DEVICE,
    kCollectingText,
    192,
    62,
    {{ControlKind::ComboBox, IDC_DEVICE_LIST, "", 11, 17, 170, 92, kDisabled},
     {ControlKind::Label, IDC_DEVICE_PROMPT, kCollectingText, 7, 7, 126, 8},
     {ControlKind::PushButton, IDC_TEST_CAMERA, "Test this camera", 10, 41, 65, 14, kDisabled},
     {ControlKind::PushButton, IDOK, "OK", 102, 41, 40, 14, kDefault | kDisabled},
     {ControlKind::PushButton, IDCANCEL, "Cancel", 144, 41, 40, 14}}};

struct ModeTexts {
    const char* title;
    const char* prompt;
    const char* noDevice;
};
// Indexed by mode, so the order must match the Mode enum: camera first, zoom device second.
constexpr ModeTexts kModeTexts[] = {
    {"Load Video Device", "Select Camera", "No video device found!"},
    {"Load FireWire Optical Zoom Device", "Select FireWire Optical Zoom Device", "No FireWire Optical Zoom Device Found!"},
};
constexpr const char* kCannotInitialize = "Cannot initialize this camera!";

// What the list collector asks of the dialog, each carried out on the dialog's thread.
constexpr UINT kMsgAddItem = WM_USER + 0x180;     // wParam: const DeviceRecord* or 0; lParam: const char* text
constexpr UINT kMsgSelectItem = WM_USER + 0x181;  // wParam: item index
constexpr UINT kMsgEnableChoice = WM_USER + 0x182;  // the list, "Test this camera" and OK; focus to Cancel
constexpr UINT kMsgEnableList = WM_USER + 0x183;
constexpr UINT kMsgHideChoiceButtons = WM_USER + 0x184;  // OK and "Test this camera"
constexpr UINT kMsgSetModeTexts = WM_USER + 0x185;       // wParam: mode
constexpr UINT kMsgCollected = WM_USER + 0x186;          // the collector's last word
// Posted by the device watch's listener when a device came or went.
constexpr UINT kMsgDevicesChanged = WM_USER + 0x187;

// The open device dialog, for its list collector; there is at most one.
std::atomic<HWND> g_deviceDialog{nullptr};

// The handle is loaded once, so the null test and the send use the same value. The send returns
// only after the dialog has handled the message, which is why callers may pass pointers to their
// own locals.
LRESULT SendToDialog(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    const HWND dialog = g_deviceDialog.load();
    return dialog ? platform::SendMessage(dialog, message, wParam, lParam) : 0;
}

}  // namespace

// Owned jointly by dialog and collector, so a detached collector can still set the event after the
// dialog is gone. Manual reset keeps it set for each later Collected() call.
struct CLoadVideoDevice::WorkerState {
    Event done{Event::ResetMode::Manual};
};

// Any mode other than kZoomDeviceMode becomes kCameraMode, which keeps m_mode a valid index into
// kModeTexts.
CLoadVideoDevice::CLoadVideoDevice(QWidget* parent, int mode)
    : CDialog(kLoadVideoDeviceTemplate, parent), m_mode(mode == kZoomDeviceMode ? kZoomDeviceMode : kCameraMode) {}

CLoadVideoDevice::~CLoadVideoDevice() {
    platform::capture::UnsubscribeDeviceChanges(m_deviceChanges);
    // Once the handle is gone every send of the collector fails at once, so
    // it runs to its end without this thread and can be joined: it never
    // outlives the dialog.
    const HWND self = GetSafeHwnd();
    HWND expected = self;
    g_deviceDialog.compare_exchange_strong(expected, nullptr);
    DestroyHandle();
    if (m_worker.joinable()) m_worker.join();
    m_itemRecords.clear();
}

bool CLoadVideoDevice::Collected() const { return m_workerState && m_workerState->done.IsSet(); }

bool CLoadVideoDevice::OnInitDialog() {
    setWindowIcon(LoadIconResource(kProgramIconId));
    g_deviceDialog = GetSafeHwnd();
    const HWND self = GetSafeHwnd();
    m_deviceChanges = platform::capture::SubscribeDeviceChanges(
        [self](const platform::capture::DeviceChange&) { platform::PostMessage(self, kMsgDevicesChanged, 0, 0); });
    StartCollector();
    if (m_mode == kZoomDeviceMode) ShowItem(IDC_TEST_CAMERA, false);
    return true;
}

void CLoadVideoDevice::StartCollector() {
    m_workerState = std::make_shared<WorkerState>();
    m_worker = std::thread(&CLoadVideoDevice::CollectDevices, m_mode, m_workerState);
}

void CLoadVideoDevice::Recollect() {
    if (!Collected()) {
        m_recollect = true;
        return;
    }
    m_recollect = false;
    if (const DeviceRecord* selected = SelectedRecord()) m_keepSelection = selected->path;
    if (m_worker.joinable()) m_worker.join();
    Item<QComboBox>(IDC_DEVICE_LIST)->clear();
    m_itemRecords.clear();
    for (int id : {IDC_DEVICE_LIST, IDC_TEST_CAMERA, static_cast<int>(IDOK)}) EnableItem(id, false);
    // A list that had no device hid the choice; the new one may have some.
    ShowItem(IDOK, true);
    ShowItem(IDC_TEST_CAMERA, m_mode == kCameraMode);
    StartCollector();
}

void CLoadVideoDevice::OnCollected() {
    if (!m_keepSelection.empty()) {
        for (std::size_t i = 0; i < m_itemRecords.size(); ++i)
            if (m_itemRecords[i] && m_itemRecords[i]->path == m_keepSelection)
                Item<QComboBox>(IDC_DEVICE_LIST)->setCurrentIndex(static_cast<int>(i));
        m_keepSelection.clear();
    }
    // The collector is still inside its send: the next collection starts once it has returned.
    if (m_recollect) PostMessage(kMsgDevicesChanged);
}

void CLoadVideoDevice::CollectDevices(int mode, std::shared_ptr<WorkerState> state) {
    std::vector<DeviceRecord> devices;
    EnumerateDevices(CATEGORY_VIDEO_INPUT, devices);
    const ModeTexts& texts = kModeTexts[mode];
    const auto add = [](const DeviceRecord* record, const std::string& text) {
        SendToDialog(kMsgAddItem, reinterpret_cast<WPARAM>(record), reinterpret_cast<LPARAM>(text.c_str()));
    };
    const auto ownDevice = [](const DeviceRecord& record) { return record.name.find(AppName) != std::string::npos; };

    // The virtual camera is always one of the devices, so one means none to choose.
    bool noDevice = devices.size() <= 1;
    if (!noDevice && mode == kCameraMode) {
        int added = 0, preselect = -1;
        for (const DeviceRecord& record : devices) {
            if (ownDevice(record)) continue;
            add(&record, record.name);
            if (preselect < 0 && SupportsOpticalZoom(record)) preselect = added;
            ++added;
        }
        if (added > 0) SendToDialog(kMsgSelectItem, static_cast<WPARAM>(preselect < 0 ? 0 : preselect));
    } else if (!noDevice) {
        int added = 0;
        for (const DeviceRecord& record : devices) {
            if (ownDevice(record) || !SupportsOpticalZoom(record)) continue;
            add(&record, record.name);
            ++added;
        }
        if (added > 0)
            SendToDialog(kMsgSelectItem, static_cast<WPARAM>(added - 1));
        else
            noDevice = true;
    }
    if (noDevice) {
        SendToDialog(kMsgEnableList);
        add(nullptr, texts.noDevice);
        SendToDialog(kMsgSelectItem, 0);
        SendToDialog(kMsgHideChoiceButtons);
    } else {
        SendToDialog(kMsgEnableChoice);
    }
    SendToDialog(kMsgSetModeTexts, static_cast<WPARAM>(mode));
    state->done.Set();
    SendToDialog(kMsgCollected);
}

LRESULT CLoadVideoDevice::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    auto* list = Item<QComboBox>(IDC_DEVICE_LIST);
    switch (message) {
    case kMsgAddItem: {
        const auto* record = reinterpret_cast<const DeviceRecord*>(wParam);
        list->addItem(QString::fromStdString(reinterpret_cast<const char*>(lParam)));
        m_itemRecords.push_back(record ? std::make_unique<DeviceRecord>(*record) : nullptr);
        return list->count() - 1;
    }
    case kMsgSelectItem:
        list->setCurrentIndex(static_cast<int>(wParam));
        return 0;
    case kMsgEnableChoice:
        EnableItem(IDC_DEVICE_LIST, true);
        EnableItem(IDC_TEST_CAMERA, true);
        EnableItem(IDOK, true);
        if (QWidget* cancel = GetDlgItem(IDCANCEL)) cancel->setFocus();
        return 0;
    case kMsgEnableList:
        EnableItem(IDC_DEVICE_LIST, true);
        return 0;
    case kMsgHideChoiceButtons:
        ShowItem(IDOK, false);
        ShowItem(IDC_TEST_CAMERA, false);
        return 0;
    case kMsgSetModeTexts: {
        const ModeTexts& texts = kModeTexts[wParam == kZoomDeviceMode ? kZoomDeviceMode : kCameraMode];
        setWindowTitle(QString::fromLatin1(texts.title));
        SetDlgItemText(IDC_DEVICE_PROMPT, texts.prompt);
        return 0;
    }
    case kMsgCollected:
        OnCollected();
        return 0;
    case kMsgDevicesChanged:
        Recollect();
        return 0;
    default:
        return CDialog::WindowProc(message, wParam, lParam);
    }
}

const DeviceRecord* CLoadVideoDevice::SelectedRecord() const {
    const int index = Item<QComboBox>(IDC_DEVICE_LIST)->currentIndex();
    // currentIndex is -1 when nothing is selected.
    if (index < 0 || index >= static_cast<int>(m_itemRecords.size())) return nullptr;
    return m_itemRecords[static_cast<std::size_t>(index)].get();
}

// Copies the fields out, so the choice does not depend on the item records. Without a record the
// chosen values keep their defaults, yet the dialog still ends with IDOK.
void CLoadVideoDevice::OnOK() {
    if (const DeviceRecord* record = SelectedRecord()) {
        m_chosenName = record->name;
        m_chosenPath = record->path;
        m_chosenIndex = record->index;
        m_chosenType = record->type;
    }
    EndDialog(IDOK);
}

void CLoadVideoDevice::OnCommand(int id) {
    if (id == IDC_TEST_CAMERA)
        TestCamera();
    else
        CDialog::OnCommand(id);
}

void CLoadVideoDevice::TestCamera() {
    const DeviceRecord* selected = SelectedRecord();
    if (!selected) return;
    const DeviceRecord record = *selected;
    auto test = std::make_unique<CCameraTest>(false, nullptr);
    test->SetDevice(record);
    auto graph = std::make_unique<dshow>();
    platform::TakeDeviceError();  // only this build's failure counts
    if (graph->CreateGraph(record, false) && graph->SetCaptureDevice(record) && graph->BuildGraph(false)) {
        test->SetPanTiltZoom(m_ptz);
        test->SetGraph(graph.get());
        test->DoModal();
    } else {
        platform::MessageBox(GetSafeHwnd(), platform::WithReason(kCannotInitialize, platform::TakeDeviceError()),
                             record.name, MB_OK | MB_ICONEXCLAMATION);
    }
    // The window lets the graph go before the graph is destroyed.
    test->SetGraph(nullptr);
    graph.reset();
    test.reset();
}

std::optional<DeviceRecord> PickZoomDevice(QWidget* owner, PanTiltZoomWrapper* ptz) {
    CLoadVideoDevice dialog(owner, CLoadVideoDevice::kZoomDeviceMode);
    dialog.SetPanTiltZoom(ptz);
    if (dialog.DoModal() != IDOK) return std::nullopt;
    return DeviceRecord{dialog.ChosenName(), dialog.ChosenPath(), dialog.ChosenIndex(), dialog.ChosenType()};
}
