// The feed against a fake kernel: which devices it takes and how it sets
// them up, frames that keep flowing, a device that goes away and comes back,
// and the reader counts it reports for the in-use query.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vcam/loopback/FakeV4l2System.h"
#include "platform/vcam/loopback/LoopbackFeed.h"
#include "support/TempDir.h"

using namespace platform::vcam;
using namespace loopbacktest;

namespace {

// Upper bound in milliseconds for the waits below. The feed scans, writes and reports on its own
// schedule, so the tests poll for an outcome instead of sleeping for a fixed time.
constexpr int kLimitMs = 10000;
constexpr const char* kVideo10 = "/dev/video10";

// Three bytes a pixel with the same level, so neither channel order nor row order affects the
// result and one Y of the converted frame is enough to check it.
std::vector<std::uint8_t> Grey(int width, int height, std::uint8_t level) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, level);
}

// Gives a test its own fake kernel and records what the feed reports. The callbacks capture this
// fixture, so a feed must be destroyed before it; the tests hold the feed in a local variable,
// which sees to that.
class LoopbackFeedTest : public ::testing::Test {
protected:
    // The interval is in units of 100 ns: 333333 is about 30 frames a second. The feed shares
    // m_system with the fixture, so a test can change devices while the feed runs, but what the
    // first scan must find has to be set up before this call.
    std::unique_ptr<LoopbackFeed> Start(int width = 320, int height = 240, std::int64_t interval = 333333) {
        LoopbackFeedOptions options;
        options.width = width;
        options.height = height;
        options.frameInterval = interval;
        options.readers = [this](std::uint32_t n) {
            // The feed may call from a thread of its own while the test reads the list, hence the
            // lock here and in the accessors.
            std::lock_guard<std::mutex> guard(m_lock);
            m_readerCounts.push_back(n);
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
    // Matches a part of the text among the notices kept so far, so an earlier one also counts. A
    // test that starts several feeds has to clear m_notices between them.
    bool NoticeSeen(const std::string& part) {
        return test::WaitUntil(
            [&] {
                for (const auto& n : Notices())
                    if (n.find(part) != std::string::npos) return true;
                return false;
            },
            kLimitMs);
    }
    std::vector<std::uint32_t> ReaderCounts() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_readerCounts;
    }
    bool Fed(LoopbackFeed& feed, const std::string& path) {
        return test::WaitUntil(
            [&] {
                // begin and end must belong to the same list, so one snapshot is taken per
                // attempt.
                const auto devices = feed.Devices();
                return std::find(devices.begin(), devices.end(), path) != devices.end();
            },
            kLimitMs);
    }

    std::shared_ptr<FakeV4l2System> m_system = std::make_shared<FakeV4l2System>();
    std::mutex m_lock;
    std::vector<std::string> m_notices;
    std::vector<std::uint32_t> m_readerCounts;
};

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

    const FakeDevice device = m_system->Device(kVideo10);
    EXPECT_EQ(device.format.pixelformat, static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));
    // 321 is cut to 320 because YUYV shares one U and one V between two pixels; two bytes a pixel
    // then give 640 bytes a line and 153600 a frame.
    EXPECT_EQ(device.format.width, 320u);
    EXPECT_EQ(device.format.height, 240u);
    EXPECT_EQ(device.format.bytesperline, 640u);
    EXPECT_EQ(device.format.sizeimage, 320u * 240 * 2);
    EXPECT_EQ(device.format.field, static_cast<std::uint32_t>(V4L2_FIELD_NONE));
    EXPECT_EQ(device.timePerFrame.numerator, 1u);
    EXPECT_EQ(device.timePerFrame.denominator, 25u);
    ASSERT_EQ(device.frames.at(0).size(), 320u * 240 * 2);
    // 16 + 219 * 128 / 255 is about 126, with black at 16 and white at 235 in the limited range.
    EXPECT_NEAR(device.frames[0][0], 126, 2);  // grey's Y
    // The label alone rules this device out, so it must not be opened even to ask for its
    // capabilities.
    EXPECT_EQ(m_system->Device("/dev/video11").opens, 0);
    EXPECT_TRUE(NoticeSeen("feeding /dev/video10 (Vistrelo) with YUYV 320x240"));

    // A picture of another size is not this feed's.
    const auto other = Grey(640, 480, 0);
    EXPECT_FALSE(feed->Deliver(other.data(), 640, 480));
    feed.reset();
    EXPECT_EQ(m_system->OpenDescriptors(), 0u);
}

