#pragma once
// A Dashboard on a recording command layer, with a main window that records
// the commands it is sent and a clock the test moves.
#include <QKeyEvent>
#include <QWheelEvent>
#include <atomic>
#include <functional>
#include <memory>

#include "dashboard/CZoomPanel.h"
#include "dashboard/DashboardFixture.h"
#include "platform/ui/CMenu.h"

namespace test {

class PanelTest : public DashboardTest {
protected:
    Host main;
    RecordingCommands commands;
    DeviceRecord camera{"null", "null", -1, -1};
    std::int32_t onlyZoom = 0;
    std::atomic<std::uint32_t> now{100'000};
    bool serverRunning = false;
    int serverPort = 9000;
    int mounts = 0;
    std::function<std::uint8_t*(int, int*, int*)> grab;
    std::function<bool(QWindow*)> systemMove;  // the platform's own when empty
    std::unique_ptr<CZoomPanel> panel;

    ~PanelTest() override { platform::ui::CMenu::SetPopupPresenter({}); }

    void Make() {
        CZoomPanel::Environment environment;
        environment.clock = [this] { return now.load(); };
        environment.listMounts = [this](std::vector<int>& handles) {
            handles.assign(static_cast<std::size_t>(mounts), 7);
            return mounts;
        };
        environment.serverRunning = [this] { return serverRunning; };
        environment.serverPort = [this] { return serverPort; };
        environment.systemMove = systemMove;
        panel = std::make_unique<CZoomPanel>(environment);
        const DashboardLinks links{main.GetSafeHwnd(), &camera, &onlyZoom, grab};
        ASSERT_TRUE(panel->Create("Vistrelo", links, &commands));
    }

    platform::LRESULT Send(platform::UINT message, platform::WPARAM w, platform::LPARAM l = 0) {
        return panel->SendMessage(message, w, l);
    }
    // The main window shares the panel's queue, so this also drains the panel's
    // posts, and what those post on in turn (a menu command forwarded to the main window).
    void Drain() {
        ASSERT_TRUE(main.Drain());
        ASSERT_TRUE(main.Drain());
    }

    void KeyDown(int key, Qt::KeyboardModifiers modifiers = {}, bool repeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeat);
        QApplication::sendEvent(panel.get(), &event);
    }
    void KeyUp(int key, Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent event(QEvent::KeyRelease, key, modifiers, QString(), false);
        QApplication::sendEvent(panel.get(), &event);
    }
    void Tap(int key, Qt::KeyboardModifiers modifiers = {}) {
        KeyDown(key, modifiers);
        KeyUp(key, modifiers);
        Drain();
    }
    void Wheel(QPoint angle) {
        QWheelEvent event(QPointF(60, 60), QPointF(panel->mapToGlobal(QPoint(60, 60))), QPoint(), angle,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(panel.get(), &event);
    }
};

}  // namespace test
