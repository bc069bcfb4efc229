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
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mount/SwivelrigServiceProcess.h"
#include "platform/vcam/VcamInstall.h"
#include "ptz/ZoomMethod.h"
#include "remote/LoopbackClient.h"
#include "remote/SessionTable.h"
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
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kOutputWidth) * kOutputHeight * 2;
// The program's web server inside the machine, as a browser elsewhere reaches it.
constexpr std::uint16_t kWebPort = 9090;  // the stored port is held at 9000 or above
constexpr const char* kWebPassword = "rig-secret";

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

// The simulated camera's picture has arrived (not the black one before it).
bool ShowsSimulatedPicture(const std::string& frame) { return YuyvPixel(frame, kOutputWidth, 10, 10).g > 170; }

// A frame as a PPM picture in the rig's results folder, which run-rig keeps
// when asked (VISTRELO_RIG_KEEP), so that a failure can be looked at.
void KeepFrame(const std::string& name, const std::string& frame) {
    const char* results = std::getenv("RIG_RESULTS");
    if (!results || frame.size() != kFrameBytes) return;
    std::ofstream out(std::string(results) + "/" + name + ".ppm", std::ios::binary);
    out << "P6\n" << kOutputWidth << " " << kOutputHeight << "\n255\n";
    for (int y = 0; y < kOutputHeight; ++y)
        for (int x = 0; x < kOutputWidth; ++x) {
            const Rgb p = YuyvPixel(frame, kOutputWidth, x, y);
            out << static_cast<char>(p.r) << static_cast<char>(p.g) << static_cast<char>(p.b);
        }
}

// The bar of vivid's default pattern that a pixel shows, or "".
std::string BarAt(const std::string& frame, int x, int y) {
    const std::array<std::pair<const char*, Rgb>, 8> bars = {{{"white", {191, 191, 191}},
                                                              {"yellow", {191, 191, 0}},
                                                              {"cyan", {0, 191, 191}},
                                                              {"green", {0, 191, 0}},
                                                              {"magenta", {191, 0, 191}},
                                                              {"red", {191, 0, 0}},
                                                              {"blue", {0, 0, 191}},
                                                              {"black", {0, 0, 0}}}};
    const Rgb p = YuyvPixel(frame, kOutputWidth, x, y);
    for (const auto& [name, c] : bars)
        if (std::abs(p.r - c.r) < 45 && std::abs(p.g - c.g) < 45 && std::abs(p.b - c.b) < 45) return name;
    return "";
}

// The colour bars along one row, in order, whatever the crop and the scale
// did to their widths.
std::vector<std::string> BarsAlongRow(const std::string& frame, int y) {
    std::vector<std::string> seen;
    for (int x = 0; x < kOutputWidth; ++x) {
        const std::string bar = BarAt(frame, x, y);
        if (!bar.empty() && (seen.empty() || seen.back() != bar)) seen.push_back(bar);
    }
    return seen;
}

// How many pixels of one row show the named bar.
int BarWidth(const std::string& frame, int y, const std::string& name) {
    int width = 0;
    for (int x = 0; x < kOutputWidth; ++x) width += BarAt(frame, x, y) == name;
    return width;
}

// Below vivid's text lines.
constexpr int kBarRow = kOutputHeight * 3 / 4;

bool ShowsMiddleBars(const std::string& frame) {
    const auto bars = BarsAlongRow(frame, kBarRow);
    const std::vector<std::string> middle = {"cyan", "green", "magenta", "red"};
    return std::search(bars.begin(), bars.end(), middle.begin(), middle.end()) != bars.end();
}

