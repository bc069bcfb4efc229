#include "platform/testing/CFakeV4l2System.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/vcam/loopback/LoopbackOutput.h"

namespace platform::testing {
namespace {

// Buffer offsets for mmap: far apart, as the kernel's are, so a wrong offset is caught.
constexpr long kBufferOffsetStep = 1L << 24;
constexpr std::size_t kPageBytes = 4096;
// The size a loopback device that holds its own format answers with.
constexpr std::uint32_t kClampedWidth = 640;
constexpr std::uint32_t kClampedHeight = 480;
// 0.12.x answers QUERYCAP with the kernel's version (6.1.197 in the rig) and
// hands readers sequence 0 for queued buffers; from 0.13 the module is taken
// to keep the writer's numbers.
constexpr std::uint32_t kFirstNumberingVersion = (0u << 16) | (13u << 8) | 0u;
constexpr std::uint32_t kRigKernelVersion = (6u << 16) | (1u << 8) | 197u;

std::size_t PageAligned(std::size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

void CopyText(std::uint8_t* to, std::size_t size, const std::string& text) {
    std::memset(to, 0, size);
    std::memcpy(to, text.data(), std::min(text.size(), size - 1));
}

std::uint32_t BytesPerPixelRow(std::uint32_t fourcc, std::uint32_t width) {
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV:
        case V4L2_PIX_FMT_UYVY: return width * 2;
        case V4L2_PIX_FMT_RGB24:
        case V4L2_PIX_FMT_BGR24: return width * 3;
        case V4L2_PIX_FMT_NV12:
        case V4L2_PIX_FMT_YUV420: return width;
        default: return 0;  // compressed
    }
}

std::uint32_t ImageBytes(std::uint32_t fourcc, std::uint32_t bytesPerLine, std::uint32_t width, std::uint32_t height) {
    if (fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_YUV420)
        return bytesPerLine * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
    if (bytesPerLine == 0) return width * height * 2;  // a JPEG never exceeds this in the fake
    return bytesPerLine * height;
}

std::uint32_t Snap(std::uint32_t value, std::uint32_t low, std::uint32_t high, std::uint32_t step) {
    value = std::clamp(value, low, high);
    if (step > 1) value = low + (value - low) / step * step;
    return value;
}

}  // namespace

void CFakeV4l2System::Add(FakeV4l2Device spec) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto device = std::make_unique<CaptureDevice>();
    device->spec = std::move(spec);
    if (!device->spec.formats.empty() && !device->spec.formats.front().sizes.empty()) {
        const FakeFormat& f = device->spec.formats.front();
        device->format.pixelformat = f.fourcc;
        device->format.width = f.sizes.front().width;
        device->format.height = f.sizes.front().height;
        Negotiate(*device, &device->format);
        if (!f.sizes.front().intervals.empty()) device->interval = f.sizes.front().intervals.front();
    }
    for (FakeControl& c : device->spec.controls) c.value = static_cast<std::int32_t>(c.defaultValue);
    m_devices.push_back(std::move(device));
}

void CFakeV4l2System::Unplug(const std::string& node) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (CaptureDevice* d = Find(node)) d->unplugged = true;
    }
    m_changed.notify_all();
}

CFakeV4l2System::CaptureDevice* CFakeV4l2System::Find(const std::string& node) {
    for (auto& d : m_devices)
        if (d->spec.node == node && !d->unplugged) return d.get();
    return nullptr;
}

const CFakeV4l2System::CaptureDevice* CFakeV4l2System::Find(const std::string& node) const {
    return const_cast<CFakeV4l2System*>(this)->Find(node);
}

CFakeV4l2System::CaptureDevice* CFakeV4l2System::CaptureOf(int fd) {
    auto it = m_descriptors.find(fd);
    return it == m_descriptors.end() ? nullptr : it->second.capture;
}

