// The notification pipe: the message handler on its own (a table of the
// notifications and their effects), and the thread serving a real socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <fstream>

#include "mount/CSwivelrigClientThread.h"
#include "mount/CSwivelrigSvcSvrClient.h"
#include "mount/SwivelrigProtocol.h"
#include "platform/ipc/IpcNames.h"
#include "platform/ipc/SeqPacketSocket.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/message/MessageBox.h"
#include "platform/message/ThreadQueue.h"
#include "platform/message/Window.h"
#include "support/TempDir.h"

using namespace swivelrig;

namespace {

// The opening that the handler demands of a notification; the texts built on it below differ only
// in what follows.
const std::string kGood = std::string("prefix=") + kPrefix;

// Builds the message as the pipe would hand it over: kPipeBufferSize bytes, the text first and
// zeros after it. A text longer than that is cut by the min, and then no terminating zero is left.
CBuffer Notification(const std::string& text) {
    CBuffer buffer;
    std::vector<std::uint8_t> bytes(kPipeBufferSize, 0);
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
    buffer.Append(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return buffer;
}

// Reads up to the first zero byte, but at most GetLength() bytes, so a buffer filled to its last
// byte is not read past its end.
std::string TextOf(const CBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetData()),
                       strnlen(reinterpret_cast<const char*>(buffer.GetData()), static_cast<std::size_t>(buffer.GetLength())));
}

// One window message as the test compares it: code comes from WPARAM, handle from LPARAM.
struct Posted {
    int code, handle;
    bool operator==(const Posted&) const = default;
};

// Gives each test a fresh client, a pipe thread that is not yet started and a window whose posts
// land in `posted`. Tests either call MessageHandler directly or start the thread and talk to its
// socket.
class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = platform::CreateWindow([this](platform::HWND, platform::UINT message, platform::WPARAM w,
                                                 platform::LPARAM l) -> platform::LRESULT {
            if (message == platform::WM_SWIVELRIG_NOTIFY) posted.push_back({static_cast<int>(w), static_cast<int>(l)});
            return 0;
        });
        // No service runs: the slot is stored, the resend request fails.
        client.RegisterWindow(m_window, platform::WM_SWIVELRIG_NOTIFY, 0);
        // The same window fills slots 0 and 7, so one notification is recorded twice; that is why
        // the expected posts below come in equal pairs.
        client.RegisterWindow(m_window, platform::WM_SWIVELRIG_NOTIFY, 7);
        // Set after the two registrations, so their trace output does not end up in the text the
        // tests search.
        platform::SetDebugTraceSink([this](const std::string& line) { trace += line; });
    }
    void TearDown() override {
        // The sink and the window procedure capture this fixture, so both are removed before it is
        // destroyed.
        platform::SetDebugTraceSink({});
        platform::DestroyWindow(m_window);
    }
    // Posts wait in the queue of the thread that owns the window. Nothing shows up in `posted`
    // until this runs on the test thread.
    void Pump() { platform::ThreadQueue::Current().ProcessPending(); }

    CSwivelrigSvcSvrClient client;
    // Declared after `client`, which it is given, so it is destroyed first and the client outlives
    // it.
    CSwivelrigClientThread thread{std::string(kPipeName) + "_Vistrelo,1,2", client};
    std::vector<Posted> posted;
    std::string trace;

private:
    platform::HWND m_window = nullptr;
};

// One row: the used handle before, the text sent in, then the expected reply, used handle and
// posts. A handle of -1 means that no mount is used.
struct HandlerCase {
    const char* name;
    int usedBefore;
    std::string text;
    std::string reply;  // empty: the text unchanged
    int usedAfter;
    std::vector<Posted> posts;  // to each of the two windows
};

