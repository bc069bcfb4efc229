#include "platform/vcam/loopback/LoopbackFeed.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string_view>

#include "platform/kernel/Clock.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/ThreadName.h"

namespace platform::vcam {
namespace {

// Pictures carry the steady clock's time, the one V4L2 stamps buffers with;
// the feed's own intervals run on the program clock.
using Steady = std::chrono::steady_clock;

std::size_t PictureBytes(const LoopbackFeedOptions& options) {
    if (options.width <= 0 || options.height <= 0) return 0;
    // YUY2 carries a chroma pair for every two pixels: an odd width has no layout.
    if (options.pixels == platform::FramePixels::Yuy2TopDown && options.width % 2 != 0) return 0;
    return static_cast<std::size_t>(options.width) * options.height * platform::FrameBytesPerPixel(options.pixels);
}

}  // namespace

// The size check requires at least one digit after the space: "Vistrelo 2" passes, while "Vistrelo
// " and "Vistrelo2" are too short.
bool IsLoopbackLabel(const std::string& name) {
    const std::string label = kLoopbackLabel;
    if (name == label) return true;
    if (name.size() < label.size() + 2 || name.compare(0, label.size(), label) != 0 || name[label.size()] != ' ')
        return false;
    // The cast matters because isdigit is undefined for negative char values, which non-ASCII
    // names can contain.
    return std::all_of(name.begin() + static_cast<long>(label.size()) + 1, name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

int VideoNumberOf(const std::string& path) {
    constexpr std::string_view kPrefix = "/dev/video";
    if (path.size() <= kPrefix.size() || path.compare(0, kPrefix.size(), kPrefix) != 0) return -1;
    int number = -1;
    const char* first = path.data() + kPrefix.size();
    const char* last = path.data() + path.size();
    const auto [end, error] = std::from_chars(first, last, number);
    return error == std::errc() && end == last && number >= 0 ? number : -1;
}

LoopbackFeed::LoopbackFeed(std::shared_ptr<IV4l2System> system, LoopbackFeedOptions options)
    : m_system(std::move(system)),
      m_options(std::move(options)),
      m_pictureBytes(PictureBytes(m_options)) {
    m_pending.resize(m_pictureBytes);
    m_picture.resize(m_pictureBytes);
    m_thread = std::thread([this] { Run(); });
}

LoopbackFeed::~LoopbackFeed() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // Run must have returned before the members it uses are destroyed.
    m_thread.join();
}

bool LoopbackFeed::Deliver(const std::uint8_t* picture, int width, int height) {
    if (!picture || width != m_options.width || height != m_options.height || m_pictureBytes == 0) return false;
    bool fed = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        fed = !m_devices.empty();
        if (!fed) {
            // Nobody to feed: a recent picture for a newcomer is enough, and
            // the feed's thread takes it at its next scan without a wake-up.
            const Steady::time_point now = Steady::now();
            if (now - m_lastIdleCopy < std::chrono::milliseconds(kIdleCopyIntervalMs)) return true;
            m_lastIdleCopy = now;
        }
        std::memcpy(m_pending.data(), picture, m_pictureBytes);
        m_pendingTime = Steady::now();
        m_pendingFresh = true;
    }
    if (fed) m_wake.notify_one();
    return true;
}

std::vector<std::string> LoopbackFeed::Devices() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_devices;
}

std::uint32_t LoopbackFeed::Readers() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_readers;
}

