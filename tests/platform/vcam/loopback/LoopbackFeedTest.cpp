// The feed against a fake kernel: which devices it takes and how it sets
// them up, frames that keep flowing through mapped buffers or write(), YUY2
// pictures taken as they are, a device that goes away and comes back, and the
// reader counts it reports for the in-use query.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/CFakeV4l2System.h"
#include "platform/testing/ManualClock.h"
#include "platform/vcam/loopback/LoopbackFeed.h"
#include "support/TempDir.h"

using namespace platform::vcam;
using namespace platform::testing;

namespace {

constexpr int kLimitMs = 10000;
constexpr const char* kVideo10 = "/dev/video10";
// Debian 12's module, the fake's default, and one that passes on the numbers of queued frames.
constexpr std::uint32_t kModule0127 = (0u << 16) | (12u << 8) | 7u;
constexpr std::uint32_t kModule0132 = (0u << 16) | (13u << 8) | 2u;

// A system with a camera beside the loopback devices, which the feed must leave alone.
std::shared_ptr<CFakeV4l2System> WithIntegratedCamera() {
    auto system = std::make_shared<CFakeV4l2System>();
    FakeV4l2Device camera;
    camera.node = "/dev/video0";
    camera.card = "Integrated Camera";
    system->Add(camera);
    return system;
}

// Three bytes a pixel with the same level, so neither channel order nor row order affects the
// result and one Y of the converted frame is enough to check it.
std::vector<std::uint8_t> Grey(int width, int height, std::uint8_t level) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, level);
}

// A YUY2 picture of varied bytes (Y0 U Y1 V; U and V differ between rows).
std::vector<std::uint8_t> Yuy2Pattern(int width, int height, int seed) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(16 + (i * 7 + seed) % 220);
    return bytes;
}

class LoopbackFeedTest : public ::testing::Test {
protected:
    // The feed's repeats, scans and reader counts come when the test moves
    // the clock; it outlives every feed of the test.
    ManualClock m_clock;

    std::unique_ptr<LoopbackFeed> Start(int width = 320, int height = 240, std::int64_t interval = 333333,
                                        platform::FramePixels pixels = platform::FramePixels::Bgr24BottomUp) {
        LoopbackFeedOptions options;
        options.pixels = pixels;
        options.width = width;
        options.height = height;
        options.frameInterval = interval;
        options.devices = [this](const std::vector<LoopbackDeviceUse>& devices) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_reports.push_back(devices);
        };
        options.notice = [this](const std::string& text) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_notices.push_back(text);
        };
        return std::make_unique<LoopbackFeed>(m_system, std::move(options));
    }
    std::vector<std::string> Notices() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_notices;
    }
    bool NoticeSeen(const std::string& part) {
        return test::WaitUntil(
            [&] {
                for (const auto& n : Notices())
                    if (n.find(part) != std::string::npos) return true;
                return false;
            },
            kLimitMs);
    }
    // Moves the clock on a repeat at a time until the device has `count` frames.
    bool RepeatedUntil(std::size_t count) {
        return m_clock.StepUntil(std::chrono::milliseconds(kRepeatIntervalMs),
                                 [&] { return m_system->FrameCount(kVideo10); }, count);
    }
    // What the feed reported of its devices, oldest first.
    std::vector<std::vector<LoopbackDeviceUse>> Reports() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reports;
    }
    std::vector<LoopbackDeviceUse> LastReport() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reports.empty() ? std::vector<LoopbackDeviceUse>{} : m_reports.back();
    }
    bool Fed(LoopbackFeed& feed, const std::string& path) {
        return test::WaitUntil(
            [&] {
                const auto devices = feed.Devices();
                return std::find(devices.begin(), devices.end(), path) != devices.end();
            },
            kLimitMs);
    }

    std::shared_ptr<CFakeV4l2System> m_system = WithIntegratedCamera();
    std::mutex m_lock;
    std::vector<std::string> m_notices;
    std::vector<std::vector<LoopbackDeviceUse>> m_reports;
};

