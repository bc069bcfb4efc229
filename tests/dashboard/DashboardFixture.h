#pragma once
// Window tests of the Dashboard under the offscreen platform: a QApplication
// at 96 DPI with the message pump, a fake desktop (the offscreen platform has
// no pointer), small drawn pictures whose shapes the tests know, a window
// that records what the controls report, and a recording command layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "dashboard/DashboardBitmaps.h"
#include "dashboard/IDashboardCommands.h"
#include "platform/testing/ui/CFakeDesktop.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Desktop.h"
#include "support/QtTestApp.h"

namespace test {

inline constexpr int kWaitMs = 5000;
inline constexpr platform::UINT kMarker = platform::WM_USER + 0x3F0;

// The table's sizes of every Dashboard picture.
inline QSize FixtureSize(int id) {
    if (id == 136 || id == 253) return {136, 114};
    if (id >= 178 && id <= 185) return {55, 41};
    if (id == 137 || id == 138 || id == 271 || id == 272) return {11, 11};
    if ((id >= 139 && id <= 142) || id == 167 || id == 170) return {28, 27};
    if (id == 145 || id == 146 || id == 168 || (id >= 171 && id <= 174)) return {15, 20};
    if (id == 155 || id == 156) return {10, 11};
    if (id == 157 || id == 158 || (id >= 175 && id <= 177)) return {16, 16};
    if (id >= 159 && id <= 166) return {30, 29};
    return {};
}

// A colour of its own for every picture, never black.
inline QRgb FixtureColour(int id) { return qRgb(40 + (id * 37) % 200, 40 + (id * 91) % 200, 40 + (id * 53) % 200); }

inline constexpr int kCornerCut = 4;  // shaped buttons lose a 4 x 4 square at each corner
inline bool IsButtonMask(int id) { return id == 165 || id == 166 || id == 167 || id == 168 || id == 170 || id == 174; }

// The pad's zones: left and right columns, up and down bands, a centre box,
// with a ring between the centre and the bands that belongs to no zone.
inline const QRect kFixtureZones[5] = {
    {0, 0, 18, 41}, {37, 0, 18, 41}, {18, 0, 19, 12}, {18, 29, 19, 12}, {22, 16, 11, 9}};
inline int FixtureZoneOfMask(int id) {
    switch (id) {
    case 183: return 0;
    case 184: return 1;
    case 185: return 2;
    case 181: return 3;
    case 182: return 4;
    default: return -1;
    }
}

inline QImage FixtureBitmap(int id) {
    const QSize size = FixtureSize(id);
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_RGB32);
    if (IsButtonMask(id)) {
        image.fill(Qt::white);
        QPainter painter(&image);
        const int w = size.width(), h = size.height();
        for (const QPoint corner : {QPoint(0, 0), QPoint(w - kCornerCut, 0), QPoint(0, h - kCornerCut),
                                    QPoint(w - kCornerCut, h - kCornerCut)})
            painter.fillRect(QRect(corner, QSize(kCornerCut, kCornerCut)), Qt::black);
    } else if (const int zone = FixtureZoneOfMask(id); zone >= 0) {
        image.fill(Qt::black);
        QPainter(&image).fillRect(kFixtureZones[zone], Qt::white);
    } else {
        image.fill(FixtureColour(id));
    }
    return image;
}

struct Message {
    platform::UINT message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
    bool operator==(const Message&) const = default;
};

// A parent window that records its private messages.
class Host : public platform::ui::CWnd {
public:
    std::vector<Message> seen;
    bool marker = false;

