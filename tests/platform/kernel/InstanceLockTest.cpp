#include "platform/kernel/InstanceLock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/kernel/Paths.h"

using platform::InstanceLock;

namespace {

constexpr const char* kName = "Vistrelo_Mutex_847879CAD9F44dbb8C268D9D92D8F28C";

// Runs `body` in a child process and returns its exit status.
template <typename Body>
int InChild(Body body) {
    // The child is a copy of the whole test program; _exit ends it without running the parent's
    // exit handlers or flushing its buffered output twice.
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(InstanceLock, SecondHolderInAnotherProcessLearnsItExists) {
    std::unique_ptr<InstanceLock> lock;
    ASSERT_EQ(InstanceLock::Create(kName, lock), platform::ERROR_SUCCESS);
    ASSERT_TRUE(lock);
    // A failed Create must also leave the pointer empty, so the child checks both and reports 0
    // only if both hold.
    const int childResult = InChild([] {
        std::unique_ptr<InstanceLock> second;
        return InstanceLock::Create(kName, second) == platform::ERROR_ALREADY_EXISTS && !second ? 0 : 1;
    });
    EXPECT_EQ(childResult, 0);
}

TEST(InstanceLock, ReleasedWhenTheHolderDiesOrLetsGo) {
    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        std::unique_ptr<InstanceLock> lock;
        const char ok = InstanceLock::Create(kName, lock) == platform::ERROR_SUCCESS ? 'y' : 'n';
        (void)!write(toParent[1], &ok, 1);
        pause();  // until killed
        _exit(0);
    }
    char reply = 0;
    // Blocks until the child has tried to take the lock, so the attempt below can't come before
    // it.
    ASSERT_EQ(read(toParent[0], &reply, 1), 1);
    ASSERT_EQ(reply, 'y');

    std::unique_ptr<InstanceLock> mine;
    EXPECT_EQ(InstanceLock::Create(kName, mine), platform::ERROR_ALREADY_EXISTS);

    kill(holder, SIGKILL);  // a crash: no destructor runs
    // The lock is free only once the holder is really gone, so the child is reaped before the next
    // attempt.
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(InstanceLock::Create(kName, mine), platform::ERROR_SUCCESS);
    // Now the other way to free it: destroying the object in a process that lives on.
    mine.reset();
    EXPECT_EQ(InstanceLock::Create(kName, mine), platform::ERROR_SUCCESS);
    close(toParent[0]);
    close(toParent[1]);
}

TEST(InstanceLock, NamesThatDifferOnlyInUnsafeCharactersDoNotCollide) {
    std::unique_ptr<InstanceLock> a, b;
    ASSERT_EQ(InstanceLock::Create("x/y", a), platform::ERROR_SUCCESS);
    ASSERT_EQ(InstanceLock::Create("x_y", b), platform::ERROR_SUCCESS);
    // Simply replacing the slash with an underscore would give both names the same path.
    EXPECT_NE(a->path(), b->path());
    EXPECT_EQ(a->path().rfind(platform::RuntimeFolder(), 0), 0u);
}

TEST(InstanceLock, UnwritableRuntimeFolderIsAccessDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    const std::string folder = platform::RuntimeFolder();
    // Without write permission on the folder no new file can be made in it.
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    std::unique_ptr<InstanceLock> lock;
    EXPECT_EQ(InstanceLock::Create(kName, lock), platform::ERROR_ACCESS_DENIED);
    // Later tests use the same folder, so its permissions are put back.
    chmod(folder.c_str(), 0700);
}

TEST(InstanceLock, IsHeldSeesAHolderInAnyProcessWithoutTakingTheLock) {
    bool held = true;
    ASSERT_EQ(InstanceLock::IsHeld(kName, held), platform::ERROR_SUCCESS);
    EXPECT_FALSE(held);  // no lock file yet

    std::unique_ptr<InstanceLock> lock;
    ASSERT_EQ(InstanceLock::Create(kName, lock), platform::ERROR_SUCCESS);
    ASSERT_EQ(InstanceLock::IsHeld(kName, held), platform::ERROR_SUCCESS);
    EXPECT_TRUE(held);
    std::unique_ptr<InstanceLock> other;
    ASSERT_EQ(InstanceLock::Create("another lock", other), platform::ERROR_SUCCESS);
    other.reset();
    ASSERT_EQ(InstanceLock::IsHeld("another lock", held), platform::ERROR_SUCCESS);
    EXPECT_FALSE(held);  // its file stays, nobody holds it
    // Asked from another process, and the holder keeps its lock afterwards.
    EXPECT_EQ(InChild([] {
                  bool seen = false;
                  return InstanceLock::IsHeld(kName, seen) == platform::ERROR_SUCCESS && seen ? 0 : 1;
              }),
              0);
    EXPECT_EQ(InChild([] {
                  std::unique_ptr<InstanceLock> second;
                  return InstanceLock::Create(kName, second) == platform::ERROR_ALREADY_EXISTS ? 0 : 1;
              }),
              0);

    lock.reset();
    ASSERT_EQ(InstanceLock::IsHeld(kName, held), platform::ERROR_SUCCESS);
    EXPECT_FALSE(held);
}

// Other programs' locks coming and going must never hide the holder: the
// system's lock table is long on a busy machine and changes while it is read.
TEST(InstanceLock, IsHeldSeesTheHolderWhileManyOtherLocksComeAndGo) {
    constexpr int kOtherLocks = 300;  // several pages of the system's lock table
    constexpr int kQuestions = 2000;
    std::unique_ptr<InstanceLock> lock;
    ASSERT_EQ(InstanceLock::Create(kName, lock), platform::ERROR_SUCCESS);
    int stop[2], started[2];
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(started), 0);
    const pid_t churner = fork();
    if (churner == 0) {
        close(stop[1]);
        std::vector<int> files;
        for (int i = 0; i < kOtherLocks; ++i) {
            const std::string path = platform::RuntimeFolder() + "/churn" + std::to_string(i);
            files.push_back(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        }
        (void)!write(started[1], "y", 1);
        pollfd ended{stop[0], POLLIN, 0};
        for (int fd : files) flock(fd, LOCK_EX);
        // Always a long table, and always changing: one lock at a time lets go
        // and takes again.
        while (poll(&ended, 1, 0) == 0) {
            for (int fd : files) {
                flock(fd, LOCK_UN);
                flock(fd, LOCK_EX);
            }
        }
        _exit(0);
    }
    close(stop[0]);
    char ready = 0;
    ASSERT_EQ(read(started[0], &ready, 1), 1);
    close(started[0]);
    close(started[1]);
    int missed = 0;
    for (int i = 0; i < kQuestions; ++i) {
        bool held = false;
        ASSERT_EQ(InstanceLock::IsHeld(kName, held), platform::ERROR_SUCCESS);
        missed += held ? 0 : 1;
    }
    close(stop[1]);
    waitpid(churner, nullptr, 0);
    EXPECT_EQ(missed, 0) << "of " << kQuestions << " questions";
}