FakeLoopbackDevice* CFakeV4l2System::LoopbackOf(int fd) {
    const auto it = m_descriptors.find(fd);
    if (it == m_descriptors.end() || it->second.capture) return nullptr;
    const auto device = m_loopbacks.find(it->second.loopbackPath);
    if (device == m_loopbacks.end() || device->second.generation != it->second.generation) return nullptr;
    return &device->second;
}

bool CFakeV4l2System::PushFrame(const std::string& node, const std::vector<std::uint8_t>& bytes,
                                std::optional<std::uint32_t> bytesUsed, std::uint32_t flags) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        CaptureDevice* d = Find(node);
        if (!d || !d->streaming || d->queueOrder.empty()) return false;
        const std::size_t index = d->queueOrder.front();
        d->queueOrder.erase(d->queueOrder.begin());
        Buffer& b = d->buffers[index];
        const std::size_t n = std::min(bytes.size(), b.memory.size());
        std::memcpy(b.memory.data(), bytes.data(), n);
        b.bytesUsed = bytesUsed.value_or(static_cast<std::uint32_t>(n));
        b.flags = flags;
        b.sequence = d->sequence++;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        b.timestamp.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(now).count();
        b.timestamp.tv_usec = std::chrono::duration_cast<std::chrono::microseconds>(now).count() % 1000000;
        b.where = Buffer::Where::Done;
        d->doneOrder.push_back(index);
    }
    m_changed.notify_all();
    return true;
}

bool CFakeV4l2System::IsStreaming(const std::string& node) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const CaptureDevice* d = Find(node);
    return d && d->streaming;
}

std::size_t CFakeV4l2System::QueuedBuffers(const std::string& node) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const CaptureDevice* d = Find(node);
    return d ? d->queueOrder.size() : 0;
}

std::size_t CFakeV4l2System::OpenDescriptors(const std::string& node) const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::size_t n = 0;
    for (const auto& [fd, d] : m_descriptors) n += d.capture && d.capture->spec.node == node ? 1 : 0;
    return n;
}

std::size_t CFakeV4l2System::OpenDescriptors() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_descriptors.size();
}

std::size_t CFakeV4l2System::Mappings() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_mappings.size();
}

FakeLoopbackDevice& CFakeV4l2System::Add(const std::string& path, const std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    FakeLoopbackDevice& device = m_loopbacks[path];
    device = FakeLoopbackDevice{};
    device.generation = ++m_generation;
    device.path = path;
    device.name = name;
    device.card = name;
    return device;
}

void CFakeV4l2System::Remove(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_loopbacks.erase(path);
}

FakeLoopbackDevice CFakeV4l2System::Device(const std::string& path) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_loopbacks.find(path);
    return it == m_loopbacks.end() ? FakeLoopbackDevice{} : it->second;
}

v4l2_pix_format CFakeV4l2System::CurrentFormat(const std::string& node) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const CaptureDevice* d = Find(node);
    return d ? d->format : v4l2_pix_format{};
}

v4l2_fract CFakeV4l2System::CurrentInterval(const std::string& node) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const CaptureDevice* d = Find(node);
    return d ? d->interval : v4l2_fract{};
}

std::int32_t CFakeV4l2System::ControlValue(const std::string& node, std::uint32_t id) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (const CaptureDevice* d = Find(node))
        for (const FakeControl& c : d->spec.controls)
            if (c.id == id) return c.value;
    return -1;
}

int CFakeV4l2System::ButtonPresses(const std::string& node, std::uint32_t id) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const CaptureDevice* d = Find(node);
    if (!d) return 0;
    auto it = d->presses.find(id);
    return it == d->presses.end() ? 0 : it->second;
}

std::vector<std::pair<std::uint32_t, std::int32_t>> CFakeV4l2System::ControlWrites(const std::string& node) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const CaptureDevice* d = Find(node);
    return d ? d->writes : std::vector<std::pair<std::uint32_t, std::int32_t>>{};
}

