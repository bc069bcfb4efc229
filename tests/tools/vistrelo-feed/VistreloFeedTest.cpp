// Runs the built vistrelo-feed as a process against this test's private user
// folders (inherited from tests/support/TestMain.cpp), with a simulated camera,
// and looks at what reaches the virtual camera and the web server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/capture/CTestPattern.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/VcamReader.h"
#include "remote/SessionTable.h"
#include "support/TempDir.h"

using namespace platform::vcam;

namespace {

// The program's default output size, so the camera's picture reaches the
// virtual camera unscaled and its frame counter can be read back.
constexpr int kWidth = 320, kHeight = 240;
// Used for the password file, for the hash in the login request and for the search for leaks, so
// all three stay in step.
constexpr const char* kPassword = "demo-pass";
constexpr int kStartLimitMs = 30000;
constexpr int kFrameLimitMs = 10000;
constexpr int kExitLimitMs = 30000;
constexpr int kRunSeconds = 60;  // far beyond any case; the test stops the feed itself

// The first device offers exactly kWidth by kHeight in RGB24. The second offers only dvsd, which
// is what makes the graph case in RefusesWithAClearMessage fail.
constexpr const char* kSimulation = R"({"devices": [
  {"friendly_name": "Test Cam", "device_path": "sim:test-cam", "kind": "webcam",
   "capabilities": [{"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 333333}]},
  {"friendly_name": "Tape Only", "device_path": "sim:tape", "kind": "dv_camcorder",
   "capabilities": [{"subtype": "dvsd", "width": 720, "height": 480, "min_frame_interval": 333667}]}]})";

// Reads to the end of the stream without asking for a size, because files under /proc report a
// size of 0. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// One run of the tool; killed in the destructor if it is still running.
class FeedProcess {
public:
    // Output goes to files, not pipes: the child can never block on a full pipe, and the test can
    // read everything from the start as often as it likes.
    FeedProcess(const std::string& simulation, const std::vector<std::string>& args) : m_io("vistrelo-feed-io") {
        m_out = m_io.str() + "/out";
        m_err = m_io.str() + "/err";
        m_pid = fork();
        // The child's branch ends in execv or _exit, so it never returns into the test code.
        if (m_pid == 0) {
            const int fdIn = open("/dev/null", O_RDONLY),
                      fdOut = open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                      fdErr = open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fdIn, 0);
            dup2(fdOut, 1);
            dup2(fdErr, 2);
            // This changes the child's environment only, so runs with and without a simulation can
            // follow each other in one test.
            if (simulation.empty()) unsetenv("VISTRELO_SIMULATION");
            else setenv("VISTRELO_SIMULATION", simulation.c_str(), 1);
            // The pointers refer to the strings in args, which live until execv replaces the
            // process. execv needs the closing null pointer to find the end of the list.
            std::vector<char*> argv{const_cast<char*>(VISTRELO_FEED_PATH)};
            for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(VISTRELO_FEED_PATH, argv.data());
            // Reached only when execv failed. _exit skips the exit handlers and stream buffers
            // copied from the test process, and the test then sees exit code 127.
            _exit(127);
        }
    }
    // Once the child has been reaped its process number may be given to another process, so
    // m_exited guards the kill. A failed fork leaves -1, which kill would take as every process it
    // may signal. The waitpid keeps a killed child from staying behind as a zombie.
    ~FeedProcess() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    std::string Out() const { return ReadFile(m_out); }
    std::string Err() const { return ReadFile(m_err); }
    // The wait also ends when the process exits, so an early failure does not use up the whole
    // limit. The output is then read once more, because the text may have been written between the
    // last look and the exit.
    bool WaitForOutput(const std::string& text, int limitMs = kStartLimitMs) {
        return test::WaitUntil([&] { return Out().find(text) != std::string::npos || Exited(); }, limitMs) &&
               Out().find(text) != std::string::npos;
    }
    // The exit code, or -1 when it did not exit normally within the limit.
    int WaitForExit(int limitMs = kExitLimitMs) {
        test::WaitUntil([&] { return Exited(); }, limitMs);
        // A timeout and a death by signal both give -1. m_status means something only after Exited
        // has reaped the child.
        return m_exited && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    // To be called only before the child has been reaped, since the number may belong to another
    // process afterwards.
    void Signal(int signal) { kill(m_pid, signal); }
    pid_t Pid() const { return m_pid; }

private:
    // waitpid returns 0 while the child runs and can collect its status only once. The flag
    // therefore stays set, and later calls do not wait again.
    bool Exited() {
        if (!m_exited && waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_exited = true;
        return m_exited;
    }

    // Destroyed after the destructor body has ended the child, so the folder outlives the process
    // that writes into it.
    test::TempDir m_io;
    std::string m_out, m_err;
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_status = 0;
};

// A listening socket on a port the system picked, on every interface as the server binds.
class Listener {
public:
    // The zeroed address leaves the port at 0, which asks the system for a free one, and
    // getsockname then tells which it was. If a step fails the port stays 0, so callers check
    // Port() first.
    Listener() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t size = sizeof address;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(m_fd, 1) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~Listener() { Close(); }
    // Setting -1 makes a second call harmless, as when the destructor runs after an explicit
    // Close.
    void Close() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }
    std::uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// One request over loopback; the server closes after its reply.
std::string Fetch(std::uint16_t port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    // A failed connect or an incomplete send gives an empty reply, which the callers' checks then
    // report.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // Without MSG_NOSIGNAL, a server that closed early would raise SIGPIPE and end the whole
        // test program.
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char chunk[65536];
            // recv gives 0 once the server has closed and a negative value on an error; both end
            // the loop. Appending by length keeps the zero bytes of an image.
            for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;) reply.append(chunk, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return reply;
}

// Everything after the first empty line, where 4 is the length of the separator: "HTTP/1.1 200
// OK\r\n\r\nhi" gives "hi". A reply without that line gives an empty string.
std::string Body(const std::string& reply) {
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

class VistreloFeed : public ::testing::Test {
protected:
    void SetUp() override {
        simulation = dir.str() + "/simulation.json";
        std::ofstream(simulation) << kSimulation;
    }
    // Runs after a failed assertion too, so an installed camera does not leak into the next test.
    void TearDown() override { RemoveVirtualCamera(); }

    test::TempDir dir{"vistrelo-feed"};
    std::string simulation;
};

TEST_F(VistreloFeed, FeedsTheSimulatedCameraAndServesItsPicture) {
    ASSERT_EQ(InstallVirtualCamera(), VcamError::None);
    InstalledCamera installed;
    ASSERT_TRUE(FindVirtualCamera(&installed));
    Listener free;  // closed just before the start, so the feed finds the port free
    const std::uint16_t port = free.Port();
    ASSERT_NE(port, 0);
    free.Close();
    const std::string passwordFile = dir.str() + "/web-password";
    std::ofstream(passwordFile) << kPassword << "\n";
    // The password travels in a file, which is what lets the check of the command line further
    // down hold.
    FeedProcess feed(simulation, {"--seconds", std::to_string(kRunSeconds), "--web", std::to_string(port),
                                  "--password-file", passwordFile});
    ASSERT_TRUE(feed.WaitForOutput("web server on http://127.0.0.1:" + std::to_string(port))) << feed.Err();
    // Checked without waiting: the feeding line must already be there when the web server line
    // appears.
    EXPECT_NE(feed.Out().find("feeding 'Test Cam' into the virtual camera 'Vistrelo' at 320x240"), std::string::npos)
        << feed.Out();

    // Read as a webcam application would: the camera's own pattern, moving.
    std::unique_ptr<VcamReader> webcam;
    ASSERT_EQ(VcamReader::Attach(installed.segmentName, &webcam), VcamError::None);
    std::vector<std::uint8_t> pixels;
    FrameInfo first, second;
    ASSERT_EQ(webcam->ReadNext(0, kFrameLimitMs, &pixels, &first), VcamError::None);
    // The size must be right before pixels is indexed with kWidth and kHeight.
    ASSERT_EQ(first.width, static_cast<std::uint32_t>(kWidth));
    ASSERT_EQ(first.height, static_cast<std::uint32_t>(kHeight));
    std::uint32_t firstNumber = 0, secondNumber = 0;
    EXPECT_TRUE(platform::capture::CTestPattern::ReadFrameNumber(pixels.data(), kWidth, kHeight, &firstNumber));
    // Three bytes for each pixel with red last. For x 10 and y 60 the index is (60 * 320 + 10) * 3
    // + 2 = 57632. pixels is captured by reference, so the lambda reads whatever frame was fetched
    // last.
    const auto red = [&](int x, int y) { return pixels[(static_cast<std::size_t>(y) * kWidth + x) * 3 + 2]; };
    EXPECT_GT(red(kWidth - 10, kHeight / 4), red(10, kHeight / 4) + 100);  // red grows to the right
    // Passing the sequence of the first frame asks for a newer one. The numbers drawn into the
    // pictures must then grow too, which shows that the camera moves and not only the counter.
    ASSERT_EQ(webcam->ReadNext(first.sequence, kFrameLimitMs, &pixels, &second), VcamError::None);
    EXPECT_TRUE(platform::capture::CTestPattern::ReadFrameNumber(pixels.data(), kWidth, kHeight, &secondNumber));
    EXPECT_GT(secondNumber, firstNumber);
    // The status line counts the attached reader.
    EXPECT_TRUE(feed.WaitForOutput(", readers 1, size 320x240")) << feed.Out();
    // The reader stays attached until the status line has counted it, and is let go only then.
    webcam.reset();

    const std::string index = Fetch(port, "/");
    EXPECT_EQ(index.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << index.substr(0, 80);
    EXPECT_NE(index.find("<html"), std::string::npos) << index.substr(0, 200);
    // The password given on the command line opens a session (none is stored),
    // and the image request is answered with a JPEG of the current frame.
    const std::string login = Body(Fetch(port, "/login?user=&password=" + remote::Md5Hex(kPassword)));
    ASSERT_EQ(login.rfind("sessid=", 0), 0u) << login;
    // The value starts after the 7 characters of "sessid=" and ends at a zero byte if there is
    // one. In "sessid=ab12" followed by a zero byte, that byte is at 11, so 4 characters are
    // taken.
    const std::string session = login.substr(7, login.find('\0') == std::string::npos ? std::string::npos
                                                                                          : login.find('\0') - 7);
    const std::string image = Body(Fetch(port, "/control?sessid=" + session + "&snap=getimage.jpg"));
    ASSERT_GT(image.size(), 4u);
    EXPECT_EQ(image.substr(0, 2), "\xFF\xD8");  // start of image
    EXPECT_EQ(image.substr(image.size() - 2), "\xFF\xD9");  // end of image
    EXPECT_EQ(feed.Out().find(kPassword), std::string::npos);  // never printed
    // This has to run while the feed is alive, since the entry under /proc goes with the process.
    // The arguments there are separated by zero bytes, which find on a std::string passes over.
    EXPECT_EQ(ReadFile("/proc/" + std::to_string(feed.Pid()) + "/cmdline").find(kPassword), std::string::npos);

    feed.Signal(SIGTERM);
    EXPECT_EQ(feed.WaitForExit(), 0) << feed.Err();
    EXPECT_NE(feed.Out().find("stopping"), std::string::npos);
    // The segment can still be opened after the feed has ended, so its status shows what the feed
    // left behind.
    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(installed.segmentName, &segment), VcamError::None);
    EXPECT_EQ(segment->ReadStatus().writerPid, 0);  // the feed let the virtual camera go
}

// Each case sets up its surroundings with the two flags and expects one exit code together with a
// part of the error output.
struct ErrorCase {
    const char* name;
    bool installed;
    bool withSimulation;
    std::vector<std::string> args;  // "PORT" stands for a port that is in use
    int code;
    const char* message;
};

TEST_F(VistreloFeed, RefusesWithAClearMessage) {
    // The codes tell the causes apart: 2 for bad arguments, 3 for a virtual camera that is not
    // installed, 4 for a missing input, 5 for the port and 1 for the graph. In the second row the
    // virtual camera is installed and still does not count as a camera to feed from, although the
    // third row's message lists it among the video inputs.
    const ErrorCase cases[] = {
        {"not installed", false, true, {}, 3, "run vistrelo-vcam install"},
        {"no camera at all", true, false, {}, 4, "no camera found"},
        {"no such device", true, true, {"--device", "Nope"}, 4,
         "no video input device named 'Nope' (video inputs: 'Vistrelo', 'Test Cam', 'Tape Only')"},
        {"graph does not build", true, true, {"--device", "Tape Only"}, 1,
         "cannot build the capture graph for 'Tape Only': "},
        {"port in use", true, true, {"--web", "PORT"}, 5, "cannot listen on port"},
        {"bad port", true, true, {"--web", "70000"}, 2, "--web needs a port from 1 to 65535"},
        {"unknown argument", true, true, {"--fast"}, 2, "unknown argument '--fast'"},
    };
    // Lives through the whole loop, so its port is still taken when the "PORT" row runs.
    Listener busy;
    ASSERT_NE(busy.Port(), 0);
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so each sets the state it needs instead of relying on the
        // row before. Installing over an existing camera must therefore succeed as well.
        if (c.installed) ASSERT_EQ(InstallVirtualCamera(), VcamError::None);
        else RemoveVirtualCamera();
        // The run time of 60 seconds is longer than the exit limit of 30, so a feed that starts
        // where it should refuse shows up as -1.
        std::vector<std::string> args{"--seconds", std::to_string(kRunSeconds)};
        for (const std::string& arg : c.args) args.push_back(arg == "PORT" ? std::to_string(busy.Port()) : arg);
        FeedProcess feed(c.withSimulation ? simulation : std::string(), args);
        EXPECT_EQ(feed.WaitForExit(), c.code) << feed.Out() << feed.Err();
        EXPECT_NE(feed.Err().find(c.message), std::string::npos) << feed.Err();
    }
}

}  // namespace