TEST(LoopbackLabel, TheVideoNumberOfADevicePath) {
    const std::pair<const char*, int> cases[] = {
        {"/dev/video0", 0},   {"/dev/video10", 10}, {"/dev/video", -1},  {"/dev/video1x", -1},
        {"/dev/video-1", -1}, {"/dev/vbi0", -1},    {"video10", -1},     {"/dev/video99999999999", -1},
    };
    for (const auto& [path, number] : cases) EXPECT_EQ(VideoNumberOf(path), number) << path;
}

TEST(LoopbackLabel, VistreloAndNumberedVistrelosOnly) {
    // A label fits when it is the exact name, or the name, one space and digits up to the end, as
    // in "Vistrelo 12". A space without a number, a number without the space, a letter after the
    // digits, other text in front or a different case rules it out.
    const std::pair<const char*, bool> cases[] = {
        {"Vistrelo", true},     {"Vistrelo 2", true},   {"Vistrelo 12", true}, {"vistrelo", false},
        {"Vistrelo ", false},   {"Vistrelo2", false},   {"Vistrelo x", false}, {"Dummy video device (0x0000)", false},
        {"My Vistrelo", false}, {"Vistrelo 2b", false},
    };
    for (const auto& [name, fed] : cases) EXPECT_EQ(IsLoopbackLabel(name), fed) << name;
}

TEST_F(LoopbackFeedTest, FeedsTheLabelledDeviceInYuyvAtTheOutputSizeWithTheCameraRate) {
    m_system->Add(kVideo10, "Vistrelo");
    m_system->Add("/dev/video11", "OBS Virtual Camera");
    auto feed = Start(321, 240, 400000);  // an odd width; 25 frames a second
    ASSERT_TRUE(Fed(*feed, kVideo10));
    const auto picture = Grey(321, 240, 128);
    ASSERT_TRUE(feed->Deliver(picture.data(), 321, 240));
    ASSERT_TRUE(test::WaitUntil([&] { return m_system->FrameCount(kVideo10) >= 1; }, kLimitMs));

    const FakeLoopbackDevice device = m_system->Device(kVideo10);
    EXPECT_EQ(device.format.pixelformat, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(device.format.width, 320u);
    EXPECT_EQ(device.format.height, 240u);
    EXPECT_EQ(device.format.bytesperline, 640u);
    EXPECT_EQ(device.format.sizeimage, 320u * 240 * 2);
    EXPECT_EQ(device.format.field, static_cast<std::uint32_t>(V4L2_FIELD_NONE));
    EXPECT_EQ(device.timePerFrame.numerator, 1u);
    EXPECT_EQ(device.timePerFrame.denominator, 25u);
    ASSERT_EQ(device.frames.at(0).size(), 320u * 240 * 2);
    EXPECT_NEAR(device.frames[0][0], 126, 2);  // grey's Y
    EXPECT_EQ(m_system->Device("/dev/video11").opens, 0);
    EXPECT_TRUE(NoticeSeen("feeding /dev/video10 (Vistrelo) with YUYV 320x240, by write()"));

    // A picture of another size is not this feed's.
    const auto other = Grey(640, 480, 0);
    EXPECT_FALSE(feed->Deliver(other.data(), 640, 480));
    feed.reset();
    EXPECT_EQ(m_system->OpenDescriptors(), 0u);
}

TEST_F(LoopbackFeedTest, DevicesItCannotFeedAreToldOnceAndLeftAlone) {
    struct Case {
        const char* why;
        void (*setup)(FakeLoopbackDevice&);
        const char* notice;
    };
    const Case cases[] = {
        {"card differs", [](FakeLoopbackDevice& d) { d.card = "Dummy"; }, "its card is \"Dummy\""},
        {"format busy",
         [](FakeLoopbackDevice& d) { d.refusedFormats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_YUV420}; },
         "the format was refused: Device or resource busy"},
        {"size held", [](FakeLoopbackDevice& d) { d.clampSize = true; }, "the device holds another format (640x480)"},
        // 0.12.7 with exclusive_caps=1 after a writer came and went.
        {"writer gone",
         [](FakeLoopbackDevice& d) {
             d.caps = V4L2_CAP_STREAMING;
             d.refusedFormats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_YUV420};
         },
         "reload the v4l2loopback module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        m_system = WithIntegratedCamera();
        m_notices.clear();
        c.setup(m_system->Add(kVideo10, "Vistrelo"));
        auto feed = Start();
        ASSERT_TRUE(NoticeSeen(c.notice));
        const auto picture = Grey(320, 240, 10);
        feed->Deliver(picture.data(), 320, 240);
        // Later scans find the same refusal and say nothing more.
        m_clock.AdvanceMs(kRescanIntervalMs);
        ASSERT_TRUE(test::WaitUntil([&] { return m_system->Device(kVideo10).opens >= 2; }, kLimitMs));
        EXPECT_EQ(Notices().size(), 1u);
        EXPECT_TRUE(feed->Devices().empty());
        EXPECT_EQ(m_system->FrameCount(kVideo10), 0u);
        feed.reset();
        EXPECT_EQ(m_system->OpenDescriptors(), 0u);
    }
}

