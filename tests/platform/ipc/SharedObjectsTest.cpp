// Shared events and mutexes across threads and processes, and their layout.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

#include "platform/ipc/IpcNames.h"
#include "platform/ipc/SharedEvent.h"
#include "platform/ipc/SharedMemory.h"
#include "platform/ipc/SharedMutex.h"

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;

// Gives the exit code of a child, or -1 if a signal ended it, so a crash can't pass for one of the
// codes the tests choose.
int ChildExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Separate processes map the same bytes, so offsets and sizes are part of the contract between
// them. A change here means that programs built before and after it no longer agree on the block.
TEST(SharedLayout, BlocksArePinned) {
    EXPECT_EQ(offsetof(SharedEventBlock, magic), 0u);
    EXPECT_EQ(offsetof(SharedEventBlock, version), 4u);
    EXPECT_EQ(offsetof(SharedEventBlock, manualReset), 8u);
    EXPECT_EQ(offsetof(SharedEventBlock, signalled), 12u);
    EXPECT_EQ(offsetof(SharedMutexBlock, mutex), 8u);
    // 48 bytes less the 8 in front leave 40 for the mutex, so a platform whose mutex has another
    // size fails here.
    EXPECT_EQ(sizeof(SharedMutexBlock), 48u);
    std::unique_ptr<SharedEvent> event;
    ASSERT_EQ(SharedEvent::Create("Global\\LayoutEvent", SharedEvent::ResetMode::Auto, event), 0);
    std::unique_ptr<SharedMemory> raw;
    // Maps the event's memory a second time under the same name, to read the raw fields behind the
    // SharedEvent object.
    ASSERT_EQ(SharedMemory::Open("Global\\LayoutEvent", sizeof(SharedEventBlock), raw), 0);
    const auto* block = static_cast<const SharedEventBlock*>(raw->data());
    EXPECT_EQ(block->magic, kSharedEventMagic);
    EXPECT_EQ(block->version, 1u);
    EXPECT_EQ(block->manualReset, 0u);
    EXPECT_EQ(block->signalled, 0u);
    event->Set();
    // Set went through the event's own mapping and shows up in this one, so both look at the same
    // memory.
    EXPECT_EQ(block->signalled, 1u);
    // The name outlives the objects that use it, and even the process, until it is unlinked.
    SharedMemory::Unlink("Global\\LayoutEvent");
}

TEST(SharedEventTest, AutoResetReleasesOneWaitPerSignal) {
    std::unique_ptr<SharedEvent> event, other;
    ASSERT_EQ(SharedEvent::Create("Global\\AutoEvent", SharedEvent::ResetMode::Auto, event), 0);
    ASSERT_EQ(SharedEvent::Open("Global\\AutoEvent", other), 0);
    event->Set();
    event->Set();  // a signalled event stays one signal
    // The signal was given through one object and is taken through the other; taking it clears it
    // for both.
    EXPECT_TRUE(other->Wait(0));
    EXPECT_FALSE(other->Wait(20));
    // Reset withdraws a signal that no wait has taken yet.
    event->Set();
    event->Reset();
    EXPECT_FALSE(event->Wait(0));
    SharedMemory::Unlink("Global\\AutoEvent");
}

TEST(SharedEventTest, ManualResetStaysSignalledUntilReset) {
    std::unique_ptr<SharedEvent> event;
    ASSERT_EQ(SharedEvent::Create("Global\\ManualEvent", SharedEvent::ResetMode::Manual, event), 0);
    event->Set();
    EXPECT_TRUE(event->Wait(0));
    // The first wait left the signal in place, unlike with automatic reset.
    EXPECT_TRUE(event->Wait(0));
    event->Reset();
    EXPECT_FALSE(event->Wait(0));
    SharedMemory::Unlink("Global\\ManualEvent");
}

