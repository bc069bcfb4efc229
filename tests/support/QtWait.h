#pragma once
// Waits for a condition while Qt's event loop runs, for tests of windows:
// true as soon as it holds, false after `limitMs`.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace test {

template <typename Condition>
bool PumpUntil(Condition condition, int limitMs = 10000) {
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

}  // namespace test