std::vector<FakeControl> FakeMotionControls(capture::MotionForm form, bool panTilt, bool zoom) {
    using capture::MotionAxis;
    using capture::MotionForm;
    struct Range {
        MotionAxis axis;
        std::int64_t min, max, step, value;
    };
    const Range ranges[] = {
        {MotionAxis::Pan, -36000, 36000, 3600, 0},
        {MotionAxis::Tilt, -18000, 18000, 3600, 0},
        {MotionAxis::Zoom, 100, 500, 1, 100},
    };
    std::vector<FakeControl> controls;
    for (const Range& r : ranges) {
        if (r.axis == MotionAxis::Zoom ? !zoom : !panTilt) continue;
        FakeControl c;
        c.id = capture::MotionControlId(r.axis, form);
        c.name = capture::MotionControlName(r.axis, form);
        c.step = r.step;
        if (form == MotionForm::Absolute) {
            c.minimum = r.min;
            c.maximum = r.max;
            c.defaultValue = r.value;
        } else if (form == MotionForm::Relative) {
            c.maximum = r.max - r.min;
            c.minimum = -c.maximum;
            c.flags = V4L2_CTRL_FLAG_WRITE_ONLY;
        } else {
            c.minimum = -7;
            c.maximum = 7;
            c.step = 1;
        }
        controls.push_back(c);
    }
    return controls;
}

void CFakeV4l2System::FailNext(const std::string& node, unsigned long request, int error) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (CaptureDevice* d = Find(node)) d->failures[request] = error;
}

void CFakeV4l2System::FailOpens(const std::string& node, int error) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (CaptureDevice* d = Find(node)) d->openError = error;
}

std::vector<v4l2::V4l2Node> CFakeV4l2System::ListNodes() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<v4l2::V4l2Node> nodes;
    for (const auto& d : m_devices)
        if (!d->unplugged) nodes.push_back({d->spec.node, d->spec.card});
    for (const auto& [path, device] : m_loopbacks) nodes.push_back({path, device.name});
    return nodes;
}

std::vector<std::string> CFakeV4l2System::StableLinks(const std::string& node) {
    std::lock_guard<std::mutex> guard(m_lock);
    const CaptureDevice* d = Find(node);
    return d ? d->spec.links : std::vector<std::string>{};
}

int CFakeV4l2System::Open(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    CaptureDevice* d = Find(path);
    if (!d)
        for (auto& candidate : m_devices)
            if (!candidate->unplugged &&
                std::find(candidate->spec.links.begin(), candidate->spec.links.end(), path) != candidate->spec.links.end())
                d = candidate.get();
    if (d && d->openError != 0) return -d->openError;
    if (d) {
        const int fd = m_nextFd++;
        m_descriptors[fd] = Descriptor{d, {}, 0};
        ++d->openCount;
        return fd;
    }
    const auto loopback = m_loopbacks.find(path);
    if (loopback == m_loopbacks.end()) return -ENOENT;
    if (loopback->second.open) return -EBUSY;  // one writer per device is all the feed may take
    loopback->second.open = true;
    ++loopback->second.opens;
    const int fd = m_nextFd++;
    m_descriptors[fd] = Descriptor{nullptr, path, loopback->second.generation};
    return fd;
}

int CFakeV4l2System::Close(int fd) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_descriptors.count(fd)) return -EBADF;
        if (CaptureDevice* d = CaptureOf(fd)) {
            if (d->bufferOwner == fd) {
                d->streaming = false;
                FreeBuffers(*d);
            }
            --d->openCount;
        } else if (FakeLoopbackDevice* loopback = LoopbackOf(fd)) {
            loopback->open = false;
            loopback->subscribed = false;
        }
        m_descriptors.erase(fd);
    }
    m_changed.notify_all();
    return 0;
}

void CFakeV4l2System::FreeBuffers(CaptureDevice& d) {
    d.buffers.clear();
    d.queueOrder.clear();
    d.doneOrder.clear();
    d.bufferOwner = -1;
}

