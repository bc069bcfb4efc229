#include "platform/vcam/loopback/LoopbackOutput.h"

#include <linux/videodev2.h>
#include <poll.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>

namespace platform::vcam {
namespace {

constexpr std::int64_t kHundredNanosecondsPerSecond = 10'000'000;
// Intervals are whole 100 ns, so 30 frames a second arrive as 333333: within
// this many frames a second of a round rate, the round rate is meant.
constexpr double kRateTolerance = 0.01;
constexpr LoopbackFormat kFormatPreference[] = {LoopbackFormat::Yuyv, LoopbackFormat::I420};

std::string Text(const __u8* field, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, size));
}

std::string Reason(const char* what, int rc) { return std::string(what) + ": " + std::strerror(-rc); }

// Sets the output format; true when the device took exactly this layout.
bool SetFormat(IV4l2System& system, int fd, const LoopbackFrameLayout& layout, std::string* why) {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    format.fmt.pix.width = static_cast<__u32>(layout.width);
    format.fmt.pix.height = static_cast<__u32>(layout.height);
    format.fmt.pix.pixelformat = layout.fourcc;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    format.fmt.pix.bytesperline = layout.bytesPerLine;
    format.fmt.pix.sizeimage = static_cast<__u32>(layout.bytes);
    format.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
    if (const int rc = system.Ioctl(fd, VIDIOC_S_FMT, &format); rc < 0) {
        *why = Reason("the format was refused", rc);
        return false;
    }
    const v4l2_pix_format& got = format.fmt.pix;
    if (got.width != static_cast<__u32>(layout.width) || got.height != static_cast<__u32>(layout.height) ||
        got.pixelformat != layout.fourcc || (got.sizeimage != 0 && got.sizeimage < layout.bytes)) {
        *why = "the device holds another format (" + std::to_string(got.width) + "x" + std::to_string(got.height) +
               ")";
        return false;
    }
    return true;
}

// The interval as the fraction applications expect: 333333 (100 ns) is 1/30,
// 333667 is 1001/30000; anything else is the exact fraction of a second.
v4l2_fract TimePerFrame(std::int64_t interval) {
    const double rate = static_cast<double>(kHundredNanosecondsPerSecond) / static_cast<double>(interval);
    const double whole = std::round(rate);
    if (whole >= 1 && std::fabs(rate - whole) < kRateTolerance) return {1, static_cast<__u32>(whole)};
    const double ntsc = std::round(rate * 1.001);
    if (ntsc >= 1 && std::fabs(rate * 1.001 - ntsc) < kRateTolerance) return {1001, static_cast<__u32>(ntsc * 1000)};
    const std::int64_t common = std::gcd(interval, kHundredNanosecondsPerSecond);
    return {static_cast<__u32>(interval / common), static_cast<__u32>(kHundredNanosecondsPerSecond / common)};
}

}  // namespace

std::unique_ptr<LoopbackOutput> LoopbackOutput::Open(std::shared_ptr<IV4l2System> system, const V4l2Node& node,
                                                     int width, int height, std::int64_t frameInterval,
                                                     std::string* why) {
    const int fd = system->Open(node.path);
    if (fd < 0) {
        *why = Reason("cannot open it", fd);
        return nullptr;
    }
    auto fail = [&](std::string reason) -> std::unique_ptr<LoopbackOutput> {
        system->Close(fd);
        *why = std::move(reason);
        return nullptr;
    };
    v4l2_capability cap{};
    if (const int rc = system->Ioctl(fd, VIDIOC_QUERYCAP, &cap); rc < 0) return fail(Reason("not a V4L2 device", rc));
    if (Text(cap.card, sizeof cap.card) != node.name) return fail("its card is \"" + Text(cap.card, sizeof cap.card) + "\"");
    // The capabilities are no sure guide (exclusive_caps=1 hides OUTPUT while
    // a writer is attached): setting the format decides.

    const __u32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    std::string refused;
    for (const LoopbackFormat format : kFormatPreference) {
        const LoopbackFrameLayout layout = LoopbackLayout(format, width, height);
        if (layout.bytes == 0) return fail("the picture is too small");
        if (!SetFormat(*system, fd, layout, &refused)) {
            // 0.12.7 with exclusive_caps=1 offers neither OUTPUT nor CAPTURE
            // once a writer has left, and refuses every new format (seen in
            // the rig); only reloading the module frees it.
            if (!(caps & (V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_CAPTURE)))
                refused = "an earlier writer left it unable to take a new one; reload the v4l2loopback module";
            continue;
        }

        // Applications that ask for the frame rate find the camera's (a
        // refusal only leaves the module's default).
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        parm.parm.output.timeperframe = TimePerFrame(frameInterval > 0 ? frameInterval : kDefaultFrameInterval);
        system->Ioctl(fd, VIDIOC_S_PARM, &parm);

        LoopbackUsage usage = LoopbackUsage::Openers;
        if (cap.version >= kFirstUsageEventVersion) {
            v4l2_event_subscription subscription{};
            subscription.type = kClientUsageEvent;
            subscription.flags = V4L2_EVENT_SUB_FL_SEND_INITIAL;
            if (system->Ioctl(fd, VIDIOC_SUBSCRIBE_EVENT, &subscription) == 0) usage = LoopbackUsage::Events;
        }
        return std::unique_ptr<LoopbackOutput>(new LoopbackOutput(std::move(system), node, fd, format, width, height,
                                                                   usage));
    }
    return fail(refused);
}

LoopbackOutput::LoopbackOutput(std::shared_ptr<IV4l2System> system, V4l2Node node, int fd, LoopbackFormat format,
                               int width, int height, LoopbackUsage usage)
    : m_system(std::move(system)),
      m_node(std::move(node)),
      m_fd(fd),
      m_format(format),
      m_converter(format, width, height),
      m_usage(usage) {}

LoopbackOutput::~LoopbackOutput() { m_system->Close(m_fd); }

int LoopbackOutput::WriteFrame(const std::uint8_t* bgrBottomUp) {
    if (!m_converter.Convert(bgrBottomUp)) return -EINVAL;
    m_haveFrame = true;
    return WriteConverted();
}

int LoopbackOutput::Rewrite() { return m_haveFrame ? WriteConverted() : 0; }

int LoopbackOutput::WriteConverted() {
    const std::vector<std::uint8_t>& frame = m_converter.Frame();
    const long rc = m_system->Write(m_fd, frame.data(), frame.size());
    if (rc < 0) return static_cast<int>(rc);
    // The module takes a frame whole or not at all; a short count means the
    // device's buffers no longer fit our frame.
    if (static_cast<std::size_t>(rc) != frame.size()) return -EIO;
    ++m_framesWritten;
    return 0;
}

int LoopbackOutput::UpdateReaders(bool countOpeners) {
    if (m_usage == LoopbackUsage::Openers) {
        if (countOpeners) {
            const int count = m_system->CountOtherOpeners(m_node.path);
            if (count >= 0) m_readers = count;
        }
        return m_readers;
    }
    short revents = 0;
    if (m_system->Poll(m_fd, POLLPRI, 0, &revents) <= 0 || !(revents & POLLPRI)) return m_readers;
    v4l2_event event{};
    while (m_system->Ioctl(m_fd, VIDIOC_DQEVENT, &event) == 0) {
        if (event.type == kClientUsageEvent) {
            std::uint32_t count = 0;
            std::memcpy(&count, event.u.data, sizeof count);
            m_readers = static_cast<int>(count);
        }
        event = v4l2_event{};
    }
    return m_readers;
}

}  // namespace platform::vcam
