/*
 * Checks how values are picked out of a mount's status text. FindValue looks for a key given with
 * its equals sign and yields the text up to the next ampersand, and FindDecimal turns such a value
 * into a number. It answers -1 for a missing, empty, malformed or too large value, so a real -1
 * looks the same.
 */
#include "ptz/StatusValue.h"

#include <gtest/gtest.h>

namespace {

struct FindCase {
    const char* text;
    const char* key;
    bool found;
    const char* value;
};

const FindCase kFindCases[] = {
    {"z=42", "z=", true, "42"},
    {"x=1&z=42&y=2", "z=", true, "42"},
    {"x=1 z=42", "z=", true, "42"},
    {"optical_z=5&z=7", "z=", true, "7"},       // the first hit is inside a longer key
    {"optical_z=5", "z=", false, ""},
    {"auto_focus=", "auto_focus=", true, ""},  // present, empty
    {"a=1&zoom_step_size=3&b", "zoom_step_size=", true, "3"},
    {"", "z=", false, ""},
};

TEST(FindValue, AKeyCountsOnlyAtTheStartOrAfterABlankOrAmpersand) {
    for (const FindCase& c : kFindCases) {
        // Filled beforehand, so the rows without a match show that the value is emptied and not
        // left alone.
        std::string value = "stale";
        EXPECT_EQ(FindValue(c.text, c.key, value), c.found) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(FindValue, DecimalsAreWholeNumbersOrMinusOne) {
    EXPECT_EQ(FindDecimal("zoom_step_size=3", "zoom_step_size="), 3);
    EXPECT_EQ(FindDecimal("zoom_speed=+12&x=1", "zoom_speed="), 12);
    EXPECT_EQ(FindDecimal("zoom_speed=-4", "zoom_speed="), -4);
    EXPECT_EQ(FindDecimal("zoom_speed=4x", "zoom_speed="), -1);
    EXPECT_EQ(FindDecimal("zoom_speed=", "zoom_speed="), -1);
    EXPECT_EQ(FindDecimal("speed=4", "zoom_speed="), -1);
    EXPECT_EQ(FindDecimal("zoom_speed=99999999999", "zoom_speed="), -1);
}

}  // namespace
