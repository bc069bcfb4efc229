// Runs inside the rig's virtual machine (run-rig): the real program, headless,
// feeding the v4l2loopback device "Vistrelo", read back the way applications
// read it (v4l2-ctl, ffmpeg, Chromium), first from a simulated camera, then
// from vivid as a real V4L2 webcam that is unplugged mid-stream.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mount/SwivelrigServiceProcess.h"
#include "platform/vcam/VcamInstall.h"
#include "support/ChildProcess.h"
#include "support/ProgramProcess.h"
#include "support/RegistryProbe.h"
#include "support/TempDir.h"

using namespace platform::vcam;

namespace {

// Everything is slow under TCG: the limits are generous.
constexpr int kStartLimitMs = 90000;
constexpr int kFrameLimitMs = 60000;
constexpr const char* kLoopback = "/dev/video10";
constexpr int kOutputWidth = 320, kOutputHeight = 240;  // the program's default output size

constexpr const char* kSimulation = R"({"devices": [
  {"friendly_name": "Desk Cam", "device_path": "sim:desk", "kind": "webcam",
   "capabilities": [{"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 333333}]}]})";

struct Rgb {
    int r, g, b;
};

// One pixel of a YUYV frame, back to RGB (BT.601 limited range).
Rgb YuyvPixel(const std::string& frame, int width, int x, int y) {
    const std::size_t pair = (static_cast<std::size_t>(y) * width + (x & ~1)) * 2;
    const double luma = 1.164 * (static_cast<std::uint8_t>(frame[pair + (x & 1) * 2]) - 16);
    const double u = static_cast<std::uint8_t>(frame[pair + 1]) - 128.0;
    const double v = static_cast<std::uint8_t>(frame[pair + 3]) - 128.0;
    auto clamp = [](double c) { return static_cast<int>(std::clamp(c, 0.0, 255.0)); };
    return {clamp(luma + 1.596 * v), clamp(luma - 0.391 * u - 0.813 * v), clamp(luma + 2.018 * u)};
}

// The simulated camera's picture, the right way up and not mirrored: red
// grows to the right, green to the top (away from the counter row at the bottom).
void ExpectSimulatedPattern(const std::function<Rgb(int, int)>& pixel, int width, int height) {
    const Rgb topLeft = pixel(10, 10), bottomRight = pixel(width - 10, height - 40);
    EXPECT_GT(topLeft.g, 170) << "top left " << topLeft.r << "," << topLeft.g << "," << topLeft.b;
    EXPECT_LT(topLeft.r, 90) << "top left";
    EXPECT_GT(bottomRight.r, 170) << "bottom right " << bottomRight.r << "," << bottomRight.g << "," << bottomRight.b;
    EXPECT_LT(bottomRight.g, 110) << "bottom right";
}

// The colour bars of vivid's default pattern along one row, in order,
// whatever the crop and the scale did to their widths.
std::vector<std::string> BarsAlongRow(const std::string& frame, int width, int y) {
    const std::array<std::pair<const char*, Rgb>, 8> bars = {{{"white", {191, 191, 191}},
                                                              {"yellow", {191, 191, 0}},
                                                              {"cyan", {0, 191, 191}},
                                                              {"green", {0, 191, 0}},
                                                              {"magenta", {191, 0, 191}},
                                                              {"red", {191, 0, 0}},
                                                              {"blue", {0, 0, 191}},
                                                              {"black", {0, 0, 0}}}};
    std::vector<std::string> seen;
    for (int x = 0; x < width; ++x) {
        const Rgb p = YuyvPixel(frame, width, x, y);
        for (const auto& [name, c] : bars) {
            if (std::abs(p.r - c.r) < 45 && std::abs(p.g - c.g) < 45 && std::abs(p.b - c.b) < 45 &&
                (seen.empty() || seen.back() != name)) {
                seen.push_back(name);
                break;
            }
        }
    }
    return seen;
}

class HardwareChain : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(m_dir.str() + "/simulation.json") << kSimulation;
        regprobe::OpenKey remote("Software\\Quorvanta\\Vistrelo\\Remote");
        regprobe::Write(remote.get(), "server", platform::REG_DWORD, regprobe::Le32(0));
        ASSERT_TRUE(m_service.Start({"--mount", "0:1.8:Test rig"}, false));
        ASSERT_TRUE(m_service.WaitForLog(
            [](const nlohmann::json& line) {
                return line.value("kind", "") == "state" && line.value("state", "") == "running";
            },
            kStartLimitMs))
            << m_service.Stderr();
        ASSERT_EQ(InstallVirtualCamera(), VcamError::None);
        // A fresh "Vistrelo" for each case: v4l2loopback 0.12.7 with
        // exclusive_caps=1 takes no new writer once one has left.
        const char* options = std::getenv("RIG_LOOPBACK_OPTIONS");
        ASSERT_NE(options, nullptr) << "not inside the rig";
        ASSERT_EQ(test::ChildProcess::Run("/usr/sbin/modprobe", {"-r", "v4l2loopback"}).code, 0);
        std::vector<std::string> load = {"v4l2loopback"};
        std::istringstream words(options);
        for (std::string word; words >> word;) load.push_back(word);
        ASSERT_EQ(test::ChildProcess::Run("/usr/sbin/modprobe", load).code, 0);
        ASSERT_TRUE(test::WaitUntil([] { return access(kLoopback, R_OK | W_OK) == 0; }, kStartLimitMs));
    }
    std::unique_ptr<test::ProgramProcess> StartProgram(const std::string& camera) {
        return std::make_unique<test::ProgramProcess>(
            std::vector<std::string>{VISTRELO_PATH, "--headless", "--camera", camera},
            std::vector<std::string>{"VISTRELO_SIMULATION=" + m_dir.str() + "/simulation.json"});
    }
    // Whole frames read back with v4l2-ctl, retried until the device streams.
    std::string ReadLoopbackFrames(int count) {
        const std::string file = m_dir.str() + "/frames.yuyv";
        const std::size_t frameBytes = static_cast<std::size_t>(kOutputWidth) * kOutputHeight * 2;
        std::string frames;
        test::WaitUntil(
            [&] {
                unlink(file.c_str());
                test::ChildProcess::Run("/usr/bin/v4l2-ctl",
                                        {"-d", kLoopback, "--stream-mmap", "--stream-count=" + std::to_string(count),
                                         "--stream-to=" + file});
                frames = test::ReadFile(file);
                return frames.size() == frameBytes * count;
            },
            kFrameLimitMs);
        return frames;
    }
    std::string Format() {
        return test::ChildProcess::Run("/usr/bin/v4l2-ctl", {"-d", kLoopback, "--get-fmt-video"}).out;
    }
    std::string VcamStatus() { return test::ChildProcess::Run(VCAM_TOOL_PATH, {"status"}).out; }

    test::TempDir m_dir{"rig"};
    test::SwivelrigServiceProcess m_service;
};

TEST_F(HardwareChain, SimulatedCameraReachesTheLoopbackForV4l2CtlAndFfmpegAndCountsItsReader) {
    auto program = StartProgram("Desk Cam");
    ASSERT_TRUE(program->WaitFor("camera 'Desk Cam' loaded", kStartLimitMs)) << program->Output();
    ASSERT_TRUE(program->WaitFor("virtual camera: feeding /dev/video10 (Vistrelo) with YUYV 320x240", kStartLimitMs))
        << program->Output();

    const std::string frames = ReadLoopbackFrames(3);
    ASSERT_EQ(frames.size(), 3u * kOutputWidth * kOutputHeight * 2) << Format() << program->Output();
    const std::string last = frames.substr(2u * kOutputWidth * kOutputHeight * 2);
    ExpectSimulatedPattern([&](int x, int y) { return YuyvPixel(last, kOutputWidth, x, y); }, kOutputWidth,
                           kOutputHeight);

    // ffmpeg, as OBS and video-call programs open it.
    const std::string ffmpegOut = m_dir.str() + "/ffmpeg.yuyv";
    const auto ffmpeg = test::ChildProcess::Run(
        "/usr/bin/ffmpeg", {"-loglevel", "error", "-f", "v4l2", "-i", kLoopback, "-frames:v", "1", "-f", "rawvideo",
                            "-pix_fmt", "yuyv422", "-y", ffmpegOut});
    ASSERT_EQ(ffmpeg.code, 0) << ffmpeg.err;
    const std::string picture = test::ReadFile(ffmpegOut);
    ASSERT_EQ(picture.size(), static_cast<std::size_t>(kOutputWidth) * kOutputHeight * 2);
    ExpectSimulatedPattern([&](int x, int y) { return YuyvPixel(picture, kOutputWidth, x, y); }, kOutputWidth,
                           kOutputHeight);

    // An application holding the device counts as a use of the virtual camera.
    EXPECT_NE(VcamStatus().find("loopback readers: 0"), std::string::npos) << VcamStatus();
    test::ProgramProcess reader(
        {"/usr/bin/v4l2-ctl", "-d", kLoopback, "--stream-mmap", "--stream-count=100000", "--stream-to=/dev/null"});
    EXPECT_TRUE(test::WaitUntil([&] { return VcamStatus().find("loopback readers: 1") != std::string::npos; },
                                kFrameLimitMs))
        << VcamStatus();
}

TEST_F(HardwareChain, ChromiumListsVistreloAndDrawsItsPicture) {
    auto program = StartProgram("Desk Cam");
    ASSERT_TRUE(program->WaitFor("virtual camera: feeding /dev/video10", kStartLimitMs)) << program->Output();
    ASSERT_EQ(ReadLoopbackFrames(1).size(), static_cast<std::size_t>(kOutputWidth) * kOutputHeight * 2);

    const std::string page = m_dir.str() + "/page.html";
    std::ofstream(page) << R"(<!doctype html><canvas id="c"></canvas><script>
(async () => {
  try {
    const first = await navigator.mediaDevices.getUserMedia({video: true});
    first.getTracks().forEach(t => t.stop());
    const inputs = (await navigator.mediaDevices.enumerateDevices()).filter(d => d.kind === 'videoinput');
    console.log('RIG inputs ' + JSON.stringify(inputs.map(d => d.label)));
    const device = inputs.find(d => d.label.startsWith('Vistrelo'));
    if (!device) { console.log('RIG error no Vistrelo'); return; }
    const stream = await navigator.mediaDevices.getUserMedia({video: {deviceId: {exact: device.deviceId}}});
    const video = document.createElement('video');
    video.muted = true;
    video.srcObject = stream;
    await video.play();
    await new Promise(done => video.requestVideoFrameCallback(done));
    const canvas = document.getElementById('c');
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const g = canvas.getContext('2d');
    g.drawImage(video, 0, 0);
    const px = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data.slice(0, 3));
    console.log('RIG picture ' + JSON.stringify({w: canvas.width, h: canvas.height, topLeft: px(10, 10),
                bottomRight: px(canvas.width - 10, canvas.height - 40)}));
  } catch (e) { console.log('RIG error ' + e); }
})();
</script>)";
    mkdir((m_dir.str() + "/chromium").c_str(), 0700);
    test::ProgramProcess chromium({"/usr/bin/chromium", "--headless=new", "--no-sandbox",
                                   "--use-fake-ui-for-media-stream", "--enable-logging=stderr", "--disable-gpu",
                                   "--user-data-dir=" + m_dir.str() + "/chromium", "file://" + page});
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const std::string out = chromium.Output();
            return out.find("RIG picture") != std::string::npos || out.find("RIG error") != std::string::npos ||
                   chromium.Exited();
        },
        150000))
        << chromium.Output();
    const std::string out = chromium.Output();
    std::smatch inputs;
    ASSERT_TRUE(std::regex_search(out, inputs, std::regex(R"(RIG inputs (\[[^\]]*\]))"))) << out;
    EXPECT_NE(inputs[1].str().find("\"Vistrelo\""), std::string::npos) << inputs[1];
    std::smatch picture;
    ASSERT_TRUE(std::regex_search(
        out, picture,
        std::regex(R"(RIG picture \{\\?"w\\?":(\d+),\\?"h\\?":(\d+),\\?"topLeft\\?":\[(\d+),(\d+),(\d+)\],\\?"bottomRight\\?":\[(\d+),(\d+),(\d+)\])")))
        << out;
    EXPECT_EQ(std::stoi(picture[1]), kOutputWidth);
    EXPECT_EQ(std::stoi(picture[2]), kOutputHeight);
    const Rgb topLeft{std::stoi(picture[3]), std::stoi(picture[4]), std::stoi(picture[5])};
    const Rgb bottomRight{std::stoi(picture[6]), std::stoi(picture[7]), std::stoi(picture[8])};
    ExpectSimulatedPattern([&](int x, int) { return x < kOutputWidth / 2 ? topLeft : bottomRight; }, kOutputWidth,
                           kOutputHeight);
}

