#include "platform/vcam/pipewire/PipeWireFeed.h"

#include <time.h>

#include <cstring>

#include "platform/kernel/Clock.h"
#include "platform/kernel/ThreadName.h"

namespace platform::vcam {

namespace {

constexpr const char* kThreadName = "pipewire feed";

// The clock PipeWire stamps its own cycles with, so a reader can compare.
std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

PipeWireFeed::PipeWireFeed(std::shared_ptr<IPipeWireSystem> system, PipeWireFeedOptions options)
    : m_system(std::move(system)),
      m_options(std::move(options)),
      m_pictureBytes(static_cast<std::size_t>(m_options.width > 0 ? m_options.width : 0) *
                     static_cast<std::size_t>(m_options.height > 0 ? m_options.height : 0) *
                     platform::FrameBytesPerPixel(m_options.pixels)) {
    m_pending.resize(m_pictureBytes);
    m_picture.resize(m_pictureBytes);
    m_thread = std::thread([this] { Run(); });
}

PipeWireFeed::~PipeWireFeed() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool PipeWireFeed::Deliver(const std::uint8_t* picture, int width, int height) {
    if (!picture || width != m_options.width || height != m_options.height || m_pictureBytes == 0) return false;
    const std::int64_t pts = MonotonicNs();
    {
        std::unique_lock<std::mutex> node(m_nodeLock, std::try_to_lock);
        if (node.owns_lock() && m_node && SendPicture(picture, pts, true)) return true;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto now = std::chrono::steady_clock::now();
        if (m_readers == 0) {
            if (now - m_lastIdleCopy < std::chrono::milliseconds(kPipeWireIdleCopyIntervalMs)) return true;
            m_lastIdleCopy = now;
        }
        std::memcpy(m_pending.data(), picture, m_pictureBytes);
        m_pendingFresh = true;
        m_pendingPts = pts;
    }
    m_wake.notify_one();
    return true;
}

std::uint32_t PipeWireFeed::Readers() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_readers;
}

bool PipeWireFeed::Published() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_published;
}

PipeWireFeedCounts PipeWireFeed::Counts() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_counts;
}

void PipeWireFeed::Run() {
    platform::NameThisThread(kThreadName);
    platform::Clock& clock = platform::ProgramClock();
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
        const auto now = clock.Now();
        lock.unlock();
        Maintain(now);
        lock.lock();
        if (m_stop) break;
        const bool fresh = m_pendingFresh;
        if (fresh) {
            m_picture.swap(m_pending);
            m_picturePts = m_pendingPts;
            m_pendingFresh = false;
            m_havePicture = true;
        }
        m_nodeChanged = false;
        lock.unlock();

        {
            std::lock_guard<std::mutex> node(m_nodeLock);
            if (m_node) {
                const PipeWireNodeState state = m_node->State();
                SetReaders(static_cast<std::uint32_t>(state.readers));
                if (state.refused > m_refusedTold) {
                    m_refusedTold = state.refused;
                    Notice("an application was turned away from the PipeWire camera: " +
                           std::to_string(m_options.maxReaders) + " read it already");
                }
                if (!(fresh && SendPicture(m_picture.data(), m_picturePts, true)) &&
                    now - m_lastSent >= std::chrono::milliseconds(kPipeWireRepeatIntervalMs))
                    SendRepeat();
            }
        }

        lock.lock();
        auto until = now + std::chrono::milliseconds(kPipeWireRepeatIntervalMs);
        if (!m_node && m_nextPublish < until) until = m_nextPublish;
        clock.WaitUntil(lock, m_wake, until, [this] { return m_stop || m_pendingFresh || m_nodeChanged; });
    }
    lock.unlock();
    {
        std::lock_guard<std::mutex> node(m_nodeLock);
        m_node.reset();
    }
    SetReaders(0);
    SetPublished(false);
}

void PipeWireFeed::Maintain(platform::Clock::TimePoint now) {
    const std::string label = "the PipeWire camera \"" + m_options.nodeDescription + "\"";
    std::unique_lock<std::mutex> node(m_nodeLock);
    if (m_node) {
        const PipeWireNodeState state = m_node->State();
        if (state.connected) return;
        m_node.reset();
        m_converter.reset();
        node.unlock();
        m_refusedTold = 0;
        SetReaders(0);
        SetPublished(false);
        Notice(label + " is gone (" + state.error + "); it comes back when PipeWire does");
        m_toldUnavailable = true;
        m_nextPublish = now + std::chrono::milliseconds(kPipeWireRetryIntervalMs);
        return;
    }
    node.unlock();
    if (now < m_nextPublish) return;

    PipeWireNodeSpec spec;
    spec.name = m_options.nodeName;
    spec.description = m_options.nodeDescription;
    spec.offers = PipeWireOffers(m_options.width, m_options.height);
    spec.rate = PipeWireRateFromInterval(m_options.frameInterval);
    spec.maxReaders = m_options.maxReaders;
    spec.changed = [this] {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_nodeChanged = true;
        }
        m_wake.notify_one();
    };
    std::string why;
    std::unique_ptr<IPipeWireNode> published = m_system->Publish(spec, &why);
    if (!published) {
        if (!m_toldUnavailable)
            Notice(label + " is not published (" + why +
                   "); applications reach the camera through the other outputs");
        m_toldUnavailable = true;
        m_nextPublish = now + std::chrono::milliseconds(kPipeWireRetryIntervalMs);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_nodeLock);
        m_node = std::move(published);
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_counts.publishes;
    }
    SetPublished(true);
    if (m_toldUnavailable)
        Notice(label + " is published again");
    else if (!m_everPublished)
        Notice(label + " is published (node \"" + m_options.nodeName + "\")");
    m_toldUnavailable = false;
    m_everPublished = true;
}

bool PipeWireFeed::SendPicture(const std::uint8_t* picture, std::int64_t ptsNs, bool fresh) {
    const PipeWireNodeState state = m_node->State();
    if (!state.format) return false;
    if (!m_converter || m_converter->Layout().format != *state.format)
        m_converter = std::make_unique<PipeWireConverter>(*state.format, m_options.pixels, m_options.width,
                                                          m_options.height);
    bool converted = false;
    const int rc = m_node->Send(*state.format, ptsNs, [&](std::uint8_t* frame) {
        converted = m_converter->Convert(picture, frame);
        return converted;
    });
    if (rc == 1) m_lastSent = platform::ProgramClock().Now();
    std::lock_guard<std::mutex> guard(m_lock);
    if (converted) ++m_counts.conversions;
    if (rc == 1) {
        ++m_counts.framesSent;
        if (!fresh) ++m_counts.repeats;
    }
    return rc == 1;
}

void PipeWireFeed::SendRepeat() {
    const PipeWireNodeState state = m_node->State();
    if (!state.format) return;
    if (m_node->Repeat(*state.format, MonotonicNs()) == 1) {
        m_lastSent = platform::ProgramClock().Now();
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_counts.framesSent;
        ++m_counts.repeats;
        return;
    }
    // Nothing sent since the format was negotiated: the picture kept for this is the one to show.
    if (m_havePicture) SendPicture(m_picture.data(), MonotonicNs(), true);
}

void PipeWireFeed::SetReaders(std::uint32_t readers) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_readers == readers) return;
        m_readers = readers;
    }
    if (m_options.readers) m_options.readers(readers);
}

void PipeWireFeed::SetPublished(bool published) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_published == published) return;
        m_published = published;
    }
    if (m_options.published) m_options.published(published);
}

void PipeWireFeed::Notice(const std::string& text) {
    if (m_options.notice) m_options.notice(text);
}

}  // namespace platform::vcam