TEST(SharedEventTest, AWaitEndsAtItsLimitOrAtTheSignalOfAnotherProcess) {
    std::unique_ptr<SharedEvent> event;
    ASSERT_EQ(SharedEvent::Create("Global\\CrossEvent", SharedEvent::ResetMode::Auto, event), 0);
    const auto start = Clock::now();
    EXPECT_FALSE(event->Wait(200));
    // Allows 5 ms below the requested 200 ms for differences between clocks and rounding.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(195));
    std::unique_ptr<SharedEvent> reply;
    // Both events must exist before the fork, because the child opens them by name at once.
    ASSERT_EQ(SharedEvent::Create("Global\\CrossReply", SharedEvent::ResetMode::Auto, reply), 0);
    const pid_t child = fork();
    if (child == 0) {
        std::unique_ptr<SharedEvent> in, out;
        // Open returns 0 on success, so any error code leads to exit code 2. The child leaves
        // through _exit and so skips the test framework's shutdown, which belongs to the parent.
        if (SharedEvent::Open("Global\\CrossEvent", in) || SharedEvent::Open("Global\\CrossReply", out)) _exit(2);
        out->Set();
        _exit(in->Wait(10000) ? 0 : 1);
    }
    // The child reports just before it waits, so the Set below may come first. That does no harm:
    // the event stays signalled until a wait takes it.
    ASSERT_TRUE(reply->Wait(10000));  // the child is ready to wait
    event->Set();
    // 0 means the signal arrived, 1 that the child's wait ran out, 2 that it could not open an
    // event.
    EXPECT_EQ(ChildExitCode(child), 0);
    SharedMemory::Unlink("Global\\CrossEvent");
    SharedMemory::Unlink("Global\\CrossReply");
}

TEST(SharedMutexTest, AnOwnerThreadThatEndedLeavesItAbandoned) {
    std::unique_ptr<SharedMutex> mutex;
    ASSERT_EQ(SharedMutex::Create("Global\\FreeThread", mutex), 0);
    // The thread takes the mutex and ends without unlocking. The join makes sure it has ended
    // before the next Lock.
    std::thread([&] { EXPECT_EQ(mutex->Lock(1000), SharedMutex::LockResult::Acquired); }).join();
    // Abandoned still makes the caller the owner, so it needs an Unlock like Acquired does. After
    // that the mutex is back to normal, as the next Lock shows.
    EXPECT_EQ(mutex->Lock(1000), SharedMutex::LockResult::Abandoned);
    mutex->Unlock();
    EXPECT_EQ(mutex->Lock(1000), SharedMutex::LockResult::Acquired);
    mutex->Unlock();
    SharedMemory::Unlink("Global\\FreeThread");
}

TEST(SharedMutexTest, AKilledOwnerProcessLeavesItAbandoned) {
    std::unique_ptr<SharedMutex> mutex;
    ASSERT_EQ(SharedMutex::Create("Global\\FreeProcess", mutex), 0);
    std::unique_ptr<SharedEvent> held;
    ASSERT_EQ(SharedEvent::Create("Global\\FreeHeld", SharedEvent::ResetMode::Auto, held), 0);
    const pid_t child = fork();
    if (child == 0) {
        std::unique_ptr<SharedMutex> mine;
        std::unique_ptr<SharedEvent> told;
        if (SharedMutex::Open("Global\\FreeProcess", mine) || SharedEvent::Open("Global\\FreeHeld", told)) _exit(2);
        // Locked before the event is set, so once the parent's wait returns the child already owns
        // the mutex.
        mine->Lock(1000);
        told->Set();
        // Keeps the child alive as owner until the parent kills it.
        pause();
        _exit(0);
    }
    ASSERT_TRUE(held->Wait(10000));
    const auto start = Clock::now();
    // A live owner in another process makes Lock run out; only its death turns the result into
    // Abandoned.
    EXPECT_EQ(mutex->Lock(100), SharedMutex::LockResult::TimedOut);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));
    kill(child, SIGKILL);
    // Waits for the child to be gone, so the next Lock can't meet an owner that is still dying.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(mutex->Lock(1000), SharedMutex::LockResult::Abandoned);
    mutex->Unlock();
    SharedMemory::Unlink("Global\\FreeProcess");
    SharedMemory::Unlink("Global\\FreeHeld");
}