TEST_F(NotificationTest, TheHandlerFollowsTheTable) {
    const std::string wrong = "prefix={00000000-0000-0000-0000-000000000000}&handle=2&status=initialized";
    std::string longWrong = "prefix=wrong&handle=1&x=";
    // Pads to exactly 4090 characters. The error text has 34, which would make 4124, and the last
    // row expects that this no longer fits.
    longWrong += std::string(4090 - longWrong.size(), 'y');
    // Two effects are checked apart: the used handle, and the posts of {status code, handle}. In
    // the first row -1 becomes 2 and both slots get {2, 2}; with use_handle=2 ahead of handle=5
    // the result is also 2, not 5. The error replies are joined to the text without an "&" between
    // them.
    const HandlerCase cases[] = {
        {"initialized opens the used mount", -1, kGood + "&handle=2&use_handle=2&version=1.8&status=initialized", "",
         2, {{2, 2}, {2, 2}}},
        {"removed closes it", 2, kGood + "&handle=2&use_handle=2&version=1.8&status=removed", "", 2, {{5, 2}, {5, 2}}},
        {"an unknown status posts nothing", -1, kGood + "&handle=2&use_handle=2&status=connected", "", -1, {}},
        {"use_handle before handle is read as the handle", -1, kGood + "&use_handle=2&handle=5&status=initialized",
         "", 2, {{2, 2}, {2, 2}}},
        {"another mount without use_handle leaves the used one", 4, kGood + "&handle=6&status=initialized", "", 4,
         {{2, 0}, {2, 0}}},
        // A number too long for an int is held at the limit; it wrapped into mount 0 before.
        {"a handle beyond the range of an int names no real mount", -1,
         kGood + "&handle=4294967296&use_handle=4294967296&status=initialized", "", INT_MAX,
         {{2, INT_MAX}, {2, INT_MAX}}},
        {"arrived changes nothing but is posted", -1, kGood + "&handle=3&use_handle=3&status=arrived", "", -1,
         {{0, 3}, {0, 3}}},
        {"a wrong prefix gets the error appended", -1, wrong, wrong + "result=error&reason=invalid_prefix", -1, {}},
        {"no prefix at all", -1, "handle=2&status=initialized",
         "handle=2&status=initializedresult=error&reason=invalid_prefix", -1, {}},
        {"no handle", -1, kGood + "&status=initialized", kGood + "&status=initializedresult=error&reason=no_handle",
         -1, {}},
        {"a long text without room for the error comes back unchanged", -1, longWrong, "", -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one client, so each sets its own starting handle first; false leaves the
        // device channel closed.
        client.SetDeviceUsed(c.usedBefore, false);
        posted.clear();
        CBuffer buffer = Notification(c.text);
        // Runs on the test thread without a pipe. The handler writes its reply into the buffer it
        // was given.
        thread.MessageHandler(buffer);
        Pump();
        EXPECT_EQ(TextOf(buffer), c.reply.empty() ? c.text : c.reply);
        // The length stays at the full size even when an error was appended, since the reply goes
        // out as a message of fixed size.
        EXPECT_EQ(buffer.GetLength(), static_cast<std::int32_t>(kPipeBufferSize));
        EXPECT_EQ(client.GetUsedHandle(), c.usedAfter);
        EXPECT_EQ(posted, c.posts);
    }
}

TEST_F(NotificationTest, TheConsoleShowsTheDeviceLineForUnknownStatusesToo) {
    CBuffer buffer = Notification(kGood + "&handle=2&use_handle=2&version=1.8&status=connected");
    thread.MessageHandler(buffer);
    EXPECT_NE(trace.find("Received notification from Swivelrig Service\n"), std::string::npos);
    // "used -1" is the handle the client holds, not the one in the message; an unknown status
    // leaves it as it was.
    EXPECT_NE(trace.find("Device ID: 2 (used -1), version: 1.8, status: connected\n"), std::string::npos);
    EXPECT_EQ(trace.find("Notifying client window"), std::string::npos);
}

// These codes travel as the WPARAM of the window posts. Unknown and empty texts share -1, for
// which nothing is posted.
TEST_F(NotificationTest, StatusCodes) {
    const std::pair<const char*, int> table[] = {{"arrived", 0}, {"initializing", 1}, {"initialized", 2},
                                                 {"failed", 3},  {"resetting", 4},    {"removed", 5},
                                                 {"connected", -1}, {"", -1}};
    for (const auto& [status, code] : table) EXPECT_EQ(CSwivelrigClientThread::StatusCode(status), code) << status;
}

// Connects like the service: one message, one reply.
bool Exchange(const std::string& path, const std::string& text, std::string* reply, ssize_t* replySize) {
    std::unique_ptr<platform::SeqPacketSocket> socket;
    if (platform::SeqPacketSocket::Connect(path, socket) != 0) return false;
    if (!socket->Send(text.data(), text.size(), 2000)) return false;
    // The 16 spare bytes let a reply that is too long show up in the size instead of being cut to
    // the expected one.
    std::vector<char> buffer(kPipeBufferSize + 16, 0);
    *replySize = socket->Receive(buffer.data(), buffer.size(), 5000);
    *reply = *replySize > 0 ? std::string(buffer.data(), strnlen(buffer.data(), buffer.size())) : std::string();
    // True says only that the text was sent. Whether a reply came is told by replySize, which is
    // zero or negative without one.
    return true;
}

TEST_F(NotificationTest, TheThreadServesOneNotificationPerConnection) {
    EXPECT_EQ(thread.GetState(), ThreadATL::kThreadCreated);
    thread.Start();
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the message and throws again, so that EXPECT_THROW can
                // still check the type.
                thread.Start();
            } catch (const ThreadATL::CThreadException& error) {
                EXPECT_STREQ(error.what(), "Thread is already started!");
                throw;
            }
        },
        ThreadATL::CThreadException);
    // Start alone does not make the pipe; the create command does, and the state then turns to
    // running.
    thread.PostCommand(ThreadATL::kCommandCreate);
    ASSERT_TRUE(thread.WaitForState(ThreadATL::kThreadRunning, 100, 50));
    const std::string path = platform::PosixSocketPath(thread.PipeName());
    // The second round shows that the pipe accepts a new connection after it has served one.
    for (int i = 0; i < 2; ++i) {
        std::string reply;
        ssize_t size = 0;
        const std::string text = kGood + "&handle=4&use_handle=4&status=arrived";
        ASSERT_TRUE(Exchange(path, text, &reply, &size));
        EXPECT_EQ(size, static_cast<ssize_t>(kPipeBufferSize));
        EXPECT_EQ(reply, text);
    }
    // A message longer than the buffer fails the read: no reply, and the pipe listens on.
    std::string reply;
    ssize_t size = 0;
    ASSERT_TRUE(Exchange(path, std::string(5000, 'a'), &reply, &size));
    EXPECT_LE(size, 0);
    ASSERT_TRUE(Exchange(path, kGood + "&status=x", &reply, &size));
    EXPECT_EQ(reply, kGood + "&status=xresult=error&reason=no_handle");
    ASSERT_TRUE(test::WaitUntil([&] {
        Pump();
        // Two accepted notifications times two slots give four posts; the message that was too
        // long and the one without a handle add none. They come from another thread, so the queue
        // is pumped on each try.
        return posted.size() == 4;
    }));
    EXPECT_EQ(posted[0], (Posted{0, 4}));
    thread.PostCommand(ThreadATL::kCommandStop);
    EXPECT_TRUE(thread.WaitForEnd(100, 20));
    EXPECT_NE(access(path.c_str(), F_OK), 0);  // the socket is gone with the pipe
}