std::string HttpGet(const std::string& pathAndQuery) {
    test::LoopbackClient client(kWebPort);
    if (!client.connected()) return {};
    return client.Exchange("GET /" + pathAndQuery + " HTTP/1.1\r\nHost: rig\r\n\r\n");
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
        ASSERT_EQ(test::ChildProcess::Run("/usr/sbin/modprobe", {"-r", "v4l2loopback"}).code, 0);
        LoadModule("v4l2loopback", "RIG_LOOPBACK_OPTIONS");
        ASSERT_TRUE(test::WaitUntil([] { return access(kLoopback, R_OK | W_OK) == 0; }, kStartLimitMs));
    }
    // Loads a module with the options the rig put into the environment.
    static void LoadModule(const std::string& module, const char* optionsVariable) {
        const char* options = std::getenv(optionsVariable);
        ASSERT_NE(options, nullptr) << "not inside the rig";
        std::vector<std::string> load = {module};
        std::istringstream words(options);
        for (std::string word; words >> word;) load.push_back(word);
        ASSERT_EQ(test::ChildProcess::Run("/usr/sbin/modprobe", load).code, 0);
    }
    std::unique_ptr<test::ProgramProcess> StartProgram(const std::string& camera) {
        return std::make_unique<test::ProgramProcess>(
            std::vector<std::string>{VISTRELO_PATH, "--headless", "--camera", camera},
            std::vector<std::string>{"VISTRELO_SIMULATION=" + m_dir.str() + "/simulation.json"});
    }
    // Whole frames read back with v4l2-ctl, retried until the device streams
    // and the last frame is the wanted one: until the camera's first picture
    // arrives the program keeps readers going with a black one.
    std::string ReadLoopbackFrames(int count, const std::function<bool(const std::string&)>& wanted = {}) {
        const std::string file = m_dir.str() + "/frames.yuyv";
        std::string frames;
        test::WaitUntil(
            [&] {
                unlink(file.c_str());
                test::ChildProcess::Run("/usr/bin/v4l2-ctl",
                                        {"-d", kLoopback, "--stream-mmap", "--stream-count=" + std::to_string(count),
                                         "--stream-to=" + file});
                frames = test::ReadFile(file);
                return frames.size() == kFrameBytes * count && (!wanted || wanted(LastFrame(frames)));
            },
            kFrameLimitMs);
        return frames;
    }
    static std::string LastFrame(const std::string& frames) {
        return frames.size() < kFrameBytes ? std::string() : frames.substr(frames.size() - kFrameBytes);
    }
    // The web server on, every remote function allowed, and the digital zoom
    // chosen (the rig's mount could zoom too), for the next start.
    static void EnableWebServer() {
        regprobe::OpenKey zoom("Software\\Quorvanta\\Vistrelo\\Zoom");
        regprobe::Write(zoom.get(), "zoom_method", platform::REG_DWORD, regprobe::Le32(ZOOM_DIGITAL));
        regprobe::OpenKey remote("Software\\Quorvanta\\Vistrelo\\Remote");
        regprobe::Write(remote.get(), "server", platform::REG_DWORD, regprobe::Le32(1));
        regprobe::Write(remote.get(), "port", platform::REG_DWORD, regprobe::Le32(kWebPort));
        for (const char* permission : {"pan_tilt", "zoom", "focus", "rec", "snap"})
            regprobe::Write(remote.get(), permission, platform::REG_DWORD, regprobe::Le32(1));
        std::vector<std::uint8_t> password = regprobe::Bytes(kWebPassword);
        password.push_back(0);
        regprobe::Write(remote.get(), "password", platform::REG_SZ, password);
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

    const std::string frames = ReadLoopbackFrames(3, ShowsSimulatedPicture);
    ASSERT_EQ(frames.size(), 3 * kFrameBytes) << Format() << program->Output();
    const std::string last = LastFrame(frames);
    ExpectSimulatedPattern([&](int x, int y) { return YuyvPixel(last, kOutputWidth, x, y); }, kOutputWidth,
                           kOutputHeight);

    // Readers that count dropped frames take the buffers' sequence numbers:
    // they must rise, or v4l2-ctl reads 0.00 fps.
    const auto verbose = test::ChildProcess::Run(
        "/usr/bin/v4l2-ctl", {"-d", kLoopback, "--verbose", "--stream-mmap", "--stream-count=6", "--stream-to=/dev/null"});
    ASSERT_EQ(verbose.code, 0) << verbose.err;
    std::vector<long> sequences;
    const std::string report = verbose.out + verbose.err;
    const std::regex seq(R"(seq:\s*(\d+))");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), seq); it != std::sregex_iterator(); ++it)
        sequences.push_back(std::stol((*it)[1].str()));
    RecordProperty("loopback_sequences", ::testing::PrintToString(sequences));
    ASSERT_GE(sequences.size(), 6u) << report;
    EXPECT_TRUE(std::is_sorted(sequences.begin(), sequences.end(), std::less_equal<long>()))
        << report << test::ChildProcess::Run("/usr/bin/v4l2-ctl", {"-d", kLoopback, "-D"}).out << program->Output();

    // ffmpeg, as OBS and video-call programs open it.
    const std::string ffmpegOut = m_dir.str() + "/ffmpeg.yuyv";
    const auto ffmpeg = test::ChildProcess::Run(
        "/usr/bin/ffmpeg", {"-loglevel", "error", "-f", "v4l2", "-i", kLoopback, "-frames:v", "1", "-f", "rawvideo",
                            "-pix_fmt", "yuyv422", "-y", ffmpegOut});
    ASSERT_EQ(ffmpeg.code, 0) << ffmpeg.err;
    const std::string picture = test::ReadFile(ffmpegOut);
    ASSERT_EQ(picture.size(), kFrameBytes);
    ExpectSimulatedPattern([&](int x, int y) { return YuyvPixel(picture, kOutputWidth, x, y); }, kOutputWidth,
                           kOutputHeight);

    // An application holding the device counts as a use of the virtual camera.
    // (ffmpeg's open of the device may still be counted for a moment after it ended.)
    EXPECT_TRUE(test::WaitUntil([&] { return VcamStatus().find("loopback readers: 0") != std::string::npos; },
                                kFrameLimitMs))
        << VcamStatus();
    test::ProgramProcess reader(
        {"/usr/bin/v4l2-ctl", "-d", kLoopback, "--stream-mmap", "--stream-count=100000", "--stream-to=/dev/null"});
    EXPECT_TRUE(test::WaitUntil([&] { return VcamStatus().find("loopback readers: 1") != std::string::npos; },
                                kFrameLimitMs))
        << VcamStatus();
}