// Ownership is counted: two locks need two unlocks. After the first Unlock another thread still
// times out, and after the second it gets the mutex.
TEST(SharedMutexTest, TheOwnerThreadMayTakeItAgain) {
    std::unique_ptr<SharedMutex> mutex;
    ASSERT_EQ(SharedMutex::Create("Global\\FreeAgain", mutex), 0);
    EXPECT_EQ(mutex->Lock(0), SharedMutex::LockResult::Acquired);
    EXPECT_EQ(mutex->Lock(0), SharedMutex::LockResult::Acquired);
    mutex->Unlock();
    // The attempt needs a thread of its own, since the owner would simply succeed again.
    std::thread([&] { EXPECT_EQ(mutex->Lock(10), SharedMutex::LockResult::TimedOut); }).join();
    mutex->Unlock();
    std::thread([&] {
        EXPECT_EQ(mutex->Lock(10), SharedMutex::LockResult::Acquired);
        mutex->Unlock();
    }).join();
    SharedMemory::Unlink("Global\\FreeAgain");
}

// One way to make a good object unusable. `spoil` gets the POSIX name of a freshly created object
// and changes it behind the library's back; `error` is what Open must then return.
struct OpenCase {
    const char* name;
    std::function<void(const std::string& posix)> spoil;
    int error;
};

TEST(SharedMemoryTest, OpenRefusesObjectsThatAreNotOursOrNotWhatWeWant) {
    const OpenCase cases[] = {
        {"missing", [](const std::string& posix) { shm_unlink(posix.c_str()); }, ENOENT},
        {"reachable by others",
         [](const std::string& posix) {
             const int fd = shm_open(posix.c_str(), O_RDWR, 0);
             // 0644 lets group and others read the object, which is enough for Open to refuse it.
             fchmod(fd, 0644);
             close(fd);
         },
         EACCES},
        {"too small",
         [](const std::string& posix) {
             const int fd = shm_open(posix.c_str(), O_RDWR, 0);
             (void)!ftruncate(fd, 8);
             close(fd);
         },
         EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SharedMemory> made, opened;
        // Every case starts from a new object of 4104 bytes, and the Unlink at the end of the
        // round frees the name for the next one.
        ASSERT_EQ(SharedMemory::Create("Global\\Spoiled", 4104, made), 0);
        struct stat info {};
        // Opened directly by its POSIX name to see the permissions the library gave it before the
        // case spoils them.
        const int fd = shm_open(made->posixName().c_str(), O_RDONLY, 0);
        fstat(fd, &info);
        close(fd);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        c.spoil(made->posixName());
        EXPECT_EQ(SharedMemory::Open("Global\\Spoiled", 4104, opened), c.error);
        EXPECT_EQ(opened, nullptr);
        SharedMemory::Unlink("Global\\Spoiled");
    }
    // A mapping of zeros is no event and no mutex.
    std::unique_ptr<SharedMemory> zeros;
    // New shared memory is filled with zeros. 64 bytes are more than the 48 of a mutex block, so
    // the mutex is refused for its content and not for its size.
    ASSERT_EQ(SharedMemory::Create("Global\\Zeros", 64, zeros), 0);
    std::unique_ptr<SharedEvent> event;
    std::unique_ptr<SharedMutex> mutex;
    EXPECT_EQ(SharedEvent::Open("Global\\Zeros", event), EPROTO);
    EXPECT_EQ(SharedMutex::Open("Global\\Zeros", mutex), EPROTO);
    SharedMemory::Unlink("Global\\Zeros");
}

}  // namespace
