// The keys of a shortcut as the backends word them.
#include "platform/ui/shortcuts/KeyTrigger.h"

using namespace platform::ui;

namespace {

TEST(KeyTrigger, PortableTextBecomesModifiersAndAKeysymName) {
    struct Case {
        const char* keys;
        const char* portal;  // null: no trigger
    };
    const Case cases[] = {
        {"Ctrl+Alt+Right", "CTRL+ALT+Right"},
        {"Ctrl+Alt+=", "CTRL+ALT+equal"},
        {"Ctrl+Alt+-", "CTRL+ALT+minus"},
        {"Shift+Meta+J", "SHIFT+LOGO+j"},
        {"Alt+F12", "ALT+F12"},
        {"Ctrl+Alt+7", "CTRL+ALT+7"},
        {"Num++", "KP_Add"},
        {"Ctrl+Num+4", "CTRL+KP_4"},
        {"PgUp", "Prior"},
        {"Ctrl+K, Ctrl+L", "CTRL+k"},  // the first chord only
        {"", nullptr},
        {"Ctrl+Alt+Volume Up", nullptr},  // a key without a keysym name of ours
        {"nonsense+", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<KeyTrigger> trigger = ParseKeyTrigger(c.keys);
        if (!c.portal) {
            EXPECT_FALSE(trigger) << c.keys;
            continue;
        }
        ASSERT_TRUE(trigger) << c.keys;
        EXPECT_EQ(PortalTriggerText(*trigger), c.portal) << c.keys;
    }
}

}  // namespace
