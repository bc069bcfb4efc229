#pragma once
// What the backend tests share: an event loop of their own and a bind that
// waits for its outcome.
#include <QCoreApplication>
#include <vector>

#include "platform/ui/shortcuts/IGlobalShortcuts.h"
#include "support/QtWait.h"

namespace test {

inline constexpr int kShortcutStartLimitMs = 20000;

struct CoreApp {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

inline platform::ui::ShortcutBindOutcome BindAndWait(platform::ui::IGlobalShortcuts& backend,
                                                    const std::vector<platform::ui::GlobalShortcut>& list) {
    platform::ui::ShortcutBindOutcome outcome;
    bool done = false;
    backend.Bind(list, [&](const platform::ui::ShortcutBindOutcome& o) {
        outcome = o;
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done; }, kShortcutStartLimitMs));
    return outcome;
}

}  // namespace test