const FakeFrameSize* CFakeV4l2System::SizeOf(const CaptureDevice& d, std::uint32_t fourcc, std::uint32_t w,
                                             std::uint32_t h) const {
    for (const FakeFormat& f : d.spec.formats) {
        if (f.fourcc != fourcc) continue;
        for (const FakeFrameSize& s : f.sizes) {
            if (s.stepwise) {
                const v4l2_frmsize_stepwise& r = *s.stepwise;
                if (w >= r.min_width && w <= r.max_width && h >= r.min_height && h <= r.max_height) return &s;
            } else if (s.width == w && s.height == h) {
                return &s;
            }
        }
    }
    return nullptr;
}

void CFakeV4l2System::Negotiate(const CaptureDevice& d, v4l2_pix_format* pix) const {
    const FakeFormat* format = nullptr;
    for (const FakeFormat& f : d.spec.formats)
        if (f.fourcc == pix->pixelformat) format = &f;
    if (!format) format = &d.spec.formats.front();
    pix->pixelformat = format->fourcc;
    // The nearest size by area difference, as drivers commonly choose.
    std::uint32_t bestW = 0, bestH = 0;
    std::int64_t bestDistance = -1;
    for (const FakeFrameSize& s : format->sizes) {
        std::uint32_t w = s.width, h = s.height;
        if (s.stepwise) {
            w = Snap(pix->width, s.stepwise->min_width, s.stepwise->max_width, s.stepwise->step_width);
            h = Snap(pix->height, s.stepwise->min_height, s.stepwise->max_height, s.stepwise->step_height);
        }
        const std::int64_t distance = std::llabs(std::int64_t{w} * h - std::int64_t{pix->width} * pix->height) +
                                      std::llabs(std::int64_t{w} - pix->width);
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            bestW = w;
            bestH = h;
        }
    }
    pix->width = bestW;
    pix->height = bestH;
    pix->field = V4L2_FIELD_NONE;
    const std::uint32_t row = BytesPerPixelRow(pix->pixelformat, pix->width);
    const bool packed = pix->pixelformat != V4L2_PIX_FMT_NV12 && pix->pixelformat != V4L2_PIX_FMT_YUV420;
    pix->bytesperline = row == 0 ? 0 : row + (packed ? d.spec.rowPadding : 0);
    pix->sizeimage = ImageBytes(pix->pixelformat, pix->bytesperline, pix->width, pix->height);
}

int CFakeV4l2System::Ioctl(int fd, unsigned long request, void* argument) {
    int rc;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_descriptors.count(fd)) return -EBADF;
        if (FakeLoopbackDevice* loopback = LoopbackOf(fd)) return LoopbackIoctl(*loopback, request, argument);
        CaptureDevice* d = CaptureOf(fd);
        if (!d || d->unplugged) return -ENODEV;
        if (auto it = d->failures.find(request); it != d->failures.end()) {
            const int error = it->second;
            d->failures.erase(it);
            return -error;
        }
        rc = CaptureIoctl(fd, *d, request, argument);
    }
    m_changed.notify_all();
    return rc;
}