TEST_F(LoopbackFeedTest, ADeviceThatStoppedReportingOutputAfterAnEarlierWriterIsStillFed) {
    // 0.12.7 with exclusive_caps=1 after a writer came and went, where it still takes the format.
    m_system->Add(kVideo10, "Vistrelo").caps = V4L2_CAP_STREAMING;
    auto feed = Start();
    ASSERT_TRUE(Fed(*feed, kVideo10));
    const auto picture = Grey(320, 240, 90);
    feed->Deliver(picture.data(), 320, 240);
    EXPECT_TRUE(test::WaitUntil([&] { return m_system->FrameCount(kVideo10) >= 1; }, kLimitMs));
}

TEST_F(LoopbackFeedTest, AYuyvRefusalFallsBackToI420) {
    m_system->Add(kVideo10, "Vistrelo").refusedFormats = {V4L2_PIX_FMT_YUYV};
    auto feed = Start(320, 241, 0);
    ASSERT_TRUE(Fed(*feed, kVideo10));
    const FakeLoopbackDevice device = m_system->Device(kVideo10);
    EXPECT_EQ(device.format.pixelformat, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUV420));
    EXPECT_EQ(device.format.height, 240u);
    EXPECT_EQ(device.format.sizeimage, 320u * 240 * 3 / 2);
    // Without a known rate the device announces 30 frames a second.
    EXPECT_EQ(device.timePerFrame.numerator, 1u);
    EXPECT_EQ(device.timePerFrame.denominator, 30u);
}

TEST_F(LoopbackFeedTest, TheFrameRateIsAnnouncedAsTheFractionApplicationsExpect) {
    struct Case {
        std::int64_t interval;
        std::uint32_t numerator, denominator;
    };
    const Case cases[] = {{333333, 1, 30}, {333667, 1001, 30000}, {166667, 1, 60}, {400000, 1, 25},
                          {2000000, 1, 5}, {1234567, 1234567, 10000000}};
    for (const Case& c : cases) {
        m_system = WithIntegratedCamera();
        m_system->Add(kVideo10, "Vistrelo");
        auto feed = Start(320, 240, c.interval);
        ASSERT_TRUE(Fed(*feed, kVideo10));
        const FakeLoopbackDevice device = m_system->Device(kVideo10);
        EXPECT_EQ(device.timePerFrame.numerator, c.numerator) << c.interval;
        EXPECT_EQ(device.timePerFrame.denominator, c.denominator) << c.interval;
    }
}

TEST_F(LoopbackFeedTest, ThePictureKeepsFlowingWhileTheCameraPauses) {
    m_system->Add(kVideo10, "Vistrelo");
    auto feed = Start();
    ASSERT_TRUE(Fed(*feed, kVideo10));
    const auto picture = Grey(320, 240, 200);
    ASSERT_TRUE(feed->Deliver(picture.data(), 320, 240));
    ASSERT_TRUE(RepeatedUntil(3));
    const FakeLoopbackDevice device = m_system->Device(kVideo10);
    for (const auto& frame : device.frames) EXPECT_EQ(frame, device.frames[0]);
}

