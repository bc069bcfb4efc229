#include "platform/capture/v4l2/CV4l2Device.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/DeviceError.h"

namespace platform::capture::v4l2 {
namespace {

// Asked when a driver lists no sizes: TRY_FMT then answers with its largest.
constexpr std::uint32_t kProbeSide = 16384;
// Used when a driver lists no frame intervals and reports none either.
constexpr REFERENCE_TIME kAssumedInterval = kUnitsPerSecond / 30;
// Guards against drivers whose enumerations never end.
constexpr std::uint32_t kMaxEnumeration = 256;

// Copies up to the first zero byte, or the whole field when there is none, so a name that fills
// its array is not read past the end.
std::string Text(const std::uint8_t* bytes, std::size_t size) {
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, size));
    return std::string(reinterpret_cast<const char*>(bytes), end ? static_cast<std::size_t>(end - bytes) : size);
}

}  // namespace

std::unique_ptr<CV4l2Device> CV4l2Device::Open(std::shared_ptr<IV4l2System> system, const std::string& path,
                                               int* error) {
    // The system layer returns a descriptor or a negative errno; *error receives the positive
    // value.
    const int fd = system->Open(path);
    if (fd < 0) {
        *error = -fd;
        DebugTracef("v4l2: cannot open %s: %s\n", path.c_str(), std::strerror(-fd));
        return nullptr;
    }
    *error = 0;
    return std::unique_ptr<CV4l2Device>(new CV4l2Device(std::move(system), path, fd));
}

CV4l2Device::~CV4l2Device() {
    // Must come before Close: stopping the stream and freeing the driver's buffers need the open
    // descriptor.
    StopStreaming();
    m_system->Close(m_fd);
}

// Returns 0 or a positive errno, so callers compare with 0 and not with a negative value. A null
// `what` keeps a failure out of the log, for requests that drivers may well not support.
int CV4l2Device::Call(unsigned long request, void* argument, const char* what) {
    const int rc = m_system->Ioctl(m_fd, request, argument);
    // EINVAL ends every enumeration, EAGAIN means no frame yet: neither is worth a line.
    if (rc < 0 && what && rc != -EINVAL && rc != -EAGAIN)
        DebugTracef("v4l2: %s on %s failed: %s\n", what, m_path.c_str(), std::strerror(-rc));
    return -rc;
}

int CV4l2Device::QueryCapabilities(v4l2_capability* cap) {
    *cap = v4l2_capability{};
    return Call(VIDIOC_QUERYCAP, cap, "VIDIOC_QUERYCAP");
}

// Adds at least one range to an empty list: the listed intervals, else the device's current one,
// else the assumed one. Discrete intervals become ranges whose two ends are equal.
void CV4l2Device::IntervalsOf(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                              std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>>* ranges) {
    for (std::uint32_t i = 0; i < kMaxEnumeration; ++i) {
        v4l2_frmivalenum e{};
        e.index = i;
        e.pixel_format = fourcc;
        e.width = width;
        e.height = height;
        if (Call(VIDIOC_ENUM_FRAMEINTERVALS, &e, nullptr) != 0) break;
        if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            const REFERENCE_TIME t = IntervalFromFraction(e.discrete.numerator, e.discrete.denominator);
            // A fraction that gives no positive time is dropped; if that happens to all of them,
            // the fallback below applies.
            if (t > 0) ranges->emplace_back(t, t);
            continue;
        }
        // Continuous or stepwise: one range, the whole answer.
        const REFERENCE_TIME low = IntervalFromFraction(e.stepwise.min.numerator, e.stepwise.min.denominator);
        const REFERENCE_TIME high = IntervalFromFraction(e.stepwise.max.numerator, e.stepwise.max.denominator);
        if (low > 0 && high >= low) ranges->emplace_back(low, high);
        break;
    }
    if (!ranges->empty()) return;
    v4l2_fract current{};
    const REFERENCE_TIME t = GetInterval(&current) == 0 ? IntervalFromFraction(current.numerator, current.denominator) : 0;
    ranges->emplace_back(t > 0 ? t : kAssumedInterval, t > 0 ? t : kAssumedInterval);
}

