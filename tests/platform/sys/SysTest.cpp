#include "platform/sys/Sys.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace platform::sys {
namespace {

TEST(SysTest, AFailureCarriesTheErrnoTheCallAndItsObject) {
    const auto fd = Open("/nonexistent-folder/file", O_RDONLY);
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error(), ENOENT);
    EXPECT_STREQ(fd.failure().call(), "open");
    EXPECT_STREQ(fd.failure().what(), "/nonexistent-folder/file");
    EXPECT_EQ(fd.failure().Text(), "open /nonexistent-folder/file failed: No such file or directory (errno 2)");

    const std::string longName(300, 'x');
    struct stat info {};
    const auto cut = Fstat(-1, &info, longName);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), EBADF);
    EXPECT_EQ(std::string(cut.failure().what()), longName.substr(0, Error::kWhatCapacity - 1))
        << "an overlong object is cut, never overrun";
}

TEST(SysTest, GoodResultsCarryTheValueAndNoError) {
    auto pipe = MakePipe(O_CLOEXEC);
    ASSERT_TRUE(pipe);
    EXPECT_EQ(pipe.error(), 0);
    const char text[] = "frame";
    ASSERT_TRUE(WriteAll(pipe->write.get(), text, sizeof text, "pipe"));
    pipe->write.reset();
    char back[16] = {};
    const auto got = ReadFull(pipe->read.get(), back, sizeof back, "pipe");
    ASSERT_TRUE(got);
    EXPECT_EQ(got.value(), sizeof text) << "ReadFull stops at the end of the file";
    EXPECT_STREQ(back, text);
}

std::atomic<int> g_signals{0};
void CountSignal(int) { ++g_signals; }

// Installs a handler without SA_RESTART, so a blocked call really answers EINTR.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = CountSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &m_old);
        g_signals = 0;
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &m_old, nullptr); }

    // Waits until thread `tid` sleeps in the kernel, then signals it once and
    // waits for the handler to have run.
    static void Interrupt(pthread_t thread, pid_t tid) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Sleeping(tid)) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the thread never blocked";
            std::this_thread::yield();
        }
        pthread_kill(thread, SIGUSR1);
        while (g_signals.load() == 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the signal never arrived";
            std::this_thread::yield();
        }
    }

private:
    static bool Sleeping(pid_t tid) {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
    }
    struct sigaction m_old {};
};

TEST(SysTest, AnInterruptedReadIsRestartedAndNeverAnswersEintr) {
    InterruptingSignal signal;
    auto pipe = MakePipe(O_CLOEXEC);
    ASSERT_TRUE(pipe);
    std::atomic<pid_t> tid{0};
    Result<std::size_t> got = Error(EINVAL, "not run", "");
    char byte = 0;
    std::thread reader([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        got = Read(pipe->read.get(), &byte, 1, "pipe");
    });
    while (tid.load() == 0) std::this_thread::yield();
    InterruptingSignal::Interrupt(reader.native_handle(), tid.load());
    ASSERT_TRUE(Write(pipe->write.get(), "x", 1, "pipe"));
    reader.join();
    EXPECT_GE(g_signals.load(), 1);
    ASSERT_TRUE(got) << got.failure().Text();
    EXPECT_EQ(byte, 'x');
}

TEST(SysTest, AnInterruptedPollWaitsOutItsTimeLeft) {
    InterruptingSignal signal;
    auto pipe = MakePipe(O_CLOEXEC);
    ASSERT_TRUE(pipe);
    constexpr int kLimitMs = 300;
    std::atomic<pid_t> tid{0};
    Result<int> ready = Error(EINVAL, "not run", "");
    std::chrono::steady_clock::duration waited{};
    std::thread poller([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        pollfd entry{pipe->read.get(), POLLIN, 0};
        const auto start = std::chrono::steady_clock::now();
        ready = Poll(&entry, 1, kLimitMs);
        waited = std::chrono::steady_clock::now() - start;
    });
    while (tid.load() == 0) std::this_thread::yield();
    InterruptingSignal::Interrupt(poller.native_handle(), tid.load());
    poller.join();
    ASSERT_TRUE(ready) << ready.failure().Text();
    EXPECT_EQ(ready.value(), 0) << "a time-out, not an early answer";
    EXPECT_GE(waited, std::chrono::milliseconds(kLimitMs)) << "the wait never ends before its time";
}

}  // namespace
}  // namespace platform::sys
