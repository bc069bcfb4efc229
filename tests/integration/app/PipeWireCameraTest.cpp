// The real program, headless on a simulated camera, publishing its picture in
// a private PipeWire session: seven applications (pipewiresrc) read it at
// once and see exactly what the shared-memory ring holds, and the node goes
// with the program and comes back with the next start.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mount/SwivelrigServiceProcess.h"
#include "platform/capture/CTestPattern.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/VcamReader.h"
#include "platform/vcam/VcamSegment.h"
#include "support/ChildProcess.h"
#include "support/PipeWireSession.h"
#include "support/ProgramProcess.h"
#include "support/RegistryProbe.h"
#include "support/TempDir.h"

using namespace platform::vcam;

namespace {

constexpr int kLimitMs = 30000;
constexpr int kWidth = 320, kHeight = 240;  // the camera's size and the default output size
constexpr const char* kPublished = "is published (node \"vistrelo\")";
constexpr const char* kSimulation = R"({"devices": [
  {"friendly_name": "Desk Cam", "device_path": "sim:desk", "kind": "webcam",
   "capabilities": [{"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 333333}]}]})";

// A BGRx frame, top-down, as the bottom-up BGR the ring hands out.
std::vector<std::uint8_t> BgrFromBgrx(const std::uint8_t* bgrx) {
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int row = 0; row < kHeight; ++row) {
        const std::uint8_t* in = bgrx + static_cast<std::size_t>(row) * kWidth * 4;
        std::uint8_t* out = bgr.data() + static_cast<std::size_t>(kHeight - 1 - row) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x) std::copy(in + x * 4, in + x * 4 + 3, out + x * 3);
    }
    return bgr;
}

bool NodeListed() {
    return test::ChildProcess::Run("/bin/sh", {"-c", "exec pw-cli ls Node"}).out.find("node.name = \"vistrelo\"") !=
           std::string::npos;
}

class PipeWireCamera : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PipeWireSession::Installed()) GTEST_SKIP() << "pipewire, wireplumber or gstreamer is missing";
        ASSERT_TRUE(m_session.Start()) << m_session.Problem();
        ASSERT_TRUE(m_service.Start({"--mount", "0:1.8:Test rig"}));
        ASSERT_EQ(InstallVirtualCamera(), VcamError::None);
        m_simulation = m_dir.str() + "/simulation.json";
        std::ofstream(m_simulation) << kSimulation;
        // The web server stays off: tests run side by side and would race for its port.
        regprobe::OpenKey remote("Software\\Quorvanta\\Vistrelo\\Remote");
        regprobe::Write(remote.get(), "server", platform::REG_DWORD, regprobe::Le32(0));
    }
    std::unique_ptr<test::ProgramProcess> Run() {
        return std::make_unique<test::ProgramProcess>(
            std::vector<std::string>{VISTRELO_PATH, "--headless", "--camera", "Desk Cam"},
            std::vector<std::string>{"VISTRELO_SIMULATION=" + m_simulation});
    }
    std::unique_ptr<test::ProgramProcess> Reader(int frames, const std::string& out = "") {
        std::vector<std::string> argv = {"gst-launch-1.0", "-q", "pipewiresrc", "target-object=vistrelo",
                                         "num-buffers=" + std::to_string(frames), "!",
                                         "video/x-raw,format=BGRx,width=320,height=240", "!"};
        if (out.empty()) {
            argv.insert(argv.end(), {"fakesink", "sync=false"});
        } else {
            argv.insert(argv.end(), {"filesink", "location=" + out});
        }
        return std::make_unique<test::ProgramProcess>(argv);
    }

    test::PipeWireSession m_session;
    test::TempDir m_dir{"pipewire-camera"};
    std::string m_simulation;
    test::SwivelrigServiceProcess m_service;
};

}  // namespace