TEST_F(LoopbackFeedTest, ADeviceThatGoesAwayIsALoggedLossAndIsFedAgainWhenItReturns) {
    m_system->Add(kVideo10, "Vistrelo");
    auto feed = Start();
    ASSERT_TRUE(Fed(*feed, kVideo10));
    const auto first = Grey(320, 240, 50);
    feed->Deliver(first.data(), 320, 240);
    ASSERT_TRUE(test::WaitUntil([&] { return m_system->FrameCount(kVideo10) >= 1; }, kLimitMs));

    m_system->Remove(kVideo10);  // the module was unloaded
    m_clock.AdvanceMs(kRepeatIntervalMs);  // the repeat finds it gone
    ASSERT_TRUE(NoticeSeen("lost /dev/video10 (Vistrelo): No such device"));
    EXPECT_TRUE(feed->Devices().empty());
    const auto second = Grey(320, 240, 60);
    EXPECT_TRUE(feed->Deliver(second.data(), 320, 240));  // the ring goes on

    m_system->Add(kVideo10, "Vistrelo");  // loaded again
    m_clock.AdvanceMs(kRescanIntervalMs);
    ASSERT_TRUE(Fed(*feed, kVideo10));
    // The newcomer gets the current picture without waiting for the camera.
    ASSERT_TRUE(test::WaitUntil([&] { return m_system->FrameCount(kVideo10) >= 1; }, kLimitMs));
    EXPECT_NEAR(m_system->Device(kVideo10).frames[0][0], 16 + 219 * 60 / 255, 2);
    // Fed again, every picture goes out as it comes (while nobody was fed
    // only one now and then was kept).
    const auto third = Grey(320, 240, 70);
    EXPECT_TRUE(feed->Deliver(third.data(), 320, 240));
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            const auto frames = m_system->Device(kVideo10).frames;
            return !frames.empty() && std::abs(frames.back()[0] - (16 + 219 * 70 / 255)) <= 2;
        },
        kLimitMs));
    feed.reset();
    EXPECT_EQ(m_system->OpenDescriptors(), 0u);
}

TEST_F(LoopbackFeedTest, ReadersComeFromTheUsageEventWhereTheModuleSendsIt) {
    FakeLoopbackDevice& device = m_system->Add(kVideo10, "Vistrelo");
    device.version = kModule0132;
    device.otherOpeners = 5;  // ignored: the event is the better answer
    auto feed = Start();
    ASSERT_TRUE(Fed(*feed, kVideo10));
    EXPECT_TRUE(m_system->Device(kVideo10).subscribed);
    m_system->Change(kVideo10, [](FakeLoopbackDevice& d) { d.usageEvents = {1, 2}; });
    m_clock.AdvanceMs(kOpenerScanIntervalMs);
    ASSERT_TRUE(test::WaitUntil([&] { return feed->Readers() == 2; }, kLimitMs));
    m_system->Change(kVideo10, [](FakeLoopbackDevice& d) { d.usageEvents = {0}; });
    m_clock.AdvanceMs(kOpenerScanIntervalMs);
    ASSERT_TRUE(test::WaitUntil([&] { return feed->Readers() == 0; }, kLimitMs));
    const auto reports = Reports();
    using Uses = std::vector<LoopbackDeviceUse>;
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (Uses{{kVideo10, 0}}));
    EXPECT_NE(std::find(reports.begin(), reports.end(), Uses{{kVideo10, 2}}), reports.end());
}