TEST_F(NotificationTest, APeerOfAnotherUserIsRefused) {
    // Replaced before Start, so the thread meets it on its first connection. Returning true
    // reports a lookup that worked, which leaves the foreign uid as the reason for the refusal.
    thread.SetPeerUidSource([](int, uid_t* uid) {
        *uid = geteuid() + 1;
        return true;
    });
    thread.Start();
    thread.PostCommand(ThreadATL::kCommandCreate);
    ASSERT_TRUE(thread.WaitForState(ThreadATL::kThreadRunning, 100, 50));
    std::string reply;
    // Stays 0 when Exchange gives up before receiving, so the check on the size holds in that case
    // too.
    ssize_t size = 0;
    // The pipe drops the connection: the send fails or no reply comes, whichever the race gives.
    const bool sent = Exchange(platform::PosixSocketPath(thread.PipeName()),
                               kGood + "&handle=4&use_handle=4&status=initialized", &reply, &size);
    EXPECT_TRUE(!sent || size <= 0) << size;
    Pump();
    EXPECT_TRUE(posted.empty());
    // An accepted message would have made 4 the used handle, so -1 shows that the handler did not
    // act on it.
    EXPECT_EQ(client.GetUsedHandle(), -1);
}

TEST_F(NotificationTest, APipeThatCannotBeCreatedShowsTheErrorAndEndsTheThread) {
    // Something that is not our socket sits where the pipe belongs.
    const std::string path = platform::PosixSocketPath(thread.PipeName());
    // A plain file at the socket's path makes the creation of the pipe fail.
    std::ofstream(path) << "taken";
    std::vector<platform::MessageBoxRequest> boxes;
    platform::SetMessageBoxPresenter([&](const platform::MessageBoxRequest& box) {
        boxes.push_back(box);
        return platform::IDOK;
    });
    thread.Start();
    thread.PostCommand(ThreadATL::kCommandCreate);
    EXPECT_FALSE(thread.WaitForState(ThreadATL::kThreadRunning, 100, 50));
    // Once the thread has ended it adds nothing more to the boxes or the trace, so both can be
    // read below.
    EXPECT_TRUE(thread.WaitForEnd(100, 20));
    platform::SetMessageBoxPresenter({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].style, platform::MB_ICONSTOP);
    // Tests the start of the text only; the error number behind it is left open.
    EXPECT_EQ(boxes[0].text.rfind("CreateNamedPipe failed with error ", 0), 0u) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(". Please report this to support at https://www.quorvanta.com/support"),
              std::string::npos);
    EXPECT_NE(trace.find("Unable to create named pipe!"), std::string::npos);
}