int CFakeV4l2System::CaptureIoctl(int fd, CaptureDevice& d, unsigned long request, void* argument) {
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(argument);
            *cap = v4l2_capability{};
            CopyText(cap->driver, sizeof cap->driver, d.spec.driver);
            CopyText(cap->card, sizeof cap->card, d.spec.card);
            CopyText(cap->bus_info, sizeof cap->bus_info, d.spec.busInfo);
            cap->version = 0x060100;
            cap->device_caps = d.spec.deviceCaps;
            cap->capabilities = d.spec.deviceCaps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* f = static_cast<v4l2_fmtdesc*>(argument);
            if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= d.spec.formats.size()) return -EINVAL;
            const FakeFormat& format = d.spec.formats[f->index];
            f->pixelformat = format.fourcc;
            f->flags = format.fourcc == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
            CopyText(f->description, sizeof f->description, format.description);
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* s = static_cast<v4l2_frmsizeenum*>(argument);
            for (const FakeFormat& f : d.spec.formats) {
                if (f.fourcc != s->pixel_format) continue;
                if (s->index >= f.sizes.size()) return -EINVAL;
                const FakeFrameSize& size = f.sizes[s->index];
                if (size.stepwise) {
                    s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                    s->stepwise = *size.stepwise;
                } else {
                    s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                    s->discrete = {size.width, size.height};
                }
                return 0;
            }
            return -EINVAL;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* i = static_cast<v4l2_frmivalenum*>(argument);
            const FakeFrameSize* size = SizeOf(d, i->pixel_format, i->width, i->height);
            if (!size) return -EINVAL;
            if (size->intervalRange) {
                if (i->index != 0) return -EINVAL;
                i->type = V4L2_FRMIVAL_TYPE_STEPWISE;
                i->stepwise = *size->intervalRange;
                return 0;
            }
            if (i->index >= size->intervals.size()) return -EINVAL;
            i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            i->discrete = size->intervals[i->index];
            return 0;
        }
        case VIDIOC_G_FMT: {
            auto* f = static_cast<v4l2_format*>(argument);
            if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
            f->fmt.pix = d.format;
            return 0;
        }
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT: {
            auto* f = static_cast<v4l2_format*>(argument);
            if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d.spec.formats.empty()) return -EINVAL;
            if (request == VIDIOC_S_FMT && d.bufferOwner >= 0) return -EBUSY;
            Negotiate(d, &f->fmt.pix);
            if (request == VIDIOC_S_FMT) d.format = f->fmt.pix;
            return 0;
        }
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(argument);
            if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
            if (request == VIDIOC_S_PARM && p->parm.capture.timeperframe.denominator != 0) {
                const v4l2_fract want = p->parm.capture.timeperframe;
                const FakeFrameSize* size = SizeOf(d, d.format.pixelformat, d.format.width, d.format.height);
                v4l2_fract chosen = want;
                if (size && !size->intervals.empty()) {
                    double best = -1;
                    for (const v4l2_fract& i : size->intervals) {
                        const double gap = std::abs(double(i.numerator) / i.denominator -
                                                    double(want.numerator) / want.denominator);
                        if (best < 0 || gap < best) {
                            best = gap;
                            chosen = i;
                        }
                    }
                }
                d.interval = chosen;
            }
            p->parm.capture = v4l2_captureparm{};
            p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            p->parm.capture.timeperframe = d.interval;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(argument);
            if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return -EINVAL;
            if (d.bufferOwner >= 0 && d.bufferOwner != fd) return -EBUSY;
            if (d.streaming) return -EBUSY;
            FreeBuffers(d);
            if (r->count == 0) return 0;
            r->count = std::min(r->count, d.spec.maxBuffers);
            d.buffers.resize(r->count);
            for (Buffer& b : d.buffers) b.memory.assign(d.format.sizeimage, 0);
            d.bufferOwner = fd;
            return 0;
        }
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF:
        case VIDIOC_DQBUF: {
            auto* b = static_cast<v4l2_buffer*>(argument);
            if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP) return -EINVAL;
            if (d.bufferOwner != fd) return -EBUSY;
            if (request == VIDIOC_DQBUF) {
                if (!d.streaming) return -EINVAL;
                if (d.doneOrder.empty()) return -EAGAIN;
                const std::size_t index = d.doneOrder.front();
                d.doneOrder.erase(d.doneOrder.begin());
                Buffer& buffer = d.buffers[index];
                buffer.where = Buffer::Where::Dequeued;
                b->index = static_cast<std::uint32_t>(index);
                b->bytesused = buffer.bytesUsed;
                b->flags = buffer.flags;
                b->sequence = buffer.sequence;
                b->timestamp = buffer.timestamp;
                b->length = static_cast<std::uint32_t>(buffer.memory.size());
                b->m.offset = static_cast<std::uint32_t>(index * kBufferOffsetStep);
                return 0;
            }
            if (b->index >= d.buffers.size()) return -EINVAL;
            Buffer& buffer = d.buffers[b->index];
            if (request == VIDIOC_QUERYBUF) {
                b->length = static_cast<std::uint32_t>(buffer.memory.size());
                b->m.offset = static_cast<std::uint32_t>(b->index * kBufferOffsetStep);
                b->flags = buffer.where == Buffer::Where::Queued ? V4L2_BUF_FLAG_QUEUED : 0;
                return 0;
            }
            if (buffer.where != Buffer::Where::Dequeued) return -EINVAL;
            buffer.where = Buffer::Where::Queued;
            d.queueOrder.push_back(b->index);
            return 0;
        }
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF: {
            if (*static_cast<int*>(argument) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
            if (d.bufferOwner != fd) return -EBUSY;
            d.streaming = request == VIDIOC_STREAMON;
            if (!d.streaming) {
                // STREAMOFF hands every buffer back, filled or not.
                for (Buffer& b : d.buffers) b.where = Buffer::Where::Dequeued;
                d.queueOrder.clear();
                d.doneOrder.clear();
            }
            return 0;
        }
        case VIDIOC_QUERY_EXT_CTRL: {
            auto* q = static_cast<v4l2_query_ext_ctrl*>(argument);
            const std::uint32_t next = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
            const FakeControl* found = nullptr;
            if (q->id & next) {
                const std::uint32_t after = q->id & ~next;
                for (const FakeControl& c : d.spec.controls)
                    if (c.id > after && (!found || c.id < found->id)) found = &c;
            } else {
                for (const FakeControl& c : d.spec.controls)
                    if (c.id == q->id) found = &c;
            }
            if (!found) return -EINVAL;
            *q = v4l2_query_ext_ctrl{};
            q->id = found->id;
            q->type = found->type;
            CopyText(reinterpret_cast<std::uint8_t*>(q->name), sizeof q->name, found->name);
            q->minimum = found->minimum;
            q->maximum = found->maximum;
            q->step = static_cast<std::uint64_t>(found->step);
            q->default_value = found->defaultValue;
            q->flags = found->flags;
            q->elem_size = 4;
            q->elems = q->nr_of_dims = 0;
            q->elems = 1;
            return 0;
        }
        case VIDIOC_QUERYMENU: {
            auto* m = static_cast<v4l2_querymenu*>(argument);
            for (const FakeControl& c : d.spec.controls) {
                if (c.id != m->id) continue;
                auto it = c.menu.find(m->index);
                if (it == c.menu.end()) return -EINVAL;
                CopyText(m->name, sizeof m->name, it->second);
                return 0;
            }
            return -EINVAL;
        }
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL: {
            auto* v = static_cast<v4l2_control*>(argument);
            for (FakeControl& c : d.spec.controls) {
                if (c.id != v->id) continue;
                if (request == VIDIOC_G_CTRL) {
                    if (c.type == V4L2_CTRL_TYPE_BUTTON || (c.flags & V4L2_CTRL_FLAG_WRITE_ONLY)) return -EACCES;
                    v->value = c.value;
                    return 0;
                }
                if (c.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED)) return -EACCES;
                if (c.type == V4L2_CTRL_TYPE_BUTTON) {
                    ++d.presses[c.id];
                    return 0;
                }
                if (c.type == V4L2_CTRL_TYPE_MENU && !c.menu.count(static_cast<std::uint32_t>(v->value))) return -EINVAL;
                if (v->value < c.minimum || v->value > c.maximum) return -ERANGE;
                c.value = v->value;
                d.writes.emplace_back(c.id, v->value);
                return 0;
            }
            return -EINVAL;
        }
        default: return -ENOTTY;
    }
}

