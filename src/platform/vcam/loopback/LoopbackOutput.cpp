#include "platform/vcam/loopback/LoopbackOutput.h"

#include <linux/videodev2.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/kernel/DebugTrace.h"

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
                                                     platform::FramePixels pixels, int width, int height,
                                                     std::int64_t frameInterval, std::string* why) {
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
        std::unique_ptr<LoopbackOutput> output(
            new LoopbackOutput(std::move(system), node, fd, format, pixels, width, height, usage));
        std::string streaming;
        if (usage != LoopbackUsage::Events)
            platform::DebugTracef("vcam: %s takes frames by write(): its module numbers no queued frame\n",
                                  node.path.c_str());
        else if (!output->StartStreaming(&streaming))
            platform::DebugTracef("vcam: %s takes frames by write(): %s\n", node.path.c_str(), streaming.c_str());
        return output;
    }
    return fail(refused);
}

LoopbackOutput::LoopbackOutput(std::shared_ptr<IV4l2System> system, V4l2Node node, int fd, LoopbackFormat format,
                               platform::FramePixels pixels, int width, int height, LoopbackUsage usage)
    : m_system(std::move(system)),
      m_node(std::move(node)),
      m_fd(fd),
      m_format(format),
      m_converter(format, pixels, width, height),
      m_usage(usage) {}

LoopbackOutput::~LoopbackOutput() {
    StopStreaming();
    m_system->Close(m_fd);
}

bool LoopbackOutput::StartStreaming(std::string* why) {
    v4l2_requestbuffers request{};
    request.count = kMmapBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    request.memory = V4L2_MEMORY_MMAP;
    if (const int rc = m_system->Ioctl(m_fd, VIDIOC_REQBUFS, &request); rc < 0) {
        *why = Reason("no streaming buffers", rc);
        return false;
    }
    auto fail = [&](std::string reason) {
        StopStreaming();
        *why = std::move(reason);
        return false;
    };
    if (request.count == 0) return fail("the device grants no streaming buffers");
    for (std::uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (const int rc = m_system->Ioctl(m_fd, VIDIOC_QUERYBUF, &buffer); rc < 0)
            return fail(Reason("a buffer cannot be queried", rc));
        if (buffer.length < Layout().bytes) return fail("its buffers are smaller than a frame");
        int error = 0;
        void* address = m_system->Mmap(m_fd, buffer.length, static_cast<long>(buffer.m.offset), &error);
        if (!address) return fail(Reason("a buffer cannot be mapped", error));
        m_buffers.push_back({static_cast<std::uint8_t*>(address), buffer.length});
    }
    int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    if (const int rc = m_system->Ioctl(m_fd, VIDIOC_STREAMON, &type); rc < 0)
        return fail(Reason("streaming was refused", rc));
    return true;
}

void LoopbackOutput::StopStreaming() {
    if (m_buffers.empty()) return;
    int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    // A device already gone answers ENODEV; there is nothing more to stop then.
    m_system->Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
    for (const MappedBuffer& buffer : m_buffers) m_system->Munmap(buffer.data, buffer.length);
    m_buffers.clear();
    v4l2_requestbuffers release{};
    release.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    release.memory = V4L2_MEMORY_MMAP;
    m_system->Ioctl(m_fd, VIDIOC_REQBUFS, &release);
}

int LoopbackOutput::WriteFrame(const std::uint8_t* picture, std::uint64_t sequence,
                               std::chrono::steady_clock::time_point captured) {
    if (!picture) return -EINVAL;
    const bool fresh = !m_haveFrame || sequence != m_sentSequence;
    const int rc = m_buffers.empty() ? SendWritten(picture, fresh) : SendMapped(picture, fresh, captured);
    if (rc <= 0) return rc;
    m_haveFrame = true;
    m_sentSequence = sequence;
    return 0;
}

