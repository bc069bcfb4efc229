#include "platform/sys/Fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace platform::sys {
namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

int OpenPipeEnd(int* other) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    *other = ends[1];
    return ends[0];
}

TEST(FdTest, ClosesOnceWhenTheLastOwnerGoes) {
    int writeEnd = -1;
    const int raw = OpenPipeEnd(&writeEnd);
    {
        Fd first(raw);
        Fd second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), raw);
        Fd third;
        third = std::move(second);
        EXPECT_TRUE(IsOpen(raw)) << "moving hands over, it does not close";
    }
    EXPECT_FALSE(IsOpen(raw));
    close(writeEnd);
}

TEST(FdTest, ResetClosesTheOldAndReleaseGivesUp) {
    int writeEnd = -1;
    const int raw = OpenPipeEnd(&writeEnd);
    Fd owner(raw);
    owner.reset(writeEnd);
    EXPECT_FALSE(IsOpen(raw));
    EXPECT_EQ(owner.release(), writeEnd);
    EXPECT_FALSE(owner.valid());
    EXPECT_TRUE(IsOpen(writeEnd)) << "a released descriptor is the caller's";
    close(writeEnd);
}

}  // namespace
}  // namespace platform::sys