TEST_F(LoopbackFeedTest, OlderModulesCountTheProcessesThatHoldTheDevicesOpen) {
    m_system->Add(kVideo10, "Vistrelo");
    m_system->Add("/dev/video11", "Vistrelo 2");
    auto feed = Start();
    ASSERT_TRUE(Fed(*feed, kVideo10));
    ASSERT_TRUE(Fed(*feed, "/dev/video11"));
    EXPECT_FALSE(m_system->Device(kVideo10).subscribed);
    m_system->Change(kVideo10, [](FakeLoopbackDevice& d) { d.otherOpeners = 1; });
    m_system->Change("/dev/video11", [](FakeLoopbackDevice& d) { d.otherOpeners = 2; });
    m_clock.AdvanceMs(kOpenerScanIntervalMs);
    ASSERT_TRUE(test::WaitUntil([&] { return feed->Readers() == 3; }, kLimitMs));
    // Each device with its own readers, as the status shows them.
    using Uses = std::vector<LoopbackDeviceUse>;
    EXPECT_TRUE(test::WaitUntil([&] { return LastReport() == Uses{{kVideo10, 1}, {"/dev/video11", 2}}; }, kLimitMs));
    // A device that goes away (found at the next write) leaves the list.
    m_system->Remove("/dev/video11");
    const auto picture = Grey(320, 240, 50);
    feed->Deliver(picture.data(), 320, 240);
    EXPECT_TRUE(test::WaitUntil([&] { return LastReport() == Uses{{kVideo10, 1}}; }, kLimitMs));
    feed.reset();
    // Stopping says that nobody reads through the feed any more.
    ASSERT_FALSE(Reports().empty());
    EXPECT_TRUE(LastReport().empty());
}

TEST_F(LoopbackFeedTest, Yuy2PicturesReachAYuyvDeviceByteForByteAndAnI420DeviceConvertedOnce) {
    struct Case {
        const char* why;
        bool refuseYuyv;
    };
    for (const Case& c : {Case{"YUYV", false}, Case{"I420", true}}) {
        SCOPED_TRACE(c.why);
        m_system = WithIntegratedCamera();
        FakeLoopbackDevice& added = m_system->Add(kVideo10, "Vistrelo");
        if (c.refuseYuyv) added.refusedFormats = {V4L2_PIX_FMT_YUYV};
        const int w = 320, h = 240;
        auto feed = Start(w, h, 333333, platform::FramePixels::Yuy2TopDown);
        ASSERT_TRUE(Fed(*feed, kVideo10));
        const auto first = Yuy2Pattern(w, h, 1), second = Yuy2Pattern(w, h, 2);
        ASSERT_TRUE(feed->Deliver(first.data(), w, h));
        ASSERT_TRUE(test::WaitUntil([&] { return m_system->FrameCount(kVideo10) >= 1; }, kLimitMs));
        ASSERT_TRUE(feed->Deliver(second.data(), w, h));
        ASSERT_TRUE(test::WaitUntil(
            [&] {
                const auto frames = m_system->Device(kVideo10).frames;
                return !frames.empty() && frames.back()[0] == second[0];
            },
            kLimitMs));
        const FakeLoopbackDevice device = m_system->Device(kVideo10);
        const std::vector<std::uint8_t>& frame = device.frames.back();
        if (!c.refuseYuyv) {
            EXPECT_EQ(frame, second);
            continue;
        }
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(w) * h * 3 / 2);
        for (std::size_t pixel = 0; pixel < static_cast<std::size_t>(w) * h; ++pixel)
            ASSERT_EQ(frame[pixel], second[pixel * 2]) << "Y of pixel " << pixel;
        // U of the first pixel pair: its rows 0 and 1, averaged.
        EXPECT_EQ(frame[static_cast<std::size_t>(w) * h], (second[1] + second[w * 2 + 1] + 1) / 2);
    }
    // A YUY2 picture of an odd width has no layout: nothing is taken.
    auto odd = Start(321, 240, 333333, platform::FramePixels::Yuy2TopDown);
    const auto picture = Yuy2Pattern(322, 240, 0);
    EXPECT_FALSE(odd->Deliver(picture.data(), 321, 240));
}