TEST_F(HardwareChain, ChromiumListsVistreloAndDrawsItsPicture) {
    auto program = StartProgram("Desk Cam");
    ASSERT_TRUE(program->WaitFor("virtual camera: feeding /dev/video10", kStartLimitMs)) << program->Output();
    ASSERT_EQ(ReadLoopbackFrames(1, ShowsSimulatedPicture).size(), kFrameBytes);

    // Without vivid the loopback is the only camera, so the browser's first
    // request opens it: under the emulator each device it opens and lists
    // the formats of costs a minute.
    ASSERT_EQ(test::ChildProcess::Run("/usr/sbin/modprobe", {"-r", "vivid"}).code, 0);
    struct Reload {
        ~Reload() { LoadModule("vivid", "RIG_VIVID_OPTIONS"); }
    } reloadVivid;

    const std::string page = m_dir.str() + "/page.html";
    std::ofstream(page) << R"(<!doctype html><canvas id="c"></canvas><script>
(async () => {
  const t0 = performance.now();
  const mark = (what) => console.log('RIG mark ' + what + ' ' + Math.round(performance.now() - t0) + ' ms');
  try {
    const stream = await navigator.mediaDevices.getUserMedia({video: true});
    mark('camera opened');
    const inputs = (await navigator.mediaDevices.enumerateDevices()).filter(d => d.kind === 'videoinput');
    console.log('RIG inputs ' + JSON.stringify(inputs.map(d => d.label)));
    if (!stream.getVideoTracks()[0].label.startsWith('Vistrelo')) { console.log('RIG error opened another camera'); return; }
    const video = document.createElement('video');
    video.muted = true;
    video.srcObject = stream;
    await video.play();
    await new Promise(done => video.requestVideoFrameCallback(done));
    mark('first frame');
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
    // Everything a page needs no more of is off, and the browser runs as one
    // process: under the emulator each helper process it starts costs many
    // seconds.
    test::ProgramProcess chromium({"/usr/bin/chromium", "--headless=new", "--no-sandbox",
                                   "--use-fake-ui-for-media-stream", "--enable-logging=stderr", "--disable-gpu",
                                   "--disable-software-rasterizer", "--single-process",
                                   "--disable-extensions", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync", "--no-first-run",
                                   "--disable-default-apps", "--mute-audio", "--disable-dev-shm-usage",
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
    // How long the browser took for each step, for whoever tunes the rig.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("RIG mark") != std::string::npos) std::cout << line << "\n";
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

TEST_F(HardwareChain, VividThroughTheProgramIsZoomedFromTheWebAndComesBackAfterItsUnplug) {
    const std::string card = VividCard();
    ASSERT_FALSE(card.empty()) << "vivid is not loaded";
    // Without vivid's text over the picture, so that the bars show in every part of it.
    const auto plain = test::ChildProcess::Run("/usr/bin/v4l2-ctl", {"-d", "/dev/video0", "-c", "osd_text_mode=2"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    EnableWebServer();
    auto program = StartProgram(card);
    ASSERT_TRUE(program->WaitFor("camera '" + card + "' loaded", kStartLimitMs))
        << "the program cannot load the V4L2 camera '" << card << "':\n"
        << program->Output();
    ASSERT_TRUE(program->WaitFor("virtual camera: feeding /dev/video10", kStartLimitMs)) << program->Output();

    // The whole picture: vivid's bars in their order.
    const std::string whole = LastFrame(ReadLoopbackFrames(2, ShowsMiddleBars));
    ASSERT_TRUE(ShowsMiddleBars(whole)) << ::testing::PrintToString(BarsAlongRow(whole, kBarRow)) << Format()
                                        << program->Output();

    // Zoom 2.0 from a browser's session: the middle half of the picture fills
    // the output, so each bar is twice as wide and the outer ones are gone.
    std::string login;
    test::WaitUntil(
        [&] {
            login = HttpGet("login?user=&password=" + remote::Md5Hex(kWebPassword));
            return !login.empty();
        },
        kStartLimitMs);
    const std::size_t at = login.find("sessid=");
    ASSERT_NE(at, std::string::npos) << "login reply: '" << login << "'\n"
                                     << test::ChildProcess::Run("/usr/sbin/ip", {"addr"}).out << program->Output();
    const std::string session = login.substr(at + 7, 16);
    const std::string reply = HttpGet("control?sessid=" + session + "&zoom_absolute=20");
    EXPECT_NE(reply.find("zoom=digital:200"), std::string::npos) << reply;
    const int wholeGreen = BarWidth(whole, kBarRow, "green");
    const auto zoomed = [&](const std::string& frame) {
        return BarWidth(frame, kBarRow, "green") > wholeGreen * 3 / 2;
    };
    const std::string near = LastFrame(ReadLoopbackFrames(1, zoomed));
    KeepFrame("vivid-whole", whole);
    KeepFrame("vivid-zoomed", near);
    const double ratio = static_cast<double>(BarWidth(near, kBarRow, "green")) / std::max(wholeGreen, 1);
    EXPECT_NEAR(ratio, 2.0, 0.2) << "green bar " << wholeGreen << " px before the zoom";
    const auto bars = BarsAlongRow(near, kBarRow);
    EXPECT_EQ(std::count(bars.begin(), bars.end(), "white") + std::count(bars.begin(), bars.end(), "black"), 0)
        << ::testing::PrintToString(bars);
    EXPECT_TRUE(ShowsMiddleBars(near)) << ::testing::PrintToString(bars);

    // vivid's "Disconnect" control unplugs it.
    const auto unplug = test::ChildProcess::Run("/usr/bin/v4l2-ctl", {"-d", "/dev/video0", "-c", "disconnect=1"});
    EXPECT_EQ(unplug.code, 0) << unplug.err;
    ASSERT_TRUE(program->WaitFor("vistrelo: video device lost", kFrameLimitMs)) << program->Output();
    // The program lets go of the device at once, so the driver can be unloaded.
    EXPECT_TRUE(test::WaitUntil(
        [] { return test::ChildProcess::Run("/usr/sbin/modprobe", {"-r", "vivid"}).code == 0; }, kFrameLimitMs))
        << test::ChildProcess::Run("/usr/sbin/lsmod", {}).out << program->Output();
    // Readers of the loopback keep getting frames: the camera lost picture, not vivid's bars frozen.
    const std::string lost = LastFrame(ReadLoopbackFrames(2));
    ASSERT_EQ(lost.size(), kFrameBytes);
    KeepFrame("vivid-lost", lost);
    EXPECT_FALSE(ShowsMiddleBars(lost)) << ::testing::PrintToString(BarsAlongRow(lost, kBarRow));

    // Plugged in again: the program loads it by itself, zoomed as before, and
    // the loopback's readers see the live pattern within a few seconds.
    const auto plugged = std::chrono::steady_clock::now();
    LoadModule("vivid", "RIG_VIVID_OPTIONS");
    ASSERT_TRUE(program->WaitFor("The camera " + card + " is back and loaded again.", kStartLimitMs))
        << program->Output();
    test::ChildProcess::Run("/usr/bin/v4l2-ctl", {"-d", "/dev/video0", "-c", "osd_text_mode=2"});
    const std::string back = LastFrame(ReadLoopbackFrames(1, zoomed));
    // How long the readers waited, for the results (the limit above is the emulator's, not a promise).
    RecordProperty("replug_to_live_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                             std::chrono::steady_clock::now() - plugged)
                                                             .count()));
    KeepFrame("vivid-back", back);
    EXPECT_TRUE(zoomed(back) && ShowsMiddleBars(back)) << ::testing::PrintToString(BarsAlongRow(back, kBarRow))
                                                       << program->Output();
    EXPECT_FALSE(program->Exited()) << program->Output();
}

}  // namespace
