#include "video/ui/CCameraTest.h"

#include <QResizeEvent>
#include <QShowEvent>
#include <algorithm>

#include "store/AppName.h"
#include "dashboard/CVideoDisplay.h"
#include "platform/message/MessageBox.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Resources.h"
#include "video/dshow.h"
#include "video/ui/CPreviewSurface.h"
#include "video/ui/RunVistreloSettings.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Dialog 131. The preview host takes the client area above the buttons.
constexpr int kTemplateWidth = 240;
constexpr int kTemplateHeight = 190;
constexpr int kButtonTop = 170;
constexpr int kHostGap = 6;  // between the host and the buttons

const DialogTemplate kCameraTestTemplate{
    IDD_CAMERA_TEST,
    "Camera Test",
    kTemplateWidth,
    kTemplateHeight,
    {{ControlKind::PushButton, IDC_VISTRELO_SETTINGS, "Vistrelo Settings", 60, kButtonTop, 64, 14},
     {ControlKind::PushButton, IDC_CAMERA_SETTINGS, "Camera Settings...", 128, kButtonTop, 64, 14},
     {ControlKind::PushButton, IDOK, "Close", 196, kButtonTop, 40, 14, kDefault}},
    kResizable | kMaximizeBox};

// Fills all ten slots, ids 32780 to 32789, with placeholders; ShowSettingsMenu overwrites the ones
// in use and removes the rest.
MenuTemplate SettingsMenuTemplate() {
    MenuTemplate menu{IDR_CAMERA_SETTINGS_MENU, "CAMERA_SETTINGS", {}};
    for (int slot = 0; slot < kSettingsSlots; ++slot) menu.items.push_back({kFirstSettingsSlot + slot, "Empty"});
    return menu;
}

// The page kinds in menu order.
struct PageKind {
    const char* text;
    bool (*show)(dshow& graph, HWND owner, bool query);
    bool rebuilds;  // the graph was torn down and built again
};

const PageKind kPageKinds[] = {
    {"Video Property Settings...", [](dshow& g, HWND o, bool q) { return g.ShowCameraPages(o, q); }, false},
    {"Video Stream Format...", [](dshow& g, HWND o, bool q) { return g.ShowStreamFormatPages(o, q); }, true},
    {"Video TV Tuner...", [](dshow& g, HWND o, bool q) { return g.ShowTunerPages(o, q); }, false},
    {"Video Crossbar...", [](dshow& g, HWND o, bool q) { return g.ShowCrossbarPages(o, q); }, false},
    {"Video Source...", [](dshow& g, HWND o, bool q) { return g.ShowVfwDialog(0, o, q); }, true},
    {"Video Format...", [](dshow& g, HWND o, bool q) { return g.ShowVfwDialog(1, o, q); }, true},
    {"Video Display...", [](dshow& g, HWND o, bool q) { return g.ShowVfwDialog(2, o, q); }, true},
};

}  // namespace

CCameraTest::CCameraTest(bool persistent, QWidget* parent)
    : CDialog(kCameraTestTemplate, parent), m_persistent(persistent), m_settingsHandler(RunVistreloSettings) {
    // The baseline for the first FollowClientSize call: the buttons and the host are laid out for
    // this size, so later changes can be applied as differences.
    m_lastClient = size();
    m_host = new CVideoDisplay();
    m_host->Create(this, QRect(0, 0, width(), Units().Y(kButtonTop - kHostGap)));
    m_host->setObjectName(QStringLiteral("previewHost"));
    m_host->lower();
    m_surface = new CPreviewSurface(m_host, m_host->GetSafeHwnd());
}

// The surface is a Qt child and still exists here, since children are deleted by the base
// destructor, so it can be detached from the renderer first.
CCameraTest::~CCameraTest() { SetGraph(nullptr); }

bool CCameraTest::Create() { return CDialog::Create(); }

bool CCameraTest::OnInitDialog() {
    setWindowIcon(LoadIconResource(kProgramIconId));
    SetCaption(std::string(AppName) + " : " + m_device.name);
    StartPreview();
    FollowClientSize(size());
    return true;
}

void CCameraTest::SetDevice(const DeviceRecord& record) { m_device = record; }

void CCameraTest::SetGraph(dshow* graph) {
    m_graph = graph;
    if (m_surface) m_surface->SetRenderer(graph ? graph->Renderer() : nullptr);
}

void CCameraTest::SetCaption(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }

bool CCameraTest::StartPreview() {
    if (!m_graph) return false;
    int width = 0, height = 0;
    if (!m_graph->GetOutputSize(width, height)) return false;
    // Stored before FitToVideo, because the resize can reach CentrePreview, which reads these
    // members.
    m_videoWidth = width;
    m_videoHeight = height;
    FitToVideo(width, height);
    CentrePreview();
    m_graph->ShowPreview(true);
    m_graph->SetState(GRAPH_RUNNING);
    return m_graph->State() == GRAPH_RUNNING;
}

void CCameraTest::FitToVideo(int width, int height) {
    if (isMaximized()) return;
    // The size is the client area's: the window manager's frame differs from desktop to desktop
    // and is unknown until the window is first shown.
    resize(std::max(width + kFitExtraWidth, kFitMinimumWidth), height + kFitExtraHeight);
    KeepInsideWorkArea();
    FollowClientSize(size());
}