TEST_F(PipeWireCamera, SevenApplicationsAtOnceSeeWhatTheRingHolds) {
    constexpr int kReaders = 7, kFrames = 120;  // four seconds: the last reader joins while the first still read
    auto program = Run();
    ASSERT_TRUE(program->WaitFor(kPublished, kLimitMs)) << program->Output();

    // The ring's frames by the number the test pattern carries, while the applications read.
    std::mutex lock;
    std::map<std::uint32_t, std::vector<std::uint8_t>> ring;
    std::atomic<bool> reading{true};
    InstalledCamera camera;
    ASSERT_TRUE(FindVirtualCamera(&camera));
    std::thread ringReader([&] {
        std::unique_ptr<VcamReader> reader;
        if (VcamReader::Attach(camera.segmentName, &reader) != VcamError::None) return;
        std::uint64_t sequence = 0;
        std::vector<std::uint8_t> pixels;
        FrameInfo info{};
        while (reading) {
            if (reader->ReadNext(sequence, 1000, &pixels, &info) != VcamError::None) continue;
            sequence = info.sequence;
            std::uint32_t number = 0;
            if (platform::capture::CTestPattern::ReadFrameNumber(pixels.data(), kWidth, kHeight, &number)) {
                std::lock_guard<std::mutex> guard(lock);
                ring[number] = pixels;
            }
        }
    });
    // One after the other, each once the program counts the one before (what
    // vistrelo-vcam status shows): eight clients connecting to the daemon at
    // the same instant now and then leave one of them unable to start.
    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(camera.segmentName, &segment), VcamError::None);
    EXPECT_TRUE(segment->ReadStatus().pipewirePublished);
    std::vector<std::unique_ptr<test::ProgramProcess>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(Reader(kFrames, m_dir.str() + "/app" + std::to_string(i)));
        EXPECT_TRUE(test::WaitUntil([&] { return segment->PipeWireReaders() >= static_cast<std::uint32_t>(i + 1); },
                                    kLimitMs))
            << segment->PipeWireReaders();
    }
    std::vector<int> codes;
    for (auto& reader : readers) codes.push_back(reader->WaitExit(kLimitMs));
    reading = false;
    ringReader.join();

    const std::size_t frameBytes = static_cast<std::size_t>(kWidth) * kHeight * 4;
    for (int i = 0; i < kReaders; ++i) {
        SCOPED_TRACE("application " + std::to_string(i));
        ASSERT_EQ(codes[i], 0) << readers[i]->Output();
        const std::string bytes = test::ReadFile(m_dir.str() + "/app" + std::to_string(i));
        ASSERT_EQ(bytes.size(), frameBytes * kFrames);
        int matched = 0;
        std::uint32_t previous = 0;
        for (int f = 0; f < kFrames; ++f) {
            const auto bgr = BgrFromBgrx(reinterpret_cast<const std::uint8_t*>(bytes.data()) + frameBytes * f);
            std::uint32_t number = 0;
            ASSERT_TRUE(platform::capture::CTestPattern::ReadFrameNumber(bgr.data(), kWidth, kHeight, &number))
                << "frame " << f << " is not the camera's picture";
            EXPECT_GE(number, previous) << "frame " << f << " went back in time";
            previous = number;
            std::lock_guard<std::mutex> guard(lock);
            const auto found = ring.find(number);
            if (found != ring.end()) {
                EXPECT_EQ(found->second, bgr) << "frame " << f << " (camera frame " << number << ")";
                ++matched;
            }
        }
        // The ring's reader may miss a frame now and then; most must be there to compare.
        EXPECT_GT(matched, kFrames / 2);
    }
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitExit(kLimitMs), 0);
}

TEST_F(PipeWireCamera, TheNodeGoesWithTheProgramAndComesBackWithItsNextStart) {
    auto program = Run();
    ASSERT_TRUE(program->WaitFor(kPublished, kLimitMs)) << program->Output();
    auto attached = Reader(1000000);
    ASSERT_TRUE(test::WaitUntil([&] { return NodeListed(); }, kLimitMs));
    program->Signal(SIGTERM);
    ASSERT_EQ(program->WaitExit(kLimitMs), 0) << program->Output();
    // The application still runs, and the node it read is gone.
    EXPECT_TRUE(test::WaitUntil([&] { return !NodeListed(); }, kLimitMs));
    EXPECT_FALSE(attached->Exited());

    program = Run();
    ASSERT_TRUE(program->WaitFor(kPublished, kLimitMs)) << program->Output();
    auto again = Reader(30);
    EXPECT_EQ(again->WaitExit(kLimitMs), 0) << again->Output();
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitExit(kLimitMs), 0);
}

TEST_F(PipeWireCamera, WithoutPipeWireTheProgramSaysSoOnceAndRuns) {
    m_session.StopDaemon(SIGTERM);
    auto program = Run();
    ASSERT_TRUE(program->WaitFor("vistrelo: running", kLimitMs)) << program->Output();
    ASSERT_TRUE(program->WaitFor("is not published", kLimitMs)) << program->Output();
    // The ring still gets the picture.
    InstalledCamera camera;
    ASSERT_TRUE(FindVirtualCamera(&camera));
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    std::vector<std::uint8_t> pixels;
    FrameInfo info{};
    EXPECT_EQ(reader->ReadNext(0, kLimitMs, &pixels, &info), VcamError::None);
    EXPECT_EQ(reader->ReadNext(info.sequence, kLimitMs, &pixels, &info), VcamError::None);
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitExit(kLimitMs), 0);
    const std::string output = program->Output();
    const std::size_t first = output.find("is not published");
    EXPECT_EQ(output.find("is not published", first + 1), std::string::npos) << output;
}