// Appends one capability per pair of size and interval range: two discrete sizes with three
// intervals each give six entries. A stepwise size range stays a single size entry.
void CV4l2Device::AddSizeCapabilities(std::uint32_t fourcc, const GUID& subtype, std::vector<V4l2Capability>* out) {
    struct Size {
        std::uint32_t minW, maxW, stepW, minH, maxH, stepH;
    };
    std::vector<Size> sizes;
    for (std::uint32_t i = 0; i < kMaxEnumeration; ++i) {
        v4l2_frmsizeenum e{};
        e.index = i;
        e.pixel_format = fourcc;
        if (Call(VIDIOC_ENUM_FRAMESIZES, &e, nullptr) != 0) break;
        if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            // A discrete size is a range with equal ends; its step of 1 keeps later step
            // arithmetic away from zero.
            sizes.push_back({e.discrete.width, e.discrete.width, 1, e.discrete.height, e.discrete.height, 1});
            continue;
        }
        const auto& s = e.stepwise;
        const bool continuous = e.type == V4L2_FRMSIZE_TYPE_CONTINUOUS;
        // A driver may report a step of 0, which is raised to 1; a continuous range has step 1 by
        // definition.
        sizes.push_back({s.min_width, s.max_width, continuous ? 1 : std::max(1u, s.step_width), s.min_height,
                         s.max_height, continuous ? 1 : std::max(1u, s.step_height)});
        // A continuous or stepwise answer describes all sizes at index 0, so there is nothing
        // further to ask.
        break;
    }
    if (sizes.empty()) {
        // No size list: the largest size TRY_FMT gives is the one size offered.
        v4l2_pix_format pix{};
        pix.pixelformat = fourcc;
        pix.width = pix.height = kProbeSide;
        // TRY_FMT leaves the device's state alone, but may succeed with another pixel format than
        // the one asked for. Such an answer says nothing about this format, so no capability is
        // added.
        if (NegotiateFormat(&pix, false) != 0 || pix.pixelformat != fourcc || !pix.width || !pix.height) return;
        sizes.push_back({pix.width, pix.width, 1, pix.height, pix.height, 1});
    }
    for (const Size& s : sizes) {
        // A stepwise range states the intervals of its largest size.
        std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> ranges;
        IntervalsOf(fourcc, s.maxW, s.maxH, &ranges);
        for (const auto& [low, high] : ranges) {
            // The limit covers the whole list, not one format, because `out` collects the entries
            // of all formats.
            if (out->size() >= kMaxCapabilities) return;
            out->push_back({fourcc, subtype, s.minW, s.maxW, s.stepW, s.minH, s.maxH, s.stepH, low, high});
        }
    }
}

// Works in two passes, because a better format for a subtype may be listed after a worse one. The
// first pass finds the winner for each subtype, the second expands the winners. If two formats
// share a subtype with preferences 1 and 0, only the one with 0 yields capabilities; on a tie the
// first listed stays.
std::vector<V4l2Capability> CV4l2Device::Capabilities() {
    // The device formats in device order, each subtype from its preferred format only.
    std::vector<std::uint32_t> formats;
    std::vector<std::pair<GUID, std::uint32_t>> chosen;  // subtype -> its preferred device format
    for (std::uint32_t i = 0; i < kMaxEnumeration; ++i) {
        v4l2_fmtdesc d{};
        d.index = i;
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Call(VIDIOC_ENUM_FMT, &d, nullptr) != 0) break;
        const GUID* subtype = SubtypeOf(d.pixelformat);
        // Formats without a subtype cannot be described to the graph and are left out.
        if (!subtype) continue;
        formats.push_back(d.pixelformat);
        auto it = std::find_if(chosen.begin(), chosen.end(), [&](const auto& c) { return c.first == *subtype; });
        if (it == chosen.end())
            chosen.emplace_back(*subtype, d.pixelformat);
        else if (PreferenceOf(d.pixelformat) < PreferenceOf(it->second))
            it->second = d.pixelformat;
    }
    std::vector<V4l2Capability> caps;
    for (std::uint32_t fourcc : formats) {
        const GUID& subtype = *SubtypeOf(fourcc);
        for (const auto& [s, preferred] : chosen)
            if (s == subtype && preferred == fourcc) AddSizeCapabilities(fourcc, subtype, &caps);
    }
    return caps;
}

int CV4l2Device::GetFormat(v4l2_pix_format* pix) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const int rc = Call(VIDIOC_G_FMT, &f, "VIDIOC_G_FMT");
    if (rc == 0) *pix = f.fmt.pix;
    return rc;
}

