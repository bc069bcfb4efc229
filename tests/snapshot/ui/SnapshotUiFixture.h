#pragma once
// A QApplication with the GUI thread's message pump, recorded message boxes,
// and pattern frames as a grab would give them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/message/MessageBox.h"
#include "platform/ui/QtMessagePump.h"

namespace test {

// The picture as a viewer sees it (top-down): eight colour bars over the top
// half, a grey ramp from left to right in the bottom half.
QColor PatternColour(int x, int y, int width, int height);

// The pattern as a grabbed frame: rows bottom-up, blue-green-red bytes.
std::vector<std::uint8_t> PatternFrame(int width, int height);

// True when `image` shows the pattern near its bar centres and on the ramp,
// within `tolerance` per channel (JPEG moves colours a little).
::testing::AssertionResult ShowsPattern(const QImage& image, QPoint origin, int width, int height,
                                        int tolerance);

class SnapshotUiTest : public ::testing::Test {
protected:
    SnapshotUiTest();
    ~SnapshotUiTest() override;

    // Runs Qt's events until `done` holds, for at most 10 seconds.
    template <typename Pred>
    bool WaitFor(Pred done) {
        for (int i = 0; i < 10000 && !done(); ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            if (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        }
        return done();
    }

    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication* app;
    platform::QtMessagePump* pump;
    std::vector<platform::MessageBoxRequest> boxes;
};

}  // namespace test
