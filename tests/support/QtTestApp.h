#pragma once
// The Qt application and the GUI thread's message pump that window tests run
// under (ctest sets QT_QPA_PLATFORM=offscreen). Members are built in the order
// written and taken down in reverse, so the pump never outlives the
// application, and argc and argv, which QApplication keeps references to,
// outlive both.
#include <QApplication>

#include "platform/ui/QtMessagePump.h"

namespace test {

struct QtTestApp {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    platform::QtMessagePump pump;
};

}  // namespace test