// Every descriptor of the process in use while the body runs.
class DescriptorsExhausted {
public:
    DescriptorsExhausted() {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit low = m_saved;
        // Lowers the soft limit only, and never raises it. With the hard limit untouched the
        // destructor can restore the old value without special rights, and at most 256 opens are
        // needed.
        low.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, kLowLimit);
        setrlimit(RLIMIT_NOFILE, &low);
        // Opens until the first failure, which leaves no free descriptor for the code under test.
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) m_held.push_back(fd);
    }
    ~DescriptorsExhausted() {
        for (int fd : m_held) close(fd);
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    static constexpr rlim_t kLowLimit = 256;
    rlimit m_saved{};
    std::vector<int> m_held;
};

TEST(NotificationThreadStart, WithoutItsWakeDescriptorTheThreadRefusesToStart) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs a descriptor of its own (a pipe) to check
    // memory, and reports a fault that is not there once none is left.
    GTEST_SKIP() << "not meaningful with every descriptor taken under the sanitizers";
#endif
    CSwivelrigSvcSvrClient client;
    std::unique_ptr<CSwivelrigClientThread> thread;
    {
        // The block ends before Start is called, so descriptors are free again by then. Start must
        // refuse because of what the constructor failed to get, not because of a shortage at that
        // moment.
        DescriptorsExhausted exhausted;
        thread = std::make_unique<CSwivelrigClientThread>(std::string(kPipeName) + "_Vistrelo,1,3", client);
    }
    // A loop that no command could reach would hang the start check and the stop for ever.
    EXPECT_THROW(thread->Start(), ThreadATL::CThreadException);
    EXPECT_FALSE(thread->HasThread());
    // Destroys the object here, so a destructor that waited for a thread that never ran would hang
    // inside this test.
    thread.reset();
}

}  // namespace