QSize CCameraTest::FrameExtra() const {
    const QSize known = frameGeometry().size() - size();
    return isVisible() && !known.isNull() ? known : kFrameAllowance;
}

void CCameraTest::KeepInsideWorkArea() {
    if (isMaximized()) return;
    const QRect area = Desktop().WorkArea();
    const QSize frame = FrameExtra();
    const QSize client = size().boundedTo(area.size() - frame);
    if (client != size()) resize(client);
    // A top-level window's position is its frame's corner. It keeps its place
    // unless that would leave a part of it outside the work area.
    const QSize outer = client + frame;
    QPoint place = pos();
    place.setX(std::max(area.left(), std::min(place.x(), area.left() + area.width() - outer.width())));
    place.setY(std::max(area.top(), std::min(place.y(), area.top() + area.height() - outer.height())));
    if (place != pos()) move(place);
}

void CCameraTest::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    // The window manager may have placed the window partly off the work area.
    KeepInsideWorkArea();
}

void CCameraTest::CentrePreview() {
    if (!m_graph || m_videoWidth <= 0 || m_videoHeight <= 0) return;
    QSize shown(m_videoWidth, m_videoHeight);
    // A video larger than the host is drawn scaled down into it, in its own proportions.
    if (shown.width() > m_host->width() || shown.height() > m_host->height())
        shown = shown.scaled(m_host->size().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
    const int x = (m_host->width() - shown.width()) / 2;
    const int y = (m_host->height() - shown.height()) / 2;
    m_graph->AttachPreviewWindow(m_host->GetSafeHwnd(), x, y, shown.width(), shown.height());
    m_surface->Refresh();
}

void CCameraTest::resizeEvent(QResizeEvent* event) {
    CDialog::resizeEvent(event);
    FollowClientSize(event->size());
}

void CCameraTest::FollowClientSize(QSize client) {
    const QSize change = client - m_lastClient;
    m_lastClient = client;
    if (change.isNull()) return;
    // Moving by the full difference keeps each button's distance from the bottom right corner.
    for (int id : {IDC_VISTRELO_SETTINGS, IDC_CAMERA_SETTINGS, static_cast<int>(IDOK)})
        if (QWidget* button = GetDlgItem(id)) button->move(button->pos() + QPoint(change.width(), change.height()));
    m_host->resize(m_host->size() + change);
    CentrePreview();
    update();
}

void CCameraTest::Finish(int result) {
    if (m_persistent)
        hide();
    else
        EndDialog(result);
}

void CCameraTest::OnCommand(int id) {
    if (id == IDC_CAMERA_SETTINGS) {
        ShowSettingsMenu();
    } else if (id == IDC_VISTRELO_SETTINGS) {
        if (m_ptz && m_settingsHandler) m_settingsHandler(*this);
    } else if (id >= kFirstSettingsSlot && id < kFirstSettingsSlot + kSettingsSlots) {
        RunSlot(id - kFirstSettingsSlot);
    } else {
        CDialog::OnCommand(id);
    }
}

void CCameraTest::ShowSettingsMenu() {
    CMenu menu(SettingsMenuTemplate());
    m_slotTexts.clear();
    if (m_graph) {
        for (const PageKind& kind : kPageKinds) {
            if (static_cast<int>(m_slotTexts.size()) == kSettingsSlots) break;
            if (!kind.show(*m_graph, GetSafeHwnd(), true)) continue;
            // Slots are filled without gaps: if only the first and third kinds are offered, they
            // get ids 32780 and 32781.
            menu.SetItemText(kFirstSettingsSlot + static_cast<int>(m_slotTexts.size()), kind.text);
            m_slotTexts.emplace_back(kind.text);
        }
    }
    for (int slot = static_cast<int>(m_slotTexts.size()); slot < kSettingsSlots; ++slot)
        menu.RemoveItem(kFirstSettingsSlot + slot);
    raise();
    activateWindow();
    menu.TrackPopupMenu(Desktop().CursorPos(), GetSafeHwnd());
}

void CCameraTest::RunSlot(int slot) {
    if (!m_graph || slot < 0 || slot >= static_cast<int>(m_slotTexts.size())) return;
    const std::string& text = m_slotTexts[static_cast<std::size_t>(slot)];
    // The slot number is no index into kPageKinds, since kinds the camera does not offer are
    // skipped, so the kind is found by the text stored when the menu was shown.
    for (const PageKind& kind : kPageKinds) {
        if (text.find(kind.text) == std::string::npos) continue;
        const bool shown = kind.show(*m_graph, GetSafeHwnd(), false);
        if (shown && kind.rebuilds) RefitPreview();
        return;
    }
}

void CCameraTest::RefitPreview() {
    int width = 0, height = 0;
    if (m_graph && m_graph->GetOutputSize(width, height)) {
        // A page left with Cancel, or one that changed only the camera's own
        // format, keeps the output size; the window then keeps the size the
        // user gave it.
        if (width != m_videoWidth || height != m_videoHeight) {
            m_videoWidth = width;
            m_videoHeight = height;
            FitToVideo(width, height);
        }
        CentrePreview();
    }
    if (m_notify) platform::PostMessage(m_notify, WM_REFRESH_ZOOM_TEXT, 0, 0);
}