void LoopbackFeed::Run() {
    platform::NameThisThread("loopback feed");
    Clock& clock = platform::ProgramClock();
    Clock::TimePoint nextScan = clock.Now();
    Clock::TimePoint nextOpenerCount = nextScan;
    Clock::TimePoint lastWrite = nextScan;
    for (;;) {
        bool fresh = false;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            Clock::TimePoint until = std::min(nextScan, nextOpenerCount);
            if (m_havePicture && !m_outputs.empty())
                until = std::min(until, lastWrite + std::chrono::milliseconds(kRepeatIntervalMs));
            clock.WaitUntil(guard, m_wake, until, [&] { return m_stop || m_pendingFresh; });
            if (m_stop) break;
            if (m_pendingFresh) {
                m_picture.swap(m_pending);
                m_pictureTime = m_pendingTime;
                m_pendingFresh = false;
                m_havePicture = true;
                ++m_pictureSequence;
                fresh = true;
            }
        }
        const Clock::TimePoint now = clock.Now();
        if (now >= nextScan) {
            Scan();
            nextScan = now + std::chrono::milliseconds(kRescanIntervalMs);
        }
        if (m_havePicture && (fresh || now - lastWrite >= std::chrono::milliseconds(kRepeatIntervalMs))) {
            WriteAll();
            lastWrite = now;
        }
        const bool countOpeners = now >= nextOpenerCount;
        if (countOpeners) nextOpenerCount = now + std::chrono::milliseconds(kOpenerScanIntervalMs);
        UpdateReaders(countOpeners);
    }
    m_outputs.clear();
    if (!m_reported.empty() && m_options.devices) m_options.devices({});
}

void LoopbackFeed::Scan() {
    bool changed = false;
    for (const V4l2Node& node : m_system->ListNodes()) {
        if (!IsLoopbackLabel(node.name)) continue;
        const bool fed = std::any_of(m_outputs.begin(), m_outputs.end(),
                                     [&](const auto& output) { return output->Node().path == node.path; });
        if (fed) continue;
        std::string why;
        auto output = LoopbackOutput::Open(m_system, node, m_options.pixels, m_options.width, m_options.height,
                                           m_options.frameInterval, &why);
        if (!output) {
            Notice(node.path, "virtual camera: " + node.path + " (" + node.name + ") is not fed: " + why);
            continue;
        }
        const LoopbackFrameLayout& layout = output->Layout();
        Notice(node.path, "virtual camera: feeding " + node.path + " (" + node.name + ") with " +
                              LoopbackFormatName(output->Format()) + " " + std::to_string(layout.width) + "x" +
                              std::to_string(layout.height) +
                              (output->Transfer() == LoopbackTransfer::Mmap ? ", memory-mapped" : ", by write()"));
        // A newcomer gets the current picture at once rather than at the next frame.
        if (m_havePicture) output->WriteFrame(m_picture.data(), m_pictureSequence, m_pictureTime);
        m_outputs.push_back(std::move(output));
        changed = true;
    }
    if (changed) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_devices.clear();
        for (const auto& output : m_outputs) m_devices.push_back(output->Node().path);
    }
}

void LoopbackFeed::WriteAll() {
    for (std::size_t i = m_outputs.size(); i-- > 0;) {
        const int rc = m_outputs[i]->WriteFrame(m_picture.data(), m_pictureSequence, m_pictureTime);
        if (rc < 0) Drop(i, rc);
    }
}

void LoopbackFeed::UpdateReaders(bool countOpeners) {
    std::uint32_t total = 0;
    std::vector<LoopbackDeviceUse> uses;
    uses.reserve(m_outputs.size());
    for (const auto& output : m_outputs) {
        const auto readers = static_cast<std::uint32_t>(output->UpdateReaders(countOpeners));
        uses.push_back({output->Node().path, readers});
        total += readers;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_readers = total;
    }
    if (uses == m_reported) return;
    m_reported = std::move(uses);
    if (m_options.devices) m_options.devices(m_reported);
}

void LoopbackFeed::Drop(std::size_t index, int rc) {
    // Copied first, since the erase destroys the output and closes its descriptor.
    const V4l2Node node = m_outputs[index]->Node();
    m_outputs.erase(m_outputs.begin() + static_cast<long>(index));
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), node.path), m_devices.end());
    }
    Notice(node.path, "virtual camera: lost " + node.path + " (" + node.name + "): " + std::strerror(-rc) +
                          "; the virtual camera goes on without it");
}

void LoopbackFeed::Notice(const std::string& path, const std::string& text) {
    DebugTracef("vcam: %s\n", text.c_str());
    // Only a repeat of the path's latest text is held back, so a device that is lost and then fed
    // again is reported both times.
    std::string& last = m_lastNotice[path];
    if (last == text) return;
    last = text;
    if (m_options.notice) m_options.notice(text);
}

}  // namespace platform::vcam
