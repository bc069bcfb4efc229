// Runs the built vistrelo-vcam as a process against this test's private user
// folders (inherited from tests/support/TestMain.cpp), with the test itself
// feeding the virtual camera as the program would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/registry/Registry.h"
#include "platform/vcam/VcamReader.h"
#include "platform/vcam/VcamWriter.h"
#include "platform/vcam/VcamTestSupport.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

using namespace platform::vcam;
using namespace vcamtest;

namespace {

using Result = test::ChildProcess;

// A file that does not exist reads as empty text. Tests use this to show that no image was
// written, and to poll output the child has not created yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// For runs that end by themselves. A test that has to act while the tool waits uses RunningTool.
Result RunTool(const std::vector<std::string>& args) { return test::ChildProcess::Run(VISTRELO_VCAM_PATH, args); }

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // Moves on by one character after each hit, so overlapping hits count too: "aa" occurs twice
    // in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The tool running in the background with its output in files, so that a
// test can act while it waits and look at what it has said so far.
class RunningTool {
public:
    explicit RunningTool(const std::vector<std::string>& args) {
        // The paths and the argument list are built before the fork. The child then only opens
        // files, redirects and executes, which keeps it clear of locks another thread might have
        // held at that moment.
        const std::string out = m_dir.str() + "/out", err = m_dir.str() + "/err";
        std::vector<std::string> words = {VISTRELO_VCAM_PATH};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of `words`, which must not change or go away before
        // execv. The null added after the loop marks the end of the list.
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // _exit ends the child without flushing buffers or running exit handlers copied from
            // the test process. 126 means the redirection failed, 127 below that the tool could
            // not be started.
            if (o < 0 || e < 0 || dup2(o, STDOUT_FILENO) < 0 || dup2(e, STDERR_FILENO) < 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~RunningTool() {
        // Only a child not yet collected is killed, since the number of a collected one may belong
        // to another process. The waitpid after it reaps the child, and the output folder, being a
        // member, is removed only after that.
        if (m_pid > 0 && m_code == kRunning) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    // May be called while the tool still writes, and then returns whatever has reached the file so
    // far.
    std::string Out() const { return ReadFile(m_dir.str() + "/out"); }
    std::string Err() const { return ReadFile(m_dir.str() + "/err"); }
    // The exit code once the tool has ended; -1 when it had not within the limit (it is then killed).
    int Finish(int limitMs = 20000) {
        test::WaitUntil(
            [&] {
                int status = 0;
                // WNOHANG makes this a poll that WaitUntil repeats. The status can be collected
                // only once, so it is stored in m_code, where the destructor also looks.
                if (waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
                // Death by a signal gives -1, the same answer as running out of time, so either
                // fails a comparison with a real exit code.
                m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            },
            limitMs);
        // At the time limit the child is still running; the kill comes when this object is
        // destroyed.
        return m_code == kRunning ? -1 : m_code;
    }

private:
    // Lies outside the exit codes 0 to 255 and apart from the -1 used for a signal, so it can only
    // mean "not collected yet".
    static constexpr int kRunning = -2;
    test::TempDir m_dir{"vistrelo-vcam-run"};
    pid_t m_pid = -1;
    int m_code = kRunning;
};

constexpr int kWidth = 37, kHeight = 21;  // odd sizes: nothing is padded

// The picture as the graph delivers it (BGR, bottom-up): every pixel differs,
// and the top-left pixel (the last row in memory) is pure red.
std::vector<std::uint8_t> Picture() {
    // A row takes 37 * 3 = 111 bytes and the picture 2331. Padding to a multiple of four would
    // make it 112 a row and shift all the rows after the first.
    std::vector<std::uint8_t> bgr(kWidth * kHeight * 3);
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &bgr[(row * kWidth + x) * 3];
            // Blue follows the column and green the row, so a shifted or flipped picture does not
            // match. The ranges stay within a byte: blue reaches 216, green 220, and red falls no
            // lower than 127.
            p[0] = static_cast<std::uint8_t>(x * 6);
            p[1] = static_cast<std::uint8_t>(row * 11);
            p[2] = static_cast<std::uint8_t>(255 - x * 3 - row);
        }
    // Row 20 in memory is the top one, so this pixel starts at byte 20 * 37 * 3 = 2220. The stream
    // test reads its known colour back.
    std::uint8_t* topLeft = &bgr[((kHeight - 1) * kWidth) * 3];
    topLeft[0] = 0, topLeft[1] = 0, topLeft[2] = 255;
    return bgr;
}

// What an image file holds for Picture(): RGB, top-down.
std::vector<std::uint8_t> PictureTopDownRgb() {
    const auto bgr = Picture();
    std::vector<std::uint8_t> rgb(bgr.size());
    // Both the rows and the channels are reversed. Output byte 0, the red of the top-left pixel,
    // comes from 2220 + 2, the red of the last row in memory.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) rgb[(y * kWidth + x) * 3 + c] = bgr[((kHeight - 1 - y) * kWidth + x) * 3 + 2 - c];
    return rgb;
}

// Holds at most one writer and one feeding thread for a test. Tests install the camera, then open
// the writer, then write single frames or start the feed; the teardown cleans up whichever of
// these happened.
class VistreloVcam : public ::testing::Test {
protected:
    void TearDown() override {
        // The thread has to be joined before the camera goes and before the members are destroyed,
        // because destroying a joinable std::thread ends the process. With no feed running this
        // does nothing harmful.
        StopFeed();
        RemoveVirtualCamera();
    }
    void Install() { ASSERT_EQ(RunTool({"install"}).code, 0); }
    // Opens a writer as the graph would, without feeding it yet.
    void OpenWriter(std::int64_t frameInterval = 0) {
        InstalledCamera camera;
        ASSERT_TRUE(FindVirtualCamera(&camera));
        // Admission is opened just for the writer to attach and is shut again straight after.
        // Frames still go through the open writer with it shut.
        ASSERT_TRUE(SetAdmission(camera.segmentName, true));
        ASSERT_EQ(VcamWriter::Open(camera.segmentName, &writer), VcamError::None);
        ASSERT_TRUE(SetAdmission(camera.segmentName, false));
        // The default 0 states no rate, and the stream header then says 30:1, as the tests below
        // expect.
        writer->SetFrameInterval(frameInterval);
    }
    // Leaves exactly one new frame behind, for tests that need to know how many the tool can have
    // seen.
    void WriteOne() {
        const auto picture = Picture();
        ASSERT_EQ(writer->WriteFrame(picture.data(), kWidth, kHeight), VcamError::None);
    }
    // Feeds Picture() continuously until the test ends, as the graph would
    // (through the writer already open, or a new one).
    void StartFeed() {
        if (!writer) OpenWriter();
        // The thread has its own copy of the picture but shares `writer` without a lock, so a test
        // must leave the writer alone until StopFeed has joined the thread.
        feed = std::thread([this, picture = Picture()] {
            while (!stop) {
                writer->WriteFrame(picture.data(), kWidth, kHeight);
                // Gives other threads a turn between frames, as the loop has no pause of its own.
                std::this_thread::yield();
            }
        });
    }
    void StopFeed() {
        // The flag is not cleared again, so a feed started after this would end before its first
        // frame: one feed for each test.
        stop = true;
        if (feed.joinable()) feed.join();
    }
    std::unique_ptr<VcamWriter> writer;
    std::thread feed;
    // Atomic because the test's thread sets it while the feeding thread reads it.
    std::atomic<bool> stop{false};
};

TEST_F(VistreloVcam, InstallStatusAndRemove) {
    Result r = RunTool({"status"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("not installed"), std::string::npos) << r.err;

    r = RunTool({"install"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("installed"), std::string::npos);
    r = RunTool({"status"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("driver version: 150\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("holder: (none)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("readers: 0 of 7\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("current size: (none)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames written: 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("loopback device: (none)\n"), std::string::npos) << r.out;

    InstalledCamera camera;
    ASSERT_TRUE(FindVirtualCamera(&camera));
    auto device = VcamControlDevice::Open(camera.segmentName);
    auto holder = RawText(3, 2, "erin");
    std::uint32_t returned = 0;
    ASSERT_EQ(Send(*device, holder, &returned), platform::ERROR_SUCCESS);
    ASSERT_TRUE(SetAdmission(camera.segmentName, true));
    ASSERT_EQ(VcamWriter::Open(camera.segmentName, &writer), VcamError::None);
    const auto picture = Picture();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(writer->WriteFrame(picture.data(), kWidth, kHeight), VcamError::None);
    std::unique_ptr<VcamReader> a, b;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &a), VcamError::None);
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &b), VcamError::None);
    r = RunTool({"status"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("holder: erin\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("readers: 2 of 7\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("current size: 37x21\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames written: 3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("admission: open\n"), std::string::npos) << r.out;

    // A line for each loopback device the writer feeds; past eight they are only counted.
    std::vector<LoopbackEntry> devices;
    for (int i = 0; i < 10; ++i) devices.push_back({10 + i, static_cast<std::uint32_t>(i % 3)});
    writer->SetLoopbackDevices(devices);
    r = RunTool({"status"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("loopback readers: 9\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("loopback device: /dev/video10, readers: 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("loopback device: /dev/video17, readers: 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("/dev/video18"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("loopback devices not listed: 2\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("loopback device: (none)"), std::string::npos) << r.out;
    // Fewer devices: the ones gone are not shown any more.
    writer->SetLoopbackDevices({{12, 1}});
    r = RunTool({"status"});
    EXPECT_NE(r.out.find("loopback device: /dev/video12, readers: 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("/dev/video10"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not listed"), std::string::npos) << r.out;

    r = RunTool({"remove"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(RunTool({"status"}).code, 3);
    r = RunTool({"remove"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("not installed"), std::string::npos);
}

TEST_F(VistreloVcam, ReadFramesWritesImageFilesOfThePicture) {
    Install();
    // The feed repeats one picture, so it does not matter which three frames the tool catches:
    // each file must equal the same bytes.
    StartFeed();
    test::TempDir out("vistrelo-vcam-frames");
    const Result r = RunTool({"read", "--frames", "3", "--out", out.str()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string header = "P6\n37 21\n255\n";
    const auto rgb = PictureTopDownRgb();
    for (const char* name : {"frame-000001.ppm", "frame-000002.ppm", "frame-000003.ppm"}) {
        const std::string file = ReadFile(out.str() + "/" + name);
        // The header has 13 bytes and the pixels 2331, so each file is 2344 bytes long.
        ASSERT_EQ(file.size(), header.size() + rgb.size()) << name;
        EXPECT_EQ(file.substr(0, header.size()), header);
        EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + static_cast<long>(header.size()), file.end()), rgb) << name;
        EXPECT_NE(r.out.find(name), std::string::npos);
    }
    // Reads as empty because the file does not exist: the tool stops at the requested three.
    EXPECT_EQ(ReadFile(out.str() + "/frame-000004.ppm"), "");
}

TEST_F(VistreloVcam, ReadStreamWritesYuv4mpeg2Frames) {
    Install();
    StartFeed();
    const Result r = RunTool({"read", "--stream", "--frames", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string header = "YUV4MPEG2 W37 H21 F30:1 Ip A1:1 C444\n";
    // Each frame is "FRAME" with its line break, 6 bytes, then three full planes of 37 * 21 = 777,
    // so 2337 in all. The second frame starts that far after the header.
    const std::size_t plane = kWidth * kHeight, frame = 6 + 3 * plane;
    ASSERT_EQ(r.out.size(), header.size() + 2 * frame);
    EXPECT_EQ(r.out.substr(0, header.size()), header);
    for (int n = 0; n < 2; ++n) {
        const std::size_t at = header.size() + n * frame;
        EXPECT_EQ(r.out.substr(at, 6), "FRAME\n");
        const auto* y = reinterpret_cast<const std::uint8_t*>(r.out.data() + at + 6);
        // Top-left is pure red: BT.601 limited range gives Y 81, U 90, V 240.
        EXPECT_EQ(y[0], 81);
        EXPECT_EQ(y[plane], 90);
        EXPECT_EQ(y[2 * plane], 240);
        // Luma follows the picture row for row, top-down.
        const auto rgb = PictureTopDownRgb();
        // Steps of 97 land in a different column each time (0, 23, 9, 32, ...) and end at 776, the
        // very last pixel, so nine samples cover the picture from corner to corner.
        for (std::size_t i = 0; i < plane; i += 97) {
            const int R = rgb[i * 3], G = rgb[i * 3 + 1], B = rgb[i * 3 + 2];
            // Rounding to a whole number may be off by 0.5, and the rest of the 0.6 allows for
            // small differences in arithmetic. Pure red gives 81.48 and is stored as 81.
            EXPECT_NEAR(y[i], 16 + 219 * (0.299 * R + 0.587 * G + 0.114 * B) / 255, 0.6) << i;
        }
    }
}

TEST_F(VistreloVcam, MissingDriverAndFullReaderTableAreReported) {
    test::TempDir out("vistrelo-vcam-frames");
    Result r = RunTool({"read", "--frames", "1", "--out", out.str()});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("not installed"), std::string::npos) << r.err;

    Install();
    InstalledCamera camera;
    ASSERT_TRUE(FindVirtualCamera(&camera));
    // Takes every reader place, so the tool has to be refused with its own code 4. Its output
    // stays empty, without even a stream header.
    std::vector<std::unique_ptr<VcamReader>> readers(kMaxReaders);
    for (auto& reader : readers) ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    r = RunTool({"read", "--stream"});
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("7 readers"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");

    // Destroying one reader frees a place. The next reads get past the full table and fail for
    // other reasons: first no writer at all, then a writer that has sent nothing.
    readers.pop_back();
    r = RunTool({"read", "--frames", "1", "--out", out.str(), "--timeout", "50"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no process feeds the virtual camera"), std::string::npos) << r.err;
    OpenWriter();
    r = RunTool({"read", "--frames", "1", "--out", out.str(), "--timeout", "50"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no new frame arrived within 50 ms"), std::string::npos) << r.err;
}

// A registry that cannot take the camera's entry is named as the cause, not
// the shared memory.
TEST_F(VistreloVcam, ADamagedRegistryIsNamedAsTheReasonInstallFails) {
    const std::string hive = platform::RegistryFilePath();
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    const Result r = RunTool({"install"});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("registry"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(hive + ": the registry file is damaged"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("shared memory"), std::string::npos) << r.err;
}

TEST_F(VistreloVcam, TheLastFrameOfAFeedThatEndedIsNotReadAsLive) {
    Install();
    OpenWriter();
    WriteOne();
    // The frame stays in the shared memory after its writer has closed. The tool must report that
    // nobody feeds the camera rather than save that old picture.
    writer.reset();
    test::TempDir out("vistrelo-vcam-frames");
    const Result r = RunTool({"read", "--frames", "1", "--out", out.str(), "--timeout", "300"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no process feeds the virtual camera"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(out.str() + "/frame-000001.ppm"), "");
}

TEST_F(VistreloVcam, ADamagedFrameHeaderEndsReadAtItsTimeout) {
    Install();
    OpenWriter();
    WriteOne();
    InstalledCamera camera;
    ASSERT_TRUE(FindVirtualCamera(&camera));
    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(camera.segmentName, &segment), VcamError::None);
    // The first frame lies in slot 1 % kFrameBuffers. Its width is spoiled after the write, and
    // with no feed running nothing overwrites it. The writer stays open, so the error has to be
    // the damage and not an absent feed.
    std::atomic_ref<std::uint32_t>(segment->Control()->frames[1 % kFrameBuffers].width).store(99999);
    test::TempDir out("vistrelo-vcam-frames");
    // Run in the background so that a tool that never gave up would fail at Finish's limit instead
    // of blocking the test.
    RunningTool tool({"read", "--frames", "1", "--out", out.str(), "--timeout", "500"});
    EXPECT_EQ(tool.Finish(), 1);
    EXPECT_NE(tool.Err().find("damaged"), std::string::npos) << tool.Err();
}

TEST_F(VistreloVcam, TheStreamSaysOnceThatItWaitsForAWriterAndStatesTheFeedsRate) {
    Install();
    RunningTool tool({"read", "--stream", "--frames", "2"});
    const std::string waiting = "waiting for a process to feed the virtual camera";
    // Waiting for the message makes sure the tool has found no writer before one is opened.
    // Otherwise it might start late and have nothing to wait for.
    ASSERT_TRUE(test::WaitUntil([&] { return tool.Err().find(waiting) != std::string::npos; }, 20000)) << tool.Err();
    OpenWriter(666667);  // 15 frames a second
    StartFeed();
    ASSERT_EQ(tool.Finish(), 0) << tool.Err();
    EXPECT_EQ(Count(tool.Err(), waiting), 1u) << tool.Err();
    const std::string header = "YUV4MPEG2 W37 H21 F15:1 Ip A1:1 C444\n";
    EXPECT_EQ(tool.Out().substr(0, header.size()), header);
    // The header appears once and is followed by exactly two frames; the waiting message must not
    // have slipped into the video data.
    EXPECT_EQ(tool.Out().size(), header.size() + 2 * (6 + 3 * kWidth * kHeight));
}

TEST_F(VistreloVcam, AStreamFollowsTheCameraAcrossRemoveAndInstall) {
    Install();
    OpenWriter();
    WriteOne();
    RunningTool tool({"read", "--stream", "--frames", "2"});
    const std::size_t header = std::string("YUV4MPEG2 W37 H21 F30:1 Ip A1:1 C444\n").size();
    const std::size_t frame = 6 + 3 * kWidth * kHeight;
    // This exact size shows that the single frame has been written out completely before the
    // camera is removed, so the second one must come from the new installation.
    ASSERT_TRUE(test::WaitUntil([&] { return tool.Out().size() == header + frame; }, 20000));
    // Closed before the removal, so that OpenWriter below attaches a new writer to the camera
    // installed next.
    writer.reset();
    ASSERT_EQ(RunTool({"remove"}).code, 0);
    ASSERT_TRUE(test::WaitUntil(
        [&] { return tool.Err().find("the virtual camera was removed; waiting for it to be installed again") !=
                     std::string::npos; },
        20000))
        << tool.Err();
    Install();
    OpenWriter();
    WriteOne();
    ASSERT_EQ(tool.Finish(), 0) << tool.Err();
    // One header and two frames: the stream goes on after the reinstallation without starting
    // over.
    EXPECT_EQ(tool.Out().size(), header + 2 * frame);
}

TEST_F(VistreloVcam, BadArgumentsExitWith2) {
    test::TempDir out("vistrelo-vcam-frames");
    // No camera is installed here, yet the answer is 2 and not 3, so arguments are checked before
    // the camera is looked for. The folder in `out` exists, which leaves the intended mistake as
    // the only one in its case.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"status", "extra"},
        {"install", "--now"},
        {"read"},
        {"read", "--frames"},
        {"read", "--frames", "0", "--out", out.str()},
        {"read", "--frames", "x", "--out", out.str()},
        {"read", "--frames", "2"},
        {"read", "--out", out.str()},
        {"read", "--frames", "1", "--out", out.str() + "/missing"},
        {"read", "--stream", "--out", out.str()},
        {"read", "--stream", "--timeout", "-1"},
        {"read", "--stream", "--colour"},
    };
    for (const auto& args : cases) {
        const Result r = RunTool(args);
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(r.code, 2) << joined;
        EXPECT_NE(r.err.find("usage: vistrelo-vcam"), std::string::npos) << joined;
    }
}

}  // namespace