// Microseconds of CLOCK_MONOTONIC, as a V4L2 buffer's time stamp counts them.
std::int64_t Microseconds(const timeval& stamp) { return std::int64_t{stamp.tv_sec} * 1'000'000 + stamp.tv_usec; }
std::int64_t Microseconds(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

TEST_F(LoopbackFeedTest, MappedBuffersAreFilledInTurnQueuedWholeAndTheLastFrameIsQueuedAgain) {
    FakeLoopbackDevice& added = m_system->Add(kVideo10, "Vistrelo");
    added.version = kModule0132;
    added.maxBuffers = 3;
    auto feed = Start();
    ASSERT_TRUE(NoticeSeen("with YUYV 320x240, memory-mapped"));
    EXPECT_TRUE(m_system->Device(kVideo10).streaming);
    const auto picture = Grey(320, 240, 200);
    const auto beforeDelivery = std::chrono::steady_clock::now();
    ASSERT_TRUE(feed->Deliver(picture.data(), 320, 240));
    const auto afterDelivery = std::chrono::steady_clock::now();
    // One picture, then the repeats while the camera pauses.
    ASSERT_TRUE(RepeatedUntil(4));
    const FakeLoopbackDevice device = m_system->Device(kVideo10);
    EXPECT_EQ(device.framesQueued, device.frames.size());
    for (std::size_t i = 0; i < device.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(device.frames[i], device.frames[0]);
        EXPECT_EQ(device.queuedIndices[i], i % 3) << "the buffer queued longest ago is filled next";
        const v4l2_buffer& queued = device.queuedBuffers[i];
        EXPECT_EQ(queued.bytesused, 320u * 240 * 2);
        EXPECT_EQ(queued.field, static_cast<std::uint32_t>(V4L2_FIELD_NONE));
        EXPECT_EQ(queued.sequence, i) << "readers that count drops need rising numbers";
        if (i > 0) {
            EXPECT_GE(Microseconds(queued.timestamp), Microseconds(device.queuedBuffers[i - 1].timestamp));
        }
    }
    // The picture's first frame carries the moment it was handed over, not a later one.
    EXPECT_GE(Microseconds(device.queuedBuffers[0].timestamp), Microseconds(beforeDelivery));
    EXPECT_LE(Microseconds(device.queuedBuffers[0].timestamp), Microseconds(afterDelivery));
    ASSERT_EQ(device.frames[0].size(), 320u * 240 * 2);
    EXPECT_NEAR(device.frames[0][0], 16 + 219 * 200 / 255, 2);
    feed.reset();
    EXPECT_EQ(m_system->Mappings(), 0u);
    EXPECT_FALSE(m_system->Device(kVideo10).streaming);
    EXPECT_EQ(m_system->OpenDescriptors(), 0u);
}

// Readers that count drops (v4l2-ctl --verbose, browsers) see the numbers
// the module hands out: 0.12.7 hands out 0 for queued buffers, so it is fed
// by write(), which it numbers itself.
TEST_F(LoopbackFeedTest, ReadersSeeRisingSequenceNumbersOnEveryModule) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {kModule0127, "by write()"},
        {kModule0132, "memory-mapped"},
    };
    for (const auto& [version, transfer] : cases) {
        SCOPED_TRACE(transfer);
        m_system = WithIntegratedCamera();
        m_notices.clear();
        m_system->Add(kVideo10, "Vistrelo").version = version;
        auto feed = Start();
        ASSERT_TRUE(NoticeSeen(std::string("with YUYV 320x240, ") + transfer));
        for (const int level : {40, 80}) {
            const auto picture = Grey(320, 240, static_cast<std::uint8_t>(level));
            ASSERT_TRUE(feed->Deliver(picture.data(), 320, 240));
            ASSERT_TRUE(test::WaitUntil([&] { return m_system->FrameCount(kVideo10) >= static_cast<std::size_t>(level / 40); }, kLimitMs));
        }
        ASSERT_TRUE(RepeatedUntil(5));  // repeats while the camera pauses count too
        const std::vector<std::uint32_t> read = m_system->Device(kVideo10).readSequences;
        ASSERT_GE(read.size(), 5u);
        for (std::size_t i = 1; i < read.size(); ++i) EXPECT_GT(read[i], read[i - 1]) << i;
        feed.reset();
        EXPECT_EQ(m_system->OpenDescriptors(), 0u);
    }
}