void* CFakeV4l2System::Mmap(int fd, std::size_t length, long offset, int* error) {
    std::lock_guard<std::mutex> guard(m_lock);
    *error = 0;
    if (FakeLoopbackDevice* loopback = LoopbackOf(fd)) return LoopbackMmap(*loopback, length, offset, error);
    CaptureDevice* d = CaptureOf(fd);
    if (!d) {
        *error = m_descriptors.count(fd) ? -ENODEV : -EBADF;
        return nullptr;
    }
    return CaptureMmap(*d, length, offset, error);
}

void* CFakeV4l2System::CaptureMmap(CaptureDevice& d, std::size_t length, long offset, int* error) {
    const auto index = static_cast<std::size_t>(offset / kBufferOffsetStep);
    if (d.unplugged) *error = -ENODEV;
    else if (offset % kBufferOffsetStep != 0 || index >= d.buffers.size()) *error = -EINVAL;
    else if (d.buffers[index].memory.size() < length) *error = -EINVAL;
    if (*error) return nullptr;
    void* p = d.buffers[index].memory.data();
    m_mappings[p] = Mapping{length, nullptr};
    return p;
}

void* CFakeV4l2System::LoopbackMmap(FakeLoopbackDevice& device, std::size_t length, long offset, int* error) {
    const auto index = static_cast<std::size_t>(offset / kBufferOffsetStep);
    if (offset % kBufferOffsetStep != 0 || index >= device.buffers.size() || length > device.buffers[index]->size()) {
        *error = -EINVAL;
        return nullptr;
    }
    void* address = device.buffers[index]->data();
    m_mappings[address] = Mapping{length, device.buffers[index]};
    return address;
}