    // Everything posted before now has been handled once this returns true.
    bool Drain() {
        marker = false;
        PostMessage(kMarker);
        return QTest::qWaitFor([this] { return marker; }, kWaitMs);
    }

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
        if (message == kMarker) marker = true;
        else if (message != platform::WM_DESTROY) seen.push_back({message, wParam, lParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// QT_FONT_DPI must be set before the QApplication exists.
struct FontDpi {
    FontDpi() { qputenv("QT_FONT_DPI", "96"); }
};

class DashboardTest : public ::testing::Test {
protected:
    FontDpi dpi;
    test::QtTestApp qt;
    platform::testing::CFakeDesktop desktop;

    DashboardTest() {
        platform::ui::SetDesktop(&desktop);
        dashboard::SetBitmapSource(FixtureBitmap);
    }
    ~DashboardTest() override {
        dashboard::SetBitmapSource({});
        platform::ui::SetDesktop(nullptr);
    }
};

// Mouse events straight to a widget, with the buttons and keys held that a
// test needs (QTest's own moves carry no modifiers).
inline void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, modifiers);
    QApplication::sendEvent(widget, &event);
}
inline void Press(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton) {
    Mouse(w, QEvent::MouseButtonPress, at, b, b);
}
inline void Release(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton) {
    Mouse(w, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
}
inline void Move(QWidget* w, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Mouse(w, QEvent::MouseMove, at, Qt::NoButton, held, modifiers);
}

// The command layer as the Dashboard sees it: every action is written down,
// every answer is a field the test sets.
class RecordingCommands : public IDashboardCommands {
public:
    std::vector<std::string> calls;
    std::string zoomText = "100%";
    float zoom = 1.0f;
    bool autoFocus = false;
    int record = -1;
    bool focusControl = false;
    bool deviceZoom = false;
    bool fireWire = false;
    bool canPanTilt = true;
    std::string version;

    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    void ZoomStart(int direction) override { Add("ZoomStart", direction); }
    void ZoomStop() override { calls.push_back("ZoomStop"); }
    void ZoomStopAfterOneStep() override { calls.push_back("ZoomStopAfterOneStep"); }
    void ZoomHome() override { calls.push_back("ZoomHome"); }
    std::string GetZoomText() override { return zoomText; }
    void SetDigitalZoom(float factor) override {
        zoom = factor;
        calls.push_back("SetDigitalZoom(" + std::to_string(factor).substr(0, 4) + ")");
    }
    float GetDigitalZoom() override { return zoom; }
    void FocusNear() override { calls.push_back("FocusNear"); }
    void FocusFar() override { calls.push_back("FocusFar"); }
    void FocusStop() override { calls.push_back("FocusStop"); }
    void SetAutoFocus(bool on) override { Add("SetAutoFocus", on); }
    void SetRecord(bool on) override { Add("SetRecord", on); }
    bool GetAutoFocusState() override { return autoFocus; }
    int GetRecordState() override { return record; }
    bool HasFocusControl() override { return focusControl; }
    bool HasDeviceZoom() override { return deviceZoom; }
    bool IsFireWireZoomActive() override { return fireWire; }
    bool CanPanTilt() override { return canPanTilt; }
    void PanLeft(int step) override { Add("PanLeft", step); }
    void PanRight(int step) override { Add("PanRight", step); }
    void TiltUp(int step) override { Add("TiltUp", step); }
    void TiltDown(int step) override { Add("TiltDown", step); }
    void PanTiltHome() override { calls.push_back("PanTiltHome"); }
    void PadMove(int dx, int dy) override { Add2("PadMove", dx, dy); }
    void AimBy(int dx, int dy) override { Add2("AimBy", dx, dy); }
    void MoveTo(int x, int y) override { Add2("MoveTo", x, y); }
    int panX = 0, panY = 0;
    void GetPanTiltPosition(int& x, int& y) override {
        x = panX;
        y = panY;
    }
    std::string MountVersion() override { return version; }
    PresetResult presetAnswer = PresetResult::Done;
    PresetResult StorePreset(int number) override {
        Add("StorePreset", number);
        return presetAnswer;
    }
    PresetResult RecallPreset(int number) override {
        Add("RecallPreset", number);
        return presetAnswer;
    }

private:
    void Add(const char* name, int value) { calls.push_back(std::string(name) + "(" + std::to_string(value) + ")"); }
    void Add2(const char* name, int a, int b) {
        calls.push_back(std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
    }
};

}  // namespace test