TEST_F(LoopbackFeedTest, DevicesItCannotFeedAreToldOnceAndLeftAlone) {
    struct Case {
        const char* why;
        void (*setup)(FakeDevice&);
        const char* notice;
    };
    // The label fits in these rows, so the refusal has to come from what opening the device
    // reveals. The busy row refuses both formats, because refusing YUYV alone would lead to the
    // I420 fallback.
    const Case cases[] = {
        {"card differs", [](FakeDevice& d) { d.card = "Dummy"; }, "its card is \"Dummy\""},
        {"format busy",
         [](FakeDevice& d) { d.refusedFormats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_YUV420}; },
         "the format was refused: Device or resource busy"},
        {"size held", [](FakeDevice& d) { d.clampSize = true; }, "the device holds another format (640x480)"},
        // 0.12.7 with exclusive_caps=1 after a writer came and went.
        {"writer gone",
         [](FakeDevice& d) {
             // The same formats are refused as in the busy row, but without the output capability
             // the notice must point to the module.
             d.caps = V4L2_CAP_STREAMING;
             d.refusedFormats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_YUV420};
         },
         "reload the v4l2loopback module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The feed of the previous case is gone by now, so the fake and the notices can be
        // replaced without a callback running.
        m_system = std::make_shared<FakeV4l2System>();
        m_notices.clear();
        c.setup(m_system->Add(kVideo10, "Vistrelo"));
        auto feed = Start();
        ASSERT_TRUE(NoticeSeen(c.notice));
        const auto picture = Grey(320, 240, 10);
        // A picture is offered so that a frame count of zero means the device was refused, not
        // that there was nothing to write.
        feed->Deliver(picture.data(), 320, 240);
        // Later scans find the same refusal and say nothing more.
        ASSERT_TRUE(test::WaitUntil([&] { return m_system->Device(kVideo10).opens >= 2; }, kLimitMs));
        // The second open shows that another scan took place; checked sooner, the count of one
        // would prove nothing about repeated notices.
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
    // I420 has one chroma row for two picture rows, so 241 becomes 240 and a frame takes 320 * 240
    // * 3 / 2 = 115200 bytes. An interval of 0 means the rate is unknown.
    auto feed = Start(320, 241, 0);
    ASSERT_TRUE(Fed(*feed, kVideo10));
    const FakeDevice device = m_system->Device(kVideo10);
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
    // Rounded intervals map back to the usual fraction: 1001/30000 of a second is 333666.7 units
    // and arrives as 333667. 1234567 fits no such fraction, so it is announced unchanged over
    // 10000000, the units in a second.
    const Case cases[] = {{333333, 1, 30}, {333667, 1001, 30000}, {166667, 1, 60}, {400000, 1, 25},
                          {2000000, 1, 5}, {1234567, 1234567, 10000000}};
    for (const Case& c : cases) {
        m_system = std::make_shared<FakeV4l2System>();
        m_system->Add(kVideo10, "Vistrelo");
        auto feed = Start(320, 240, c.interval);
        ASSERT_TRUE(Fed(*feed, kVideo10));
        const FakeDevice device = m_system->Device(kVideo10);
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
    // A single picture was delivered, so the further frames can only come from the feed repeating
    // it.
    ASSERT_TRUE(test::WaitUntil([&] { return m_system->FrameCount(kVideo10) >= 3; }, kLimitMs));
    const FakeDevice device = m_system->Device(kVideo10);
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
    ASSERT_TRUE(NoticeSeen("lost /dev/video10 (Vistrelo): No such device"));
    // There is no wait here: the device must be off the list by the time its loss is reported.
    EXPECT_TRUE(feed->Devices().empty());
    const auto second = Grey(320, 240, 60);
    EXPECT_TRUE(feed->Deliver(second.data(), 320, 240));  // the ring goes on

    m_system->Add(kVideo10, "Vistrelo");  // loaded again
    ASSERT_TRUE(Fed(*feed, kVideo10));
    // The newcomer gets the current picture without waiting for the camera.
    ASSERT_TRUE(test::WaitUntil([&] { return m_system->FrameCount(kVideo10) >= 1; }, kLimitMs));
    // Level 60 gives 16 + 51 = 67 and level 50 would give 58, so with a tolerance of 2 this is the
    // picture delivered while the device was away.
    EXPECT_NEAR(m_system->Device(kVideo10).frames[0][0], 16 + 219 * 60 / 255, 2);
    // Fed again, every picture goes out as it comes (while nobody was fed
    // only one now and then was kept).
    const auto third = Grey(320, 240, 70);
    EXPECT_TRUE(feed->Deliver(third.data(), 320, 240));
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            const auto frames = m_system->Device(kVideo10).frames;
            // Level 70 gives 76, nine above the 67 of the picture before. The last frame is
            // examined because repeats of the old picture may come first.
            return !frames.empty() && std::abs(frames.back()[0] - (16 + 219 * 70 / 255)) <= 2;
        },
        kLimitMs));
    feed.reset();
    EXPECT_EQ(m_system->OpenDescriptors(), 0u);
}

