#include "remote/MjpegFanout.h"

#include <algorithm>
#include <chrono>

#include "platform/kernel/ThreadName.h"

namespace remote {

MjpegFanout::MjpegFanout(Source source, CameraInterval cameraInterval)
    : m_source(std::move(source)), m_cameraInterval(std::move(cameraInterval)) {}

MjpegFanout::~MjpegFanout() {
    Stop();
    JoinProducer();
}

MjpegFanout::ViewerHandle MjpegFanout::Join(std::uint32_t intervalMs, std::function<void()> wake) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped) return nullptr;
    m_viewers.push_back(Entry{intervalMs, std::move(wake)});
    auto viewer = std::make_shared<Viewer>(std::prev(m_viewers.end()));
    if (!m_producer.joinable()) m_producer = std::thread([this, generation = m_generation] { Produce(generation); });
    m_changed.notify_all();
    return viewer;
}

void MjpegFanout::Leave(const ViewerHandle& viewer) {
    if (!viewer) return;
    std::lock_guard<std::mutex> hold(m_lock);
    if (viewer->m_left) return;
    viewer->m_left = true;
    m_viewers.erase(viewer->m_place);
}

MjpegFanout::Frame MjpegFanout::Latest() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_latest;
}

bool MjpegFanout::Stopped() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stopped;
}

std::size_t MjpegFanout::Viewers() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_viewers.size();
}

std::uint64_t MjpegFanout::Encodings() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_latest.number;
}

void MjpegFanout::Stop() {
    std::vector<std::function<void()>> wakes;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopped = true;
        ++m_generation;
        if (m_producer.joinable()) m_ended.push_back(std::move(m_producer));
        for (const Entry& entry : m_viewers) wakes.push_back(entry.wake);
    }
    m_changed.notify_all();
    for (const auto& wake : wakes) wake();
}

void MjpegFanout::JoinProducer() {
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ended.swap(m_ended);
    }
    for (std::thread& producer : ended) producer.join();
}

void MjpegFanout::Restart() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopped = false;
    m_latest = Frame{};
}

// The fastest viewer's interval, held to the camera's.
std::uint32_t MjpegFanout::PaceLocked() const {
    std::uint32_t fastest = UINT32_MAX;
    for (const Entry& entry : m_viewers) fastest = std::min(fastest, entry.intervalMs);
    return std::max(fastest, m_cameraInterval());
}

void MjpegFanout::Produce(std::uint64_t generation) {
    platform::NameThisThread("mjpeg frames");
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> hold(m_lock);
    const auto ended = [&] { return m_generation != generation; };
    Clock::time_point due = Clock::now();
    while (!ended()) {
        if (m_viewers.empty()) {
            m_changed.wait(hold, [&] { return ended() || !m_viewers.empty(); });
            due = Clock::now();
            continue;
        }
        if (m_changed.wait_until(hold, due, ended)) break;
        const Clock::time_point started = Clock::now();
        hold.unlock();
        Bytes jpeg = m_source();
        hold.lock();
        if (ended()) break;
        if (!jpeg || jpeg->empty()) {
            due = Clock::now() + std::chrono::milliseconds(kNoFrameRetryMs);
            continue;
        }
        // Start to start, so the pace holds however long an encoding takes;
        // one that took longer than the pace is not made up for.
        due = std::max(started + std::chrono::milliseconds(PaceLocked()), Clock::now());
        m_latest = Frame{m_latest.number + 1, std::move(jpeg)};
        std::vector<std::function<void()>> wakes;
        wakes.reserve(m_viewers.size());
        for (const Entry& entry : m_viewers) wakes.push_back(entry.wake);
        hold.unlock();
        for (const auto& wake : wakes) wake();
        hold.lock();
    }
}

}  // namespace remote