int CV4l2Device::NegotiateFormat(v4l2_pix_format* pix, bool set) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix = *pix;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    const int rc = Call(set ? VIDIOC_S_FMT : VIDIOC_TRY_FMT, &f, set ? "VIDIOC_S_FMT" : "VIDIOC_TRY_FMT");
    if (rc == 0) *pix = f.fmt.pix;
    if (rc != 0 && set) NoteDeviceError(m_path, "setting the format", rc);
    return rc;
}

int CV4l2Device::GetInterval(v4l2_fract* interval) {
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const int rc = Call(VIDIOC_G_PARM, &p, nullptr);
    if (rc == 0) *interval = p.parm.capture.timeperframe;
    return rc;
}

// On success `interval` holds the one the driver settled on, which may differ from the request.
int CV4l2Device::SetInterval(v4l2_fract* interval) {
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    p.parm.capture.timeperframe = *interval;
    const int rc = Call(VIDIOC_S_PARM, &p, "VIDIOC_S_PARM");
    if (rc == 0) *interval = p.parm.capture.timeperframe;
    return rc;
}

std::vector<V4l2Control> CV4l2Device::Controls() {
    std::vector<V4l2Control> controls;
    std::uint32_t id = 0;
    for (std::uint32_t n = 0; n < kMaxEnumeration * 4; ++n) {
        v4l2_query_ext_ctrl q{};
        q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
        if (Call(VIDIOC_QUERY_EXT_CTRL, &q, nullptr) != 0) break;
        id = q.id;
        if (q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) continue;
        const bool kind = q.type == V4L2_CTRL_TYPE_INTEGER || q.type == V4L2_CTRL_TYPE_BOOLEAN ||
                          q.type == V4L2_CTRL_TYPE_MENU || q.type == V4L2_CTRL_TYPE_BUTTON;
        // Only the plain kinds, and only ranges a 32-bit control call can carry.
        if (!kind || q.minimum < INT32_MIN || q.maximum > INT32_MAX || q.minimum > q.maximum) continue;
        V4l2Control c;
        c.id = q.id;
        c.type = q.type;
        c.name = Text(reinterpret_cast<const std::uint8_t*>(q.name), sizeof q.name);
        c.minimum = static_cast<std::int32_t>(q.minimum);
        c.maximum = static_cast<std::int32_t>(q.maximum);
        c.step = q.step > 0 && q.step <= INT32_MAX ? static_cast<std::int32_t>(q.step) : 1;
        c.defaultValue = static_cast<std::int32_t>(std::clamp<std::int64_t>(q.default_value, q.minimum, q.maximum));
        c.flags = q.flags;
        if (q.type == V4L2_CTRL_TYPE_MENU) {
            for (std::int64_t i = q.minimum; i <= q.maximum && c.menu.size() < kMaxEnumeration; ++i) {
                v4l2_querymenu m{};
                m.id = q.id;
                m.index = static_cast<std::uint32_t>(i);
                if (Call(VIDIOC_QUERYMENU, &m, nullptr) == 0)  // a gap answers EINVAL
                    c.menu.emplace_back(static_cast<std::uint32_t>(i), Text(m.name, sizeof m.name));
            }
            if (c.menu.empty()) continue;
        }
        // A write-only control (a relative move) has no value to read.
        if (q.type != V4L2_CTRL_TYPE_BUTTON && !(q.flags & V4L2_CTRL_FLAG_WRITE_ONLY)) {
            v4l2_control v{};
            v.id = q.id;
            c.value = Call(VIDIOC_G_CTRL, &v, "VIDIOC_G_CTRL") == 0 ? v.value : c.defaultValue;
        }
        controls.push_back(std::move(c));
    }
    return controls;
}

int CV4l2Device::SetControl(std::uint32_t id, std::int32_t value) {
    v4l2_control v{};
    v.id = id;
    v.value = value;
    return Call(VIDIOC_S_CTRL, &v, "VIDIOC_S_CTRL");
}

