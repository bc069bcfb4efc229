// Numbers in the service's replies: read as the C library reads them, but a
// number beyond an int never wraps into a small, valid-looking one.
#include "mount/ReplyDecimal.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ReplyDecimal, ReadsLikeTheCLibraryAndHoldsAtTheLimits) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"7", 7},
        {"", 0},
        {"x", 0},
        {" \t-12abc", -12},
        {"+3", 3},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        // The C library's conversion gave 0 and 2 for these: mount 0, two mounts.
        {"4294967296", INT_MAX},
        {"4294967298", INT_MAX},
        {"-4294967297", INT_MIN},
        {"99999999999999999999999999", INT_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplyDecimal(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