TEST_F(LoopbackFeedTest, ADeviceThatRefusesStreamingIsFedByWrite) {
    for (const unsigned long refused : {VIDIOC_REQBUFS, VIDIOC_QUERYBUF, VIDIOC_STREAMON}) {
        SCOPED_TRACE(refused);
        m_system = WithIntegratedCamera();
        m_notices.clear();
        FakeLoopbackDevice& added = m_system->Add(kVideo10, "Vistrelo");
        added.version = kModule0132;
        added.failures = {{refused, EINVAL}};
        auto feed = Start();
        ASSERT_TRUE(NoticeSeen("with YUYV 320x240, by write()"));
        EXPECT_EQ(m_system->Mappings(), 0u) << "nothing stays mapped after a refusal";
        const auto picture = Grey(320, 240, 100);
        ASSERT_TRUE(feed->Deliver(picture.data(), 320, 240));
        ASSERT_TRUE(RepeatedUntil(2));
        const FakeLoopbackDevice device = m_system->Device(kVideo10);
        EXPECT_EQ(device.framesQueued, 0u);
        EXPECT_EQ(device.frames[1], device.frames[0]);
        EXPECT_NEAR(device.frames[0][0], 16 + 219 * 100 / 255, 2);
    }
}

TEST_F(LoopbackFeedTest, ADeviceFailingToQueueOrDequeueIsALoggedLoss) {
    struct Case {
        unsigned long request;
        int error;
        const char* notice;
    };
    const Case cases[] = {
        {VIDIOC_QBUF, ENODEV, "lost /dev/video10 (Vistrelo): No such device"},
        {VIDIOC_QBUF, EIO, "lost /dev/video10 (Vistrelo): Input/output error"},
        {VIDIOC_DQBUF, EIO, "lost /dev/video10 (Vistrelo): Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        m_system = WithIntegratedCamera();
        m_notices.clear();
        m_system->Add(kVideo10, "Vistrelo").version = kModule0132;
        auto feed = Start();
        ASSERT_TRUE(Fed(*feed, kVideo10));
        m_system->Change(kVideo10, [&](FakeLoopbackDevice& d) { d.failures = {{c.request, c.error}}; });
        const auto picture = Grey(320, 240, 30);
        ASSERT_TRUE(feed->Deliver(picture.data(), 320, 240));
        ASSERT_TRUE(NoticeSeen(c.notice));
        EXPECT_TRUE(NoticeSeen("the virtual camera goes on without it"));
        EXPECT_TRUE(feed->Deliver(picture.data(), 320, 240));
        feed.reset();
        EXPECT_EQ(m_system->Mappings(), 0u);
        EXPECT_EQ(m_system->OpenDescriptors(), 0u);
    }
}

TEST_F(LoopbackFeedTest, AnOutputConvertsEachPictureOnceAndSkipsAFrameNoBufferIsFreeFor) {
    m_system->Add(kVideo10, "Vistrelo").version = kModule0132;
    std::string why;
    auto output = LoopbackOutput::Open(m_system, {kVideo10, "Vistrelo"}, platform::FramePixels::Bgr24BottomUp, 320,
                                       240, 0, &why);
    ASSERT_TRUE(output) << why;
    ASSERT_EQ(output->Transfer(), LoopbackTransfer::Mmap);
    auto picture = Grey(320, 240, 50);
    ASSERT_EQ(output->WriteFrame(picture.data(), 1), 0);
    // The same sequence is the same picture: the frame sent last goes out
    // again, whatever the memory holds now.
    std::fill(picture.begin(), picture.end(), 250);
    ASSERT_EQ(output->WriteFrame(picture.data(), 1), 0);
    ASSERT_EQ(output->WriteFrame(picture.data(), 2), 0);
    FakeLoopbackDevice device = m_system->Device(kVideo10);
    ASSERT_EQ(device.frames.size(), 3u);
    EXPECT_EQ(device.frames[1], device.frames[0]);
    EXPECT_NEAR(device.frames[0][0], 16 + 219 * 50 / 255, 2);
    EXPECT_NEAR(device.frames[2][0], 16 + 219 * 250 / 255, 2);

    // Readers behind: the device keeps every buffer, frames wait, nothing is lost.
    m_system->Change(kVideo10, [](FakeLoopbackDevice& d) { d.holdBuffers = true; });
    for (std::uint64_t sequence = 3; sequence < 7; ++sequence) EXPECT_EQ(output->WriteFrame(picture.data(), sequence), 0);
    device = m_system->Device(kVideo10);
    EXPECT_EQ(device.frames.size(), 3u + 2u);  // the two buffers reclaimed before the hold
    EXPECT_EQ(output->FramesSkipped(), 2u);
}

}  // namespace