int CFakeV4l2System::Munmap(void* address, std::size_t length) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_mappings.find(address);
    if (it == m_mappings.end() || it->second.length != length) return -EINVAL;
    m_mappings.erase(it);
    return 0;
}

int CFakeV4l2System::Poll(int fd, short events, int timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_descriptors.count(fd) && !CaptureOf(fd)) {
        // The loopback output only ever asks whether a usage event waits.
        const FakeLoopbackDevice* device = LoopbackOf(fd);
        if (!device) return POLLERR | POLLHUP;
        return (events & POLLPRI) && device->subscribed && !device->usageEvents.empty() ? POLLPRI : 0;
    }
    int revents = 0;
    const auto ready = [&] {
        CaptureDevice* d = CaptureOf(fd);
        if (!d) revents = POLLNVAL;
        else if (d->unplugged) revents = POLLERR | POLLHUP;
        else if (!d->streaming) revents = POLLERR;  // as the kernel answers before STREAMON
        else if (!d->doneOrder.empty()) revents = (POLLIN | POLLRDNORM) & events;
        else revents = 0;
        return revents != 0;
    };
    m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
    return revents;
}

long CFakeV4l2System::Write(int fd, const void* data, std::size_t length) {
    std::lock_guard<std::mutex> guard(m_lock);
    FakeLoopbackDevice* device = LoopbackOf(fd);
    if (!device) return m_descriptors.count(fd) ? (CaptureOf(fd) ? -EINVAL : -ENODEV) : -EBADF;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The module copies at most one buffer of the format's size.
    const std::size_t taken = std::min<std::size_t>(length, device->format.sizeimage);
    device->frames.emplace_back(bytes, bytes + taken);
    device->readSequences.push_back(device->writtenSequence++);
    return static_cast<long>(taken);
}

int CFakeV4l2System::CountOtherOpeners(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (const auto it = m_loopbacks.find(path); it != m_loopbacks.end()) return it->second.otherOpeners;
    return Find(path) ? 0 : -ENOENT;
}