int LoopbackOutput::SendWritten(const std::uint8_t* picture, bool fresh) {
    const std::size_t bytes = Layout().bytes;
    const std::uint8_t* frame = picture;
    if (!m_converter.PassesThrough()) {
        if (fresh && !m_converter.Convert(picture)) return -EINVAL;
        frame = m_converter.Frame().data();
    }
    const long rc = m_system->Write(m_fd, frame, bytes);
    if (rc < 0) return static_cast<int>(rc);
    // The module takes a frame whole or not at all; a short count means the
    // device's buffers no longer fit our frame.
    if (static_cast<std::size_t>(rc) != bytes) return -EIO;
    ++m_framesWritten;
    return 1;
}

int LoopbackOutput::SendMapped(const std::uint8_t* picture, bool fresh,
                               std::chrono::steady_clock::time_point captured) {
    const auto owned = [&] {
        int best = -1;
        for (std::size_t i = 0; i < m_buffers.size(); ++i)
            if (m_buffers[i].owned && (best < 0 || m_buffers[i].queuedAt < m_buffers[best].queuedAt))
                best = static_cast<int>(i);
        return best;
    };
    int index = owned();
    if (index < 0) {
        if (const int rc = Reclaim(); rc < 0) return rc;
        index = owned();
    }
    if (index < 0) {
        ++m_framesSkipped;  // every buffer is still the device's: the reader is behind
        return 0;
    }
    // The buffer queued longest ago is filled, never the one just queued,
    // which readers may be copying out of right now.
    MappedBuffer& buffer = m_buffers[static_cast<std::size_t>(index)];
    const std::size_t bytes = Layout().bytes;
    if (fresh) {
        if (!m_converter.Convert(picture, buffer.data)) return -EINVAL;
    } else if (index != m_lastBuffer) {
        std::memcpy(buffer.data, m_buffers[static_cast<std::size_t>(m_lastBuffer)].data, bytes);
    }
    v4l2_buffer queued{};
    queued.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    queued.memory = V4L2_MEMORY_MMAP;
    queued.index = static_cast<__u32>(index);
    queued.bytesused = static_cast<__u32>(bytes);
    queued.field = V4L2_FIELD_NONE;
    queued.sequence = m_queuedSequence;
    auto stamp = fresh && captured != std::chrono::steady_clock::time_point{} ? captured
                                                                               : std::chrono::steady_clock::now();
    // A picture handed over while a repeat was being queued is older than
    // that repeat: stamps never go back, for readers that take differences.
    stamp = std::max(stamp, m_lastStamp);
    m_lastStamp = stamp;
    // steady_clock is CLOCK_MONOTONIC, the clock V4L2 stamps buffers with.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(stamp.time_since_epoch()).count();
    queued.timestamp.tv_sec = static_cast<decltype(queued.timestamp.tv_sec)>(us / 1'000'000);
    queued.timestamp.tv_usec = static_cast<decltype(queued.timestamp.tv_usec)>(us % 1'000'000);
    if (const int rc = m_system->Ioctl(m_fd, VIDIOC_QBUF, &queued); rc < 0) return rc;
    buffer.owned = false;
    buffer.queuedAt = ++m_framesWritten;
    ++m_queuedSequence;
    m_lastBuffer = index;
    // v4l2loopback is done with a buffer once it is queued: taking it back
    // now keeps every buffer in turn for the next frames.
    const int rc = Reclaim();
    return rc < 0 ? rc : 1;
}

int LoopbackOutput::Reclaim() {
    for (std::size_t attempt = 0; attempt < m_buffers.size(); ++attempt) {
        v4l2_buffer done{};
        done.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        done.memory = V4L2_MEMORY_MMAP;
        const int rc = m_system->Ioctl(m_fd, VIDIOC_DQBUF, &done);
        if (rc == -EAGAIN) return 0;
        if (rc < 0) return rc;
        if (done.index >= m_buffers.size()) return -EIO;
        // v4l2loopback answers every DQBUF with the same buffer: once one
        // comes back a second time there is nothing more to take.
        if (m_buffers[done.index].owned) return 0;
        m_buffers[done.index].owned = true;
    }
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
    if (const int revents = m_system->Poll(m_fd, POLLPRI, 0); revents <= 0 || !(revents & POLLPRI)) return m_readers;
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