int CV4l2Device::StartStreaming() {
    StopStreaming();
    v4l2_requestbuffers r{};
    r.count = kBufferCount;
    r.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    r.memory = V4L2_MEMORY_MMAP;
    int rc = Call(VIDIOC_REQBUFS, &r, "VIDIOC_REQBUFS");
    if (rc != 0) return rc;
    m_requested = true;
    if (r.count == 0) return ENOMEM;
    for (std::uint32_t i = 0; i < r.count && rc == 0; ++i) {
        v4l2_buffer b{};
        b.index = i;
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        rc = Call(VIDIOC_QUERYBUF, &b, "VIDIOC_QUERYBUF");
        if (rc != 0) break;
        int error = 0;
        void* p = m_system->Mmap(m_fd, b.length, static_cast<long>(b.m.offset), &error);
        if (!p) {
            DebugTracef("v4l2: mmap of buffer %u on %s failed: %s\n", i, m_path.c_str(), std::strerror(-error));
            rc = -error;
            break;
        }
        m_buffers.push_back({p, b.length});
        rc = Requeue(i);
    }
    if (rc == 0) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        rc = Call(VIDIOC_STREAMON, &type, "VIDIOC_STREAMON");
    }
    m_streaming = rc == 0;
    if (rc != 0) StopStreaming();
    return rc;
}

// On Frame the buffer belongs to the caller until it passes frame->index to Requeue. After that
// the driver may overwrite frame->data, and StopStreaming unmaps it.
WaitResult CV4l2Device::WaitFrame(int timeoutMs, DequeuedFrame* frame) {
    const int revents = m_system->Poll(m_fd, POLLIN | POLLPRI, timeoutMs);
    if (revents < 0) return revents == -ENODEV ? WaitResult::Lost : WaitResult::Failed;
    if (revents == 0) return WaitResult::Timeout;
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    // Calls the system directly, so `rc` keeps its negative sign here, unlike the results of Call.
    const int rc = m_system->Ioctl(m_fd, VIDIOC_DQBUF, &b);
    if (rc == 0 && b.index < m_buffers.size()) {
        frame->index = b.index;
        // Limits the size to the mapped length, so a reader that trusts bytesUsed stays inside the
        // buffer. A damaged buffer is still returned as a Frame, with 0 bytes, so that the caller
        // can requeue it.
        frame->bytesUsed = std::min<std::uint32_t>(b.bytesused, static_cast<std::uint32_t>(m_buffers[b.index].length));
        // A buffer the driver marked as damaged carries no frame worth showing.
        if (b.flags & V4L2_BUF_FLAG_ERROR) frame->bytesUsed = 0;
        frame->sequence = b.sequence;
        // Widened before multiplying, to avoid 32-bit overflow: 5 s and 250000 us give 5250000.
        frame->timestampUs = std::int64_t{b.timestamp.tv_sec} * 1000000 + b.timestamp.tv_usec;
        frame->data = static_cast<const std::uint8_t*>(m_buffers[b.index].address);
        return WaitResult::Frame;
    }
    // While streaming with buffers queued, POLLERR or POLLHUP means the device went away (unplugged).
    if (rc == -ENODEV || (revents & (POLLERR | POLLHUP))) {
        DebugTracef("v4l2: %s is gone (%s)\n", m_path.c_str(), rc ? std::strerror(-rc) : "poll error");
        return WaitResult::Lost;
    }
    if (rc == -EAGAIN || rc == -EIO) return WaitResult::Timeout;  // a spurious wake-up or a dropped frame
    DebugTracef("v4l2: VIDIOC_DQBUF on %s failed: %s\n", m_path.c_str(), std::strerror(-rc));
    return WaitResult::Failed;
}

int CV4l2Device::Requeue(std::uint32_t index) {
    v4l2_buffer b{};
    b.index = index;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    return Call(VIDIOC_QBUF, &b, "VIDIOC_QBUF");
}

// The order matters: STREAMOFF ends the driver's use of the buffers, and they are unmapped before
// being freed because a driver may refuse to free mapped buffers with EBUSY. Each part has its own
// state, so a start that failed halfway is undone as far as it got, and a second call does
// nothing.
void CV4l2Device::StopStreaming() {
    if (m_streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Call(VIDIOC_STREAMOFF, &type, nullptr);  // a gone device answers ENODEV: nothing to do about it
        m_streaming = false;
    }
    for (const Mapping& m : m_buffers) m_system->Munmap(m.address, m.length);
    m_buffers.clear();
    if (m_requested) {
        m_requested = false;
        v4l2_requestbuffers r{};
        r.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        r.memory = V4L2_MEMORY_MMAP;
        // The count is left at 0, which asks the driver to free all its buffers.
        Call(VIDIOC_REQBUFS, &r, nullptr);
    }
}

}  // namespace platform::capture::v4l2