int CFakeV4l2System::LoopbackIoctl(FakeLoopbackDevice& device, unsigned long request, void* argument) {
    if (const auto failure = device.failures.find(request); failure != device.failures.end()) return -failure->second;
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(argument);
            *cap = v4l2_capability{};
            CopyText(cap->driver, sizeof cap->driver, "v4l2 loopback");
            CopyText(cap->card, sizeof cap->card, device.card);
            cap->version = device.version >= kFirstNumberingVersion ? device.version : kRigKernelVersion;
            cap->device_caps = device.caps;
            cap->capabilities = device.caps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto* format = static_cast<v4l2_format*>(argument);
            if (format->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return -EINVAL;
            if (device.refusedFormats.count(format->fmt.pix.pixelformat)) return -EBUSY;
            if (device.clampSize) {
                format->fmt.pix.width = kClampedWidth;
                format->fmt.pix.height = kClampedHeight;
            }
            device.format = format->fmt.pix;
            return 0;
        }
        case VIDIOC_S_PARM: {
            auto* parm = static_cast<v4l2_streamparm*>(argument);
            if (parm->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return -EINVAL;
            device.timePerFrame = parm->parm.output.timeperframe;
            return 0;
        }
        case VIDIOC_SUBSCRIBE_EVENT: {
            auto* subscription = static_cast<v4l2_event_subscription*>(argument);
            if (device.version < vcam::kFirstUsageEventVersion || subscription->type != vcam::kClientUsageEvent)
                return -EINVAL;
            device.subscribed = true;
            return 0;
        }
        case VIDIOC_DQEVENT: {
            if (!device.subscribed || device.usageEvents.empty()) return -ENOENT;
            auto* event = static_cast<v4l2_event*>(argument);
            *event = v4l2_event{};
            event->type = vcam::kClientUsageEvent;
            const std::uint32_t count = device.usageEvents.front();
            device.usageEvents.pop_front();
            std::memcpy(event->u.data, &count, sizeof count);
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* wanted = static_cast<v4l2_requestbuffers*>(argument);
            if (wanted->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || wanted->memory != V4L2_MEMORY_MMAP) return -EINVAL;
            if (device.streaming) return -EBUSY;
            wanted->count = std::min(wanted->count, device.maxBuffers);
            device.buffers.clear();
            device.doneBuffers.clear();
            const std::size_t bytes = PageAligned(device.format.sizeimage);
            for (std::uint32_t i = 0; i < wanted->count; ++i)
                device.buffers.push_back(std::make_shared<std::vector<std::uint8_t>>(bytes));
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            if (buffer->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || buffer->index >= device.buffers.size()) return -EINVAL;
            buffer->length = static_cast<std::uint32_t>(device.buffers[buffer->index]->size());
            buffer->m.offset = static_cast<std::uint32_t>(buffer->index * kBufferOffsetStep);
            return 0;
        }
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF: {
            if (*static_cast<int*>(argument) != V4L2_BUF_TYPE_VIDEO_OUTPUT || device.buffers.empty()) return -EINVAL;
            device.streaming = request == VIDIOC_STREAMON;
            if (!device.streaming) device.doneBuffers.clear();
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            if (!device.streaming || buffer->index >= device.buffers.size() || buffer->memory != V4L2_MEMORY_MMAP ||
                buffer->bytesused > device.buffers[buffer->index]->size())
                return -EINVAL;
            // One buffer queued twice without DQBUF between is the caller's fault.
            if (std::find(device.doneBuffers.begin(), device.doneBuffers.end(), buffer->index) !=
                device.doneBuffers.end())
                return -EINVAL;
            const auto& memory = *device.buffers[buffer->index];
            device.frames.emplace_back(memory.begin(), memory.begin() + buffer->bytesused);
            ++device.framesQueued;
            device.queuedIndices.push_back(buffer->index);
            device.queuedBuffers.push_back(*buffer);
            device.readSequences.push_back(device.version >= kFirstNumberingVersion ? buffer->sequence : 0);
            device.doneBuffers.push_back(buffer->index);
            return 0;
        }
        case VIDIOC_DQBUF: {
            if (!device.streaming) return -EINVAL;
            if (device.holdBuffers || device.doneBuffers.empty()) return -EAGAIN;
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            buffer->index = device.doneBuffers.front();
            device.doneBuffers.pop_front();
            return 0;
        }
        default: return -ENOTTY;
    }
}

}  // namespace platform::testing