TEST_F(LoopbackFeedTest, ReadersComeFromTheUsageEventWhereTheModuleSendsIt) {
    FakeDevice& device = m_system->Add(kVideo10, "Vistrelo");
    // Packed as major, minor and patch, 0.13.2 is 13 * 256 + 2 = 3330. It is set before Start so
    // that the feed sees it when it opens the device.
    device.version = (0u << 16) | (13u << 8) | 2u;
    device.otherOpeners = 5;  // ignored: the event is the better answer
    auto feed = Start();
    ASSERT_TRUE(Fed(*feed, kVideo10));
    EXPECT_TRUE(m_system->Device(kVideo10).subscribed);
    // Two events wait at once and the later one holds: the result is 2, not the sum.
    m_system->Change(kVideo10, [](FakeDevice& d) { d.usageEvents = {1, 2}; });
    ASSERT_TRUE(test::WaitUntil([&] { return feed->Readers() == 2; }, kLimitMs));
    m_system->Change(kVideo10, [](FakeDevice& d) { d.usageEvents = {0}; });
    ASSERT_TRUE(test::WaitUntil([&] { return feed->Readers() == 0; }, kLimitMs));
    const auto counts = ReaderCounts();
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 0u);
    EXPECT_NE(std::find(counts.begin(), counts.end(), 2u), counts.end());
}

TEST_F(LoopbackFeedTest, OlderModulesCountTheProcessesThatHoldTheDevicesOpen) {
    m_system->Add(kVideo10, "Vistrelo");
    m_system->Add("/dev/video11", "Vistrelo 2");
    auto feed = Start();
    ASSERT_TRUE(Fed(*feed, kVideo10));
    ASSERT_TRUE(Fed(*feed, "/dev/video11"));
    EXPECT_FALSE(m_system->Device(kVideo10).subscribed);
    m_system->Change(kVideo10, [](FakeDevice& d) { d.otherOpeners = 1; });
    m_system->Change("/dev/video11", [](FakeDevice& d) { d.otherOpeners = 2; });
    // The openers of both devices are added up: 1 + 2 = 3.
    ASSERT_TRUE(test::WaitUntil([&] { return feed->Readers() == 3; }, kLimitMs));
    feed.reset();
    // Stopping says that nobody reads through the feed any more.
    EXPECT_EQ(ReaderCounts().back(), 0u);
}

}  // namespace