// The card name of vivid's capture node: the name the program lists it by.
std::string VividCard() {
    const auto info = test::ChildProcess::Run("/usr/bin/v4l2-ctl", {"-d", "/dev/video0", "-D"});
    std::smatch card;
    return std::regex_search(info.out, card, std::regex(R"(Card type\s*:\s*(.*))")) ? card[1].str() : "";
}

TEST_F(HardwareChain, VividThroughTheProgramReachesTheLoopbackAndItsUnplugIsADeviceLoss) {
    const std::string card = VividCard();
    ASSERT_FALSE(card.empty()) << "vivid is not loaded";
    auto program = StartProgram(card);
    ASSERT_TRUE(program->WaitFor("camera '" + card + "' loaded", kStartLimitMs))
        << "the program cannot load the V4L2 camera '" << card << "':\n"
        << program->Output();
    ASSERT_TRUE(program->WaitFor("virtual camera: feeding /dev/video10", kStartLimitMs)) << program->Output();

    const std::string frames = ReadLoopbackFrames(2);
    ASSERT_EQ(frames.size(), 2u * kOutputWidth * kOutputHeight * 2) << Format() << program->Output();
    const std::string last = frames.substr(static_cast<std::size_t>(kOutputWidth) * kOutputHeight * 2);
    // Below vivid's text lines: the bars in their order.
    const auto bars = BarsAlongRow(last, kOutputWidth, kOutputHeight * 3 / 4);
    const std::vector<std::string> middle = {"yellow", "cyan", "green", "magenta", "red", "blue"};
    EXPECT_NE(std::search(bars.begin(), bars.end(), middle.begin(), middle.end()), bars.end())
        << ::testing::PrintToString(bars);

    // vivid's "Disconnect" control unplugs it.
    const auto unplug = test::ChildProcess::Run("/usr/bin/v4l2-ctl", {"-d", "/dev/video0", "-c", "disconnect=1"});
    EXPECT_EQ(unplug.code, 0) << unplug.err;
    EXPECT_TRUE(program->WaitFor("vistrelo: video device lost", kFrameLimitMs)) << program->Output();
    // Readers of the loopback keep getting the last picture.
    EXPECT_EQ(ReadLoopbackFrames(2).size(), 2u * kOutputWidth * kOutputHeight * 2);
    EXPECT_FALSE(program->Exited()) << program->Output();
}

}  // namespace
