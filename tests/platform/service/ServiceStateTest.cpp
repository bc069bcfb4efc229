/*
 * Checks that a published service state reads back unchanged while its process lives, and as
 * stopped once that process is gone or its record makes no sense. The tests either publish
 * normally or overwrite the state file by hand through WriteState. They share one service name and
 * depend on XDG_RUNTIME_DIR, and the first test needs a place where nothing has been published
 * yet.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/kernel/Paths.h"
#include "platform/service/ServiceState.h"

using namespace platform;

namespace {

const char* kName = "Quorvanta Swivelrig Service";

void WriteState(const std::string& text) {
    ASSERT_EQ(PublishServiceState(kName, SERVICE_STOPPED), 0);  // makes the folder
    std::ofstream(ServiceStatePath(kName)) << text;
}

pid_t DeadPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    // Collecting the child frees its pid, so the number returned belongs to a process that has
    // fully ended.
    waitpid(child, nullptr, 0);
    return child;
}

TEST(ServiceStateTest, TheErrorStatesOfTheManager) {
    EXPECT_EQ(QueryServiceState(kName), kServiceListEmpty);  // no service published yet
    ASSERT_EQ(PublishServiceState("Another Service", SERVICE_RUNNING), 0);
    EXPECT_EQ(QueryServiceState(kName), kServiceNotFound);
    const std::string saved = getenv("XDG_RUNTIME_DIR");
    // A plain file where a folder is needed makes the lookup fail differently from an empty
    // folder.
    const std::string file = saved + "/not-a-folder";
    std::ofstream(file) << "x";
    setenv("XDG_RUNTIME_DIR", file.c_str(), 1);
    EXPECT_EQ(QueryServiceState(kName), kServiceManagerUnavailable);
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST(ServiceStateTest, PublishedStatesOfALiveProcess) {
    for (const std::uint32_t state : {SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOPPED}) {
        ASSERT_EQ(PublishServiceState(kName, state), 0);
        EXPECT_EQ(QueryServiceState(kName), state);
    }
    std::ifstream in(ServiceStatePath(kName));
    std::string line;
    std::getline(in, line);
    // rfind from position 0 matches only a prefix, since the start time varies. The 1 is
    // SERVICE_STOPPED, the last state the loop published.
    EXPECT_EQ(line.rfind("state=1&pid=" + std::to_string(getpid()) + "&start=", 0), 0u) << line;
}

TEST(ServiceStateTest, AGoneOrReplacedProcessReadsAsStopped) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"dead pid", "state=4&pid=" + std::to_string(DeadPid()) + "&start=1"},
        {"pid reused by another process", "state=4&pid=" + std::to_string(getpid()) + "&start=1"},
        {"no pid", "state=4"},
        {"garbage", "nonsense"},
    };
    for (const auto& c : cases) {
        WriteState(c.text);
        EXPECT_EQ(QueryServiceState(kName), SERVICE_STOPPED) << c.name;
    }
    // A zombie (ended, not yet collected) is gone as well.
    const pid_t child = fork();
    if (child == 0) {
        PublishServiceState(kName, SERVICE_RUNNING);
        _exit(0);
    }
    siginfo_t info{};
    // WNOWAIT waits for the child to end but leaves it a zombie, so the query meets a pid that
    // still exists. The waitpid below then collects it.
    waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    EXPECT_EQ(QueryServiceState(kName), SERVICE_STOPPED);
    waitpid(child, nullptr, 0);
}

TEST(ServiceStateTest, StartTimeOfProcesses) {
    EXPECT_GT(ProcessStartTime(getpid()), 0u);
    EXPECT_EQ(ProcessStartTime(DeadPid()), 0u);
    EXPECT_EQ(ProcessStartTime(0), 0u);
}

}  // namespace
