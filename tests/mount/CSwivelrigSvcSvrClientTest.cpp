// The mount client against a real tools/swivelrig-service process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include "mount/CSwivelrigSvcSvrClient.h"
#include "mount/ChannelNames.h"
#include "mount/MountClient.h"
#include "mount/SwivelrigServiceProcess.h"
#include "platform/ipc/IpcNames.h"
#include "platform/ipc/SharedMutex.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/message/MessageBox.h"
#include "platform/message/ThreadQueue.h"
#include "platform/message/Window.h"
#include "platform/service/ServiceState.h"
#include "platform/testing/ManualClock.h"
#include "support/TempDir.h"

using namespace swivelrig;
using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down. The steady clock keeps changes of the system time out of the
// limits checked below.
long ElapsedMs(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string Pid() { return std::to_string(getpid()); }
// The kernel's id of the calling thread. Expected registrations hold it, so Connect has to run on
// the same thread that builds the expected text.
std::string Tid() { return std::to_string(syscall(SYS_gettid)); }
// The expected text of a request on the service channel. An empty param still leaves "&param=" at
// the end.
std::string Request(const std::string& command, const std::string& param) {
    return std::string("prefix=") + kPrefix + "&command=" + command + "&param=" + param;
}

// A window of the test thread that records what it is posted.
class RecordingWindow {
public:
    RecordingWindow() {
        m_window = platform::CreateWindow([this](platform::HWND, platform::UINT message, platform::WPARAM w,
                                                 platform::LPARAM l) -> platform::LRESULT {
            m_received.push_back({message, static_cast<int>(w), static_cast<int>(l)});
            return 0;
        });
    }
    ~RecordingWindow() { platform::DestroyWindow(m_window); }
    struct Post {
        platform::UINT message;
        int code, handle;
        bool operator==(const Post&) const = default;
    };
    // Serves the queue until `count` posts arrived.
    bool WaitFor(std::size_t count, int limitMs = 10000) {
        return test::WaitUntil([&] {
            platform::ThreadQueue::Current().ProcessPending();
            return m_received.size() >= count;
        }, limitMs);
    }
    // Serves the queue until `post` arrived at or after position `from`: a
    // notification of an earlier step may still be on its way before it.
    bool WaitForPost(const Post& post, std::size_t from, int limitMs = 10000) {
        return test::WaitUntil([&] {
            platform::ThreadQueue::Current().ProcessPending();
            return std::find(m_received.begin() + static_cast<long>(std::min(from, m_received.size())),
                             m_received.end(), post) != m_received.end();
        }, limitMs);
    }
    platform::HWND handle() const { return m_window; }
    const std::vector<Post>& received() const { return m_received; }

private:
    platform::HWND m_window;
    std::vector<Post> m_received;
};

class MountClientTest : public ::testing::Test {
protected:
    enum class Time { Real, Manual };
    explicit MountClientTest(Time time = Time::Real) {
        if (time == Time::Manual) clock.emplace();
    }

    // A failed ASSERT in a helper leaves only the helper, as gtest defines it: the test is marked
    // as failed but runs on. The service's error output is added to the message.
    void StartService(const std::vector<std::string>& args) { ASSERT_TRUE(service.Start(args)) << service.Stderr(); }

    // Connected, with mount `handle` in use (the service designates the first mount).
    void ConnectUsing(int handle) {
        ASSERT_TRUE(client.Connect("Vistrelo", 0));
        // The used mount is set by a notification that can arrive after Connect has returned, so
        // both the handle and the open channel are waited for.
        ASSERT_TRUE(test::WaitUntil([&] { return client.IsDeviceChannelOpen() && client.GetUsedHandle() == handle; }));
    }

    // Walks the whole log and keeps the last match, since a command may be sent more than once.
    // Without a match the result is a null json, on which value() throws, so the test fails.
    json LastRequest(const std::string& command) {
        json found;
        for (auto& request : service.Requests())
            if (request.value("command", "") == command) found = request;
        return found;
    }

    // Declared first: it outlives the client and its threads. Empty with Time::Real.
    std::optional<platform::testing::ManualClock> clock;
    // Declared before the client, so it is destroyed after it and the client still has a running
    // service while it shuts down.
    test::SwivelrigServiceProcess service;
    CSwivelrigSvcSvrClient client;
};

// The client's waits on a manual clock, installed before it connects.
class MountClientOnAManualClock : public MountClientTest {
protected:
    MountClientOnAManualClock() : MountClientTest(Time::Manual) {}

    // Runs `exchange` and, once the service has seen its request `command`,
    // moves the clock on by one exchange's limit; true when that ended it.
    // An exchange that needs more than the one move is let go with a second
    // one, and false.
    bool EndsAtTheLimit(const char* command, const std::function<void()>& exchange) {
        const auto seen = [&] {
            std::size_t count = 0;
            for (const auto& request : service.Requests()) count += request.value("command", "") == command;
            return count;
        };
        const std::size_t before = seen();
        auto running = std::async(std::launch::async, exchange);
        const bool arrived = test::WaitUntil([&] { return seen() > before; });
        const auto limit = std::chrono::milliseconds(kTransactTimeoutMs);
        clock->Advance(limit);
        if (arrived && running.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
        clock->Advance(limit);
        running.wait();
        return false;
    }
};

// One row: the call to make, then the channel, the command to look up in the log and the complete
// request text expected there.
struct SentCase {
    const char* name;
    bool useDeviceChannel;
    std::function<bool(CSwivelrigSvcSvrClient&)> act;
    const char* channel;
    const char* command;
    const char* request;
};

TEST_F(MountClientTest, SlotsSendTheirRequestTextsOnTheChosenChannel) {
    // A mount is given as handle:version:name, here handle 3 with version 1.8.
    StartService({"--mount", "3:1.8:Swivelrig Pro"});
    ConnectUsing(3);
    // Numbers are written with six decimals, so 1.2f becomes 1.200000. SendCommand splits at "=":
    // "zoom=in" would give command zoom and param in. With the device channel off the service must
    // be told the mount, so device_handle=3 follows the param after an "&", or stands alone when
    // the param is empty.
    const SentCase cases[] = {
        {"MoveBy", true, [](auto& c) { return c.MoveBy(1.2f, 0); }, "device", "move_by",
         "prefix={7D092729-8CA4-44bd-BE27-8CEDF1278522}&command=move_by&param=1.200000,0.000000"},
        {"MoveTo", true, [](auto& c) { return c.MoveTo(-2.5f, 7); }, "device", "move_to",
         "prefix={7D092729-8CA4-44bd-BE27-8CEDF1278522}&command=move_to&param=-2.500000,7.000000"},
        {"SendCommand with value", true, [](auto& c) { return c.SendCommand("zoom=stop_after_1_step"); }, "device",
         "zoom", "prefix={7D092729-8CA4-44bd-BE27-8CEDF1278522}&command=zoom&param=stop_after_1_step"},
        {"SendCommand without value", true, [](auto& c) { return c.SendCommand("LANC_toggle_record"); }, "device",
         "LANC_toggle_record", "prefix={7D092729-8CA4-44bd-BE27-8CEDF1278522}&command=LANC_toggle_record&param="},
        {"device channel off", false, [](auto& c) { return c.MoveTo(0, 0); }, "service", "move_to",
         "prefix={7D092729-8CA4-44bd-BE27-8CEDF1278522}&command=move_to&param=0.000000,0.000000&device_handle=3"},
        {"device channel off, key only", false, [](auto& c) { return c.SendCommand("flushbuffer"); }, "service",
         "flushbuffer", "prefix={7D092729-8CA4-44bd-BE27-8CEDF1278522}&command=flushbuffer&param=device_handle=3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client.SetUseDeviceChannel(c.useDeviceChannel);
        EXPECT_TRUE(c.act(client));
        // Read directly after the call, because several rows use the same command and the log
        // lookup returns the latest one.
        const json sent = LastRequest(c.command);
        EXPECT_EQ(sent.value("request", ""), c.request);
        EXPECT_EQ(sent.value("channel", ""), c.channel);
        // The length counts the characters of the text without a terminating zero.
        EXPECT_EQ(sent.value("length", 0u), std::strlen(c.request));
        // Only the start is compared, as more fields may follow "result=ok".
        EXPECT_EQ(sent.value("reply", "").rfind("result=ok", 0), 0u) << sent.dump();
    }
}

TEST_F(MountClientTest, ConnectRegistersTheCleanedNameAndServesItsPipe) {
    StartService({});
    // "&" separates the fields of a request and "," the parts of a registration, so both are taken
    // out of the name: "A&B,C" becomes "ABC".
    ASSERT_TRUE(client.Connect("A&B,C", 0));
    const std::string registration = "ABC," + Pid() + "," + Tid();
    EXPECT_EQ(client.ClientName(), "ABC");
    EXPECT_EQ(LastRequest("register_client").value("param", ""), registration);
    EXPECT_EQ(client.NotificationPipe(), std::string(kPipeName) + "_" + registration);
    // Spells the name out in full, so a changed kPipeName fails here although the line above would
    // still pass.
    EXPECT_EQ(client.NotificationPipe(),
              "\\\\.\\pipe\\SwivelrigServicePipe{7D092729-8CA4-44bd-BE27-8CEDF1278522}_" + registration);
    // The pipe is a socket file on disk, and it must exist once Connect has returned.
    EXPECT_EQ(access(platform::PosixSocketPath(client.NotificationPipe()).c_str(), F_OK), 0);
    // Step 9 hands the register reply back as the param.
    EXPECT_EQ(LastRequest("register_client").value("reply", ""), "result=ok&client=ABC," + Pid());
    // The two defaults differ, "" and "-", so two missing values cannot pass as equal.
    EXPECT_EQ(LastRequest("register_client_send_device_description").value("param", ""),
              LastRequest("register_client").value("reply", "-"));
    EXPECT_TRUE(client.HasNotificationThread());
}

TEST_F(MountClientTest, ConnectFailsWhenThePipeThreadCannotStart) {
    StartService({});
    // Something that is not our socket sits where this thread's pipe belongs.
    const std::string pipe = NotificationPipeName("Vistrelo," + Pid() + "," + Tid());
    FILE* blocker = fopen(platform::PosixSocketPath(pipe).c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    fclose(blocker);
    std::vector<platform::MessageBoxRequest> boxes;
    platform::SetMessageBoxPresenter([&](const platform::MessageBoxRequest& box) {
        boxes.push_back(box);
        return platform::IDOK;
    });
    std::string trace;
    platform::SetDebugTraceSink([&](const std::string& line) { trace += line; });
    const auto start = Clock::now();
    EXPECT_FALSE(client.Connect("Vistrelo", 0));
    EXPECT_LT(ElapsedMs(start), 4000);  // the thread's end cuts the 5 s start check short
    platform::SetDebugTraceSink({});
    platform::SetMessageBoxPresenter({});
    EXPECT_NE(trace.find("ERROR: Unable to start client thread\n"), std::string::npos);
    EXPECT_EQ(client.ConnectProblem(), "the thread that receives its notifications did not start");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_FALSE(client.HasNotificationThread());
}

TEST_F(MountClientTest, AnEmptyNameRegistersTheMakersName) {
    StartService({});
    ASSERT_TRUE(client.Connect("", 0));
    // The space and the dot of the substitute name reach the service unchanged.
    EXPECT_EQ(LastRequest("register_client").value("param", ""), "Quorvanta Inc.," + Pid() + "," + Tid());
}

TEST_F(MountClientTest, GetDeviceCountSetsTheLengthFieldToItsText) {
    // The version between the colons may be empty; the mount is counted all the same.
    StartService({"--mount", "0::A", "--mount", "3::B"});
    ASSERT_TRUE(client.Connect("Vistrelo", 0));
    EXPECT_EQ(client.GetDeviceCount(), 2);
    const json sent = LastRequest("get_device_count");
    const std::string text = Request("get_device_count", "");
    EXPECT_EQ(sent.value("request", ""), text);
    // The length is that of the text alone, without a terminating zero.
    EXPECT_EQ(sent.value("length", 0u), text.size());
}

TEST_F(MountClientTest, TheDeviceListGivesEveryMountWithItsVersion) {
    StartService({"--mount", "0:1.7:A", "--mount", "3:1.9:B"});
    ASSERT_TRUE(client.Connect("Vistrelo", 0));
    ASSERT_TRUE(client.BeginDeviceList());
    char version[16] = {};
    // Returns the handle of the mount, not its position in the list: 0, then 3, then -1 at the
    // end. The version is written to the caller's buffer, whose size is passed along.
    EXPECT_EQ(client.GetNextDevice(version, sizeof version), 0);
    EXPECT_STREQ(version, "1.7");
    EXPECT_EQ(client.GetNextDevice(version, sizeof version), 3);
    EXPECT_STREQ(version, "1.9");
    EXPECT_EQ(client.GetNextDevice(), -1);
    // Starts the walk again, so the next call gives the first mount instead of -1.
    ASSERT_TRUE(client.RestartDeviceList());
    EXPECT_EQ(client.GetNextDevice(), 0);
    char description[kDescriptionSize];
    ASSERT_TRUE(client.GetDeviceDescription(3, description));
    EXPECT_NE(std::strstr(description, "extended_name=B"), nullptr);
    // No mount has handle 7, so the call fails although the service answers.
    EXPECT_FALSE(client.GetDeviceDescription(7, description));
}

TEST_F(MountClientTest, PositionsFollowMovesWithinTheMountsLimits) {
    StartService({"--mount", "3:1.8:Pro"});
    ConnectUsing(3);
    // Starts at -1 so that the zeros checked below must have been written by the call.
    float x = -1, y = -1;
    ASSERT_TRUE(client.GetPosition(x, y));
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    ASSERT_TRUE(client.MoveTo(10, 5));
    ASSERT_TRUE(client.MoveBy(1.5f, -2));
    ASSERT_TRUE(client.GetPosition(x, y));
    // The relative move is added to the absolute one: 10 + 1.5 = 11.5 and 5 - 2 = 3.
    EXPECT_FLOAT_EQ(x, 11.5f);
    EXPECT_FLOAT_EQ(y, 3.0f);
    // A target out of range is not refused. The call succeeds and the mount stops at its limits,
    // here 170 for x and -60 for y.
    ASSERT_TRUE(client.MoveTo(500, -500));
    ASSERT_TRUE(client.GetPosition(x, y));
    EXPECT_FLOAT_EQ(x, 170.0f);
    EXPECT_FLOAT_EQ(y, -60.0f);
    char status[kDescriptionSize];
    ASSERT_TRUE(client.GetStatus(status));
    EXPECT_NE(std::strstr(status, "x=170.000000&y=-60.000000"), nullptr);
}

TEST_F(MountClientTest, ALongDescriptionIsCutTo1023Characters) {
    StartService({"--mount", "3:1.8:Pro"});
    ASSERT_TRUE(client.Connect("Vistrelo", 0));
    // Makes the service lengthen its description by padding, so that it no longer fits the
    // client's buffer.
    ASSERT_EQ(service.Control("fault pad 1500"), "ok");
    // Eight bytes more than the client may use. They are filled with 'Q', so a write beyond the
    // allowed size would change them.
    char buffer[kDescriptionSize + 8];
    std::memset(buffer, 'Q', sizeof buffer);
    ASSERT_TRUE(client.GetDeviceDescription(3, buffer));
    // The text is cut, but the call succeeds and the last of the 1024 bytes holds the terminating
    // zero.
    EXPECT_EQ(std::strlen(buffer), kDescriptionSize - 1);
    EXPECT_EQ(buffer[kDescriptionSize], 'Q');  // nothing written past the 1024 bytes
}

TEST_F(MountClientTest, RegisterWindowOutOfRangeSendsNothing) {
    StartService({});
    ASSERT_TRUE(client.Connect("Vistrelo", 0));
    RecordingWindow window;
    // Counts in the service's log how often the description was asked for, since a successful
    // RegisterWindow sends that request once.
    const auto countSends = [&] {
        int n = 0;
        for (auto& request : service.Requests()) n += request.value("command", "") == kRegisterSendDescription;
        return n;
    };
    const int before = countSends();
    // Slots run from 0 to 15. The first values outside, 16 and -1, are refused, while 15 is
    // accepted below.
    EXPECT_FALSE(client.RegisterWindow(window.handle(), platform::WM_SWIVELRIG_NOTIFY, 16));
    EXPECT_FALSE(client.RegisterWindow(window.handle(), platform::WM_SWIVELRIG_NOTIFY, -1));
    client.GetDeviceCount();  // a later exchange: everything before it is in the log
    EXPECT_EQ(countSends(), before);
    EXPECT_TRUE(client.RegisterWindow(window.handle(), platform::WM_SWIVELRIG_NOTIFY, 15));
    EXPECT_EQ(countSends(), before + 1);
    // The request names the client by its whole registration, so the service knows which pipe to
    // notify.
    EXPECT_EQ(LastRequest(kRegisterSendDescription).value("param", ""), "Vistrelo," + Pid() + "," + Tid());
}

TEST_F(MountClientOnAManualClock, WithoutDoneEveryRequestGivesUpAfterOneSecondAndFreesTheMutex) {
    StartService({"--mount", "3:1.8:Pro"});
    ConnectUsing(3);
    ASSERT_EQ(service.Control("fault no_done on"), "ok");
    // One wait for "Done" each, never a second one for the mutex: the second
    // round's request reaches the service at once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CBuffer reply;
        bool answered = true;
        EXPECT_TRUE(EndsAtTheLimit(kGetDeviceCount, [&] { answered = client.ServiceRequest(kGetDeviceCount, "", reply); }));
        EXPECT_FALSE(answered);
        EXPECT_EQ(reply.GetString(), "result=error&reason=no_communication");
    }
    bool moved = true;
    EXPECT_TRUE(EndsAtTheLimit(kMoveBy, [&] { moved = client.MoveBy(1, 1); }));
    EXPECT_FALSE(moved);
    ASSERT_EQ(service.Control("fault no_done off"), "ok");
    EXPECT_EQ(client.GetDeviceCount(), 1);
    EXPECT_TRUE(client.MoveBy(1, 1));
}

TEST_F(MountClientTest, WaitingForTheClientsOwnLockComesOutOfTheSameSecond) {
    StartService({"--mount", "3:1.8:Pro"});
    ConnectUsing(3);
    ASSERT_EQ(service.Control("fault no_done on"), "ok");
    // The control thread's status polls keep the service channel busy.
    std::atomic<bool> done{false};
    std::atomic<long> longestPoll{0};
    // A second thread on the same client, so its calls and those of the test thread compete for
    // the client's own lock as well as for the channel.
    std::thread poller([&] {
        char status[kDescriptionSize];
        while (!done) {
            const auto start = Clock::now();
            client.GetStatus(status);
            // Only this thread writes the value, so reading it and storing it in two steps loses
            // nothing.
            longestPoll = std::max(longestPoll.load(), ElapsedMs(start));
        }
    });
    // Makes sure the poller has completed a poll that took measurable time, and so is running,
    // before the timed requests begin.
    ASSERT_TRUE(test::WaitUntil([&] { return longestPoll > 0; }));
    for (int round = 0; round < 2; ++round) {
        CBuffer reply;
        const auto start = Clock::now();
        EXPECT_FALSE(client.ServiceRequest(kGetDeviceCount, "", reply));
        // At most the second for the locks and the second for "Done".
        EXPECT_LT(ElapsedMs(start), 2300) << "round " << round;
    }
    done = true;
    // The longest poll is read after the join, when its last value is in.
    poller.join();
    EXPECT_LT(longestPoll.load(), 2300);
}

TEST_F(MountClientTest, RepliesWithoutResultAreToleratedOnlyWhereAllowed) {
    StartService({"--mount", "3:1.8:Pro"});
    // Set before Connect, so the very first reply, the one to the registration, already lacks its
    // "result".
    ASSERT_EQ(service.Control("fault no_result on"), "ok");
    std::string trace;
    std::mutex traceLock;
    platform::SetDebugTraceSink([&](const std::string& line) {
        // The sink can be called from more than one thread, and the lock keeps the appended lines
        // whole.
        std::lock_guard<std::mutex> guard(traceLock);
        trace += line;
    });
    // A register reply without "result": connected, but without a pipe thread.
    EXPECT_TRUE(client.Connect("Vistrelo", 0));
    EXPECT_FALSE(client.HasNotificationThread());
    char buffer[kDescriptionSize];
    // Here "result" is required: the description, the count and the start of the list all fail,
    // while Connect and use_device put up with its absence.
    EXPECT_FALSE(client.GetDeviceDescription(3, buffer));
    EXPECT_EQ(client.GetDeviceCount(), -1);
    EXPECT_FALSE(client.BeginDeviceList());
    // "get_device_id" without "result" goes on with an empty id, whose description fails.
    EXPECT_EQ(client.GetNextDevice(), -1);
    // The default "?" tells an empty param apart from a request that was never sent with one.
    EXPECT_EQ(LastRequest(kGetDeviceDescription).value("param", "?"), "");
    EXPECT_TRUE(client.use_device(3, true));  // a register reply without "result"
    platform::SetDebugTraceSink({});
    EXPECT_NE(trace.find("ParseValue failed!"), std::string::npos);
}

TEST_F(MountClientTest, AnAbandonedMutexCountsAsAcquired) {
    StartService({"--mount", "3:1.8:Pro"});
    ConnectUsing(3);
    // Leaves behind two mutexes whose owner ended without unlocking them: that of the service
    // channel and that of mount 3.
    ASSERT_EQ(service.Control("fault abandon_mutex service"), "ok");
    ASSERT_EQ(service.Control("fault abandon_mutex 3"), "ok");
    const auto start = Clock::now();
    // The count goes over the service channel and the move over the device channel, so each of the
    // two mutexes is taken once.
    EXPECT_EQ(client.GetDeviceCount(), 1);
    EXPECT_TRUE(client.MoveBy(1, 0));
    // Less than one time limit for both calls together, so neither of them waited in vain.
    EXPECT_LT(ElapsedMs(start), 900);
}

TEST_F(MountClientTest, AServiceKilledWhileHoldingTheMutexNeverHangsTheClient) {
    StartService({"--mount", "3:1.8:Pro"});
    ConnectUsing(3);
    // The order matters: the service takes the mutex first and is then killed, so it dies as the
    // owner.
    ASSERT_EQ(service.Control("fault hold_mutex service"), "ok");
    service.Kill();
    for (int round = 0; round < 2; ++round) {
        CBuffer reply;
        const auto start = Clock::now();
        EXPECT_FALSE(client.ServiceRequest(kGetDeviceCount, "", reply));
        EXPECT_EQ(reply.GetString(), kNoCommunication);
        // At most the dead owner's mutex taken over and one wait for "Done";
        // once the client knows the service is gone, at once.
        EXPECT_LT(ElapsedMs(start), 1900);
    }
    // And the mutex is not stuck with its dead owner.
    std::unique_ptr<platform::SharedMutex> mutex;
    ASSERT_EQ(platform::SharedMutex::Open(ChannelObjectNames(ServiceChannelName()).free, mutex), 0);
    // A limit of 0 means that the lock must be free right now. Abandoned is accepted too, because
    // the client may not have taken the mutex over before.
    const auto lock = mutex->Lock(0);
    EXPECT_TRUE(lock == platform::SharedMutex::LockResult::Acquired || lock == platform::SharedMutex::LockResult::Abandoned);
    // Given back at once, as the mutex is shared between processes and outlasts this object.
    mutex->Unlock();
}

TEST_F(MountClientTest, NotificationsFollowTheMountAndReachTheWindows) {
    StartService({});
    ASSERT_TRUE(client.Connect("Vistrelo", 0));
    RecordingWindow window;
    ASSERT_TRUE(client.RegisterWindow(window.handle(), platform::WM_SWIVELRIG_NOTIFY, 0));
    // The service started without mounts, so this one is the first. Plugging it in brings three
    // notifications: arrived, initializing and initialized, with codes 0, 1 and 2.
    ASSERT_EQ(service.Control("plug 5 1.9 Rig Five"), "ok");
    ASSERT_TRUE(window.WaitFor(3));
    using Post = RecordingWindow::Post;
    EXPECT_EQ(window.received(), (std::vector<Post>{{platform::WM_SWIVELRIG_NOTIFY, 0, 5},
                                                    {platform::WM_SWIVELRIG_NOTIFY, 1, 5},
                                                    {platform::WM_SWIVELRIG_NOTIFY, 2, 5}}));
    // Read without a wait, so this relies on the client updating its state before it posts to the
    // window.
    EXPECT_EQ(client.GetUsedHandle(), 5);
    EXPECT_TRUE(client.IsDeviceChannelOpen());
    EXPECT_TRUE(client.SendCommand("zoom=in"));
    ASSERT_EQ(service.Control("remove 5"), "ok");
    // Four in total: the three from plugging in and one for the removal.
    ASSERT_TRUE(window.WaitFor(4));
    EXPECT_EQ(window.received().back(), (Post{platform::WM_SWIVELRIG_NOTIFY, 5, 5}));
    // The removal has closed the channel by the time its post arrives, so again no wait is needed.
    EXPECT_FALSE(client.IsDeviceChannelOpen());
    EXPECT_FALSE(client.SendCommand("zoom=in"));  // a closed device channel fails at once
    // Each notification got its own text back.
    EXPECT_TRUE(service.WaitForLog([](const json& line) {
        // The missing-value defaults differ here as well, so a line without text and reply does
        // not match.
        return line.value("kind", "") == "notify" && line.value("delivered", false) &&
               line.value("reply", "") == line.value("text", "-") &&
               line.value("text", "").find("status=removed") != std::string::npos;
    }));
}

TEST_F(MountClientTest, UseDeviceWithRegisterSwitchesMounts) {
    StartService({"--mount", "0:1.8:A", "--mount", "3:1.7:B"});
    ConnectUsing(0);
    ASSERT_TRUE(client.use_device(3, true));
    EXPECT_EQ(LastRequest(kRegisterClient).value("param", ""), "Vistrelo," + Pid() + "," + Tid() + "&device_handle=3");
    // The handle must follow directly on the registration: its position in the request equals the
    // length of the request without it.
    EXPECT_EQ(LastRequest(kRegisterClient).value("request", "").find("&device_handle=3"),
              Request(kRegisterClient, "Vistrelo," + Pid() + "," + Tid()).size());
    // use_device sets the handle at once, but the channel follows the
    // notifications: "removed" for mount 0, then "initialized" for mount 3.
    ASSERT_TRUE(service.WaitForLog([](const json& line) {
        // Waits for the delivery of "initialized" for mount 3. Checking earlier could find the
        // channel of mount 0, or none.
        return line.value("kind", "") == "notify" && line.value("delivered", false) &&
               line.value("text", "").find("&handle=3&use_handle=3&version=1.7&status=initialized") != std::string::npos;
    }));
    EXPECT_EQ(client.GetUsedHandle(), 3);
    EXPECT_TRUE(client.IsDeviceChannelOpen());
    EXPECT_TRUE(client.SendCommand("LANC_toggle_record"));
    // The log records which mount a command reached, which proves that the open channel is that of
    // mount 3.
    EXPECT_EQ(LastRequest("LANC_toggle_record").value("handle", -1), 3);
    // The refusal comes from the service, so the registration is sent and answered with an error.
    EXPECT_FALSE(client.use_device(9, true));  // the service knows no mount 9
}

TEST_F(MountClientTest, UseDeviceWithoutRegisterOpensTheChannelDirectly) {
    StartService({"--mount", "0:1.8:A", "--mount", "3:1.7:B"});
    ASSERT_TRUE(client.Connect("Vistrelo", 0));
    // The service answers the registration with the state of the mount it
    // assigned (the first); that notification must have arrived before the
    // choices below, or it would reopen that mount's channel behind them.
    ASSERT_TRUE(test::WaitUntil([&] { return client.GetUsedHandle() == 0 && client.IsDeviceChannelOpen(); }));
    // Without the registration no notification has to be awaited: handle and channel are both set
    // when the call returns.
    ASSERT_TRUE(client.use_device(3, false));
    EXPECT_EQ(client.GetUsedHandle(), 3);
    EXPECT_TRUE(client.IsDeviceChannelOpen());
    EXPECT_FALSE(client.use_device(8, false));  // no such channel
    // The choice is kept although its channel could not be opened. Handle 3 with an open channel
    // becomes handle 8 with a closed one, so a true handle does not imply an open channel.
    EXPECT_EQ(client.GetUsedHandle(), 8);
    EXPECT_FALSE(client.IsDeviceChannelOpen());
}

TEST_F(MountClientTest, SpecialHandlesOfUseDevice) {
    StartService({});
    ASSERT_TRUE(client.Connect("Vistrelo", 0));
    // Taken after Connect, so that the requests of the connection itself are not counted.
    const std::size_t before = service.Requests().size();
    EXPECT_TRUE(client.use_device(kHandleNothing, true));
    CSwivelrig* shown = nullptr;
    // Stands in for the selection dialog and notes which client it was shown for. It captures a
    // local, so it is removed right after use.
    SetSelectRigPresenter([&](CSwivelrig& rig) { shown = &rig; });
    EXPECT_TRUE(client.use_device(kHandleSelectRig, true));
    SetSelectRigPresenter({});
    EXPECT_EQ(shown, &client);
    EXPECT_EQ(client.GetUsedHandle(), -1);
    // One ordinary exchange puts everything sent before it into the log. A total of exactly one
    // more shows that neither special handle sent a request.
    client.GetDeviceCount();
    EXPECT_EQ(service.Requests().size(), before + 1);
}

TEST_F(MountClientTest, TheDeviceChannelIsNeverClosedUnderAnExchange) {
    StartService({"--mount", "3:1.8:Pro"});
    ConnectUsing(3);
    std::atomic<bool> done{false};
    std::atomic<int> moves{0}, failures{0};
    // Moves without pause on its own thread while the test thread opens and closes the channel.
    // Moves that meet a closed channel may fail, so only the successful ones are compared with the
    // position.
    std::thread mover([&] {
        while (!done) {
            if (client.MoveBy(0.1f, 0)) ++moves; else ++failures;
        }
    });
    // Reopen and close the channel under the mover, as notifications do.
    for (int i = 0; i < 300; ++i) client.SetDeviceUsed(3, i % 2 == 0);
    ASSERT_TRUE(client.SetDeviceUsed(3, true));
    const int before = moves;
    // More than ten further successes show that the channel works again after the last reopening
    // and that the mover is not stuck.
    ASSERT_TRUE(test::WaitUntil([&] { return moves > before + 10; }));
    done = true;
    mover.join();
    EXPECT_GT(moves.load(), 0);
    float x = 0, y = 0;
    ASSERT_TRUE(client.GetPosition(x, y));
    // Every move that reported success arrived once (up to the pan limit).
    EXPECT_NEAR(x, std::min(170.0f, 0.1f * static_cast<float>(moves.load())), 0.5f);
}

struct RestartCase {
    const char* name;
    std::function<void(test::SwivelrigServiceProcess&)> stop;
};

// The mount service restarts under a running client: exchanges fail fast
// while it is away, and the client registers its pipe and its mount again.
TEST_F(MountClientTest, AServiceRestartIsFollowedWithinSecondsAndFailsFastMeanwhile) {
    const std::vector<std::string> mounts = {"--mount", "0:1.8:A", "--mount", "3:1.9:B"};
    StartService(mounts);
    ASSERT_TRUE(client.Connect("Vistrelo", 0));
    RecordingWindow window;
    ASSERT_TRUE(client.RegisterWindow(window.handle(), platform::WM_SWIVELRIG_NOTIFY, 0));
    ASSERT_TRUE(client.use_device(3, true));
    ASSERT_TRUE(test::WaitUntil([&] { return client.IsDeviceChannelOpen() && client.GetUsedHandle() == 3; }));
    const std::string registration = "Vistrelo," + Pid() + "," + Tid();
    const RestartCase cases[] = {
        {"SIGTERM", [](test::SwivelrigServiceProcess& s) { EXPECT_EQ(s.Terminate(), 0); }},
        {"kill -9", [](test::SwivelrigServiceProcess& s) { s.Kill(); }},
    };
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t postsBeforeStop = window.received().size();
        c.stop(service);
        // Once the client knows, every exchange fails at once.
        ASSERT_TRUE(test::WaitUntil([&] {
            const auto start = Clock::now();
            return client.GetDeviceCount() == -1 && ElapsedMs(start) < 200;
        }));
        // And its window heard that the mount in use is resetting.
        EXPECT_TRUE(window.WaitForPost({platform::WM_SWIVELRIG_NOTIFY, 4, 3}, postsBeforeStop));
        for (int round = 0; round < 3; ++round) {
            const auto start = Clock::now();
            EXPECT_EQ(client.GetDeviceCount(), -1);
            EXPECT_FALSE(client.MoveBy(1, 0));
            EXPECT_FALSE(client.SendCommand("zoom=in"));
            EXPECT_LT(ElapsedMs(start), 200);
        }
        const std::size_t before = service.Log().size();
        // Waits until the new service's part of the log holds a matching line.
        const auto logged = [&](const std::function<bool(const json&)>& match) {
            return test::WaitUntil([&] {
                const auto log = service.Log();
                for (std::size_t i = before; i < log.size(); ++i)
                    if (match(log[i])) return true;
                return false;
            });
        };
        const std::size_t postsBefore = window.received().size();
        const auto restarted = Clock::now();
        StartService(mounts);
        ASSERT_TRUE(test::WaitUntil([&] { return client.GetDeviceCount() == 2; }));
        // The new service hears the registration of the same pipe and mount,
        // and its notification reaches the client's window.
        EXPECT_TRUE(logged([&](const json& line) {
            return line.value("command", "") == kRegisterClient &&
                   line.value("param", "") == registration + "&device_handle=3";
        }));
        EXPECT_TRUE(logged([](const json& line) {
            return line.value("kind", "") == "notify" && line.value("delivered", false) &&
                   line.value("text", "").find("&handle=3&use_handle=3&version=1.9&status=initialized") !=
                       std::string::npos;
        }));
        ASSERT_TRUE(window.WaitFor(postsBefore + 1));
        EXPECT_EQ(window.received().back(), (RecordingWindow::Post{platform::WM_SWIVELRIG_NOTIFY, 2, 3}));
        ASSERT_TRUE(test::WaitUntil([&] { return client.IsDeviceChannelOpen() && client.GetUsedHandle() == 3; }));
        EXPECT_LT(ElapsedMs(restarted), 5000);
        EXPECT_TRUE(client.MoveBy(2, 0));
        EXPECT_TRUE(logged([](const json& line) {
            return line.value("command", "") == kMoveBy && line.value("handle", -1) == 3;
        }));
        float x = 0, y = 0;
        ASSERT_TRUE(client.GetPosition(x, y));
        EXPECT_FLOAT_EQ(x, 2.0f);  // a fresh mount that got the one move
    }
}

TEST_F(MountClientTest, ConnectWaitsThroughStartPending) {
    ASSERT_TRUE(service.Start({"--start-delay-ms", "1200"}, false));
    // Connect is called only once the pending state can be seen, so it must wait for the rest of
    // the 1200 ms instead of giving up.
    ASSERT_TRUE(test::WaitUntil([] { return platform::QueryServiceState(kServiceName) == platform::SERVICE_START_PENDING; }));
    EXPECT_TRUE(client.Connect("Vistrelo", 0));
    EXPECT_EQ(platform::QueryServiceState(kServiceName), platform::SERVICE_RUNNING);
}

TEST(MountClientWithoutService, ConnectFailsForEachServiceState) {
    ClientTimings quick;
    quick.servicePollMs = 5;
    quick.servicePollCount = 4;
    {
        CSwivelrigSvcSvrClient client(quick);
        EXPECT_FALSE(client.Connect("Vistrelo", 0));  // nothing published at all
        EXPECT_EQ(client.ConnectProblem(), "the service is not running");
    }
    // A published service whose process is gone reads as stopped: the wait runs out.
    ASSERT_EQ(platform::PublishServiceState(kServiceName, platform::SERVICE_RUNNING), 0);
    const pid_t child = fork();
    if (child == 0) {
        platform::PublishServiceState(kServiceName, platform::SERVICE_RUNNING);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(platform::QueryServiceState(kServiceName), platform::SERVICE_STOPPED);
    CSwivelrigSvcSvrClient client(quick);
    EXPECT_FALSE(client.Connect("Vistrelo", 0));
    // Running but without channels: the open fails, and says why.
    ASSERT_EQ(platform::PublishServiceState(kServiceName, platform::SERVICE_RUNNING), 0);
    EXPECT_FALSE(client.Connect("Vistrelo", 0));
    EXPECT_EQ(client.ConnectProblem(), std::string("its command channel cannot be opened: ") + std::strerror(ENOENT));
    EXPECT_FALSE(client.MoveBy(1, 1));
}

TEST_F(MountClientTest, CreateAndReleaseTheProcessWideClient) {
    StartService({});
    ASSERT_EQ(g_swivelrig, nullptr);
    ASSERT_TRUE(CreateMountClient("Vistrelo"));
    EXPECT_EQ(MountClientProblem(), "");
    CSwivelrig* first = g_swivelrig;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(CreateMountClient("Vistrelo"));
    EXPECT_EQ(g_swivelrig, first);
    ReleaseMountClient();
    EXPECT_EQ(g_swivelrig, nullptr);
}

TEST(MountClientWithoutService, CreateMountClientFailsAndKeepsTheClient) {
    EXPECT_FALSE(CreateMountClient("Vistrelo"));  // no service is known at all: at once
    EXPECT_EQ(MountClientProblem(), "the service is not running");
    EXPECT_NE(g_swivelrig, nullptr);
    ReleaseMountClient();
    EXPECT_EQ(g_swivelrig, nullptr);
}

}  // namespace
