#pragma once
// Publishes the virtual camera's picture as a PipeWire camera node, beside
// the shared-memory ring and the loopback devices.
//
// While readers stream, the streaming thread converts each picture into the
// format they negotiated, once, straight into the buffer every reader of the
// node shares, so seven readers cost what one does and a format nobody reads
// costs nothing; the node's lock is held only while a frame is written and
// queued, and a streaming thread that finds the feed busy (publishing, say)
// leaves that picture to the feed's own thread. While no new picture comes the
// feed's thread sends the last frame again every kPipeWireRepeatIntervalMs
// (Chromium restarts a stream after a second of silence). Until a format is
// negotiated a picture is kept for the feed's thread, while nobody reads only
// every kPipeWireIdleCopyIntervalMs. The repeats and retries keep time by the
// program clock.
//
// Without a daemon, or after it went away, the feed tries again every
// kPipeWireRetryIntervalMs and tells the user once when it cannot publish
// and once when it publishes again; the other outputs never wait for it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/Clock.h"
#include "platform/media/FramePixels.h"
#include "platform/vcam/pipewire/IPipeWireSystem.h"
#include "platform/vcam/pipewire/PipeWireConverter.h"

namespace platform::vcam {

inline constexpr int kPipeWireRepeatIntervalMs = 250;
inline constexpr int kPipeWireIdleCopyIntervalMs = kPipeWireRepeatIntervalMs;
inline constexpr int kPipeWireRetryIntervalMs = 1000;

struct PipeWireFeedOptions {
    int width = 0, height = 0;  // of every picture delivered
    platform::FramePixels pixels = platform::FramePixels::Bgr24BottomUp;  // of every picture delivered
    std::int64_t frameInterval = 0;  // 100 ns units; 0 when unknown
    int maxReaders = kPipeWireMaxReaders;
    std::string nodeName = kPipeWireNodeName;
    std::string nodeDescription = kPipeWireNodeDescription;
    // The applications reading the node, on the feed's thread whenever the
    // number changes (and 0 when the feed stops or loses the daemon).
    std::function<void(std::uint32_t)> readers;
    // Whether the node is published, on the feed's thread whenever that
    // changes (and false when the feed stops).
    std::function<void(bool)> published;
    // A line for the user's log: published, not published, lost, back.
    std::function<void(const std::string&)> notice;
};

// What the feed did, for the tests and the benchmarks.
struct PipeWireFeedCounts {
    std::uint64_t conversions = 0;  // pictures converted into a node's buffer
    std::uint64_t framesSent = 0;
    std::uint64_t repeats = 0;      // of those, the last picture sent again
    std::uint64_t publishes = 0;    // nodes published
};

// Thread rule: Deliver on the streaming thread; the rest on the thread that owns the feed.
// Lock rule: m_nodeLock guards the node and the converter (Deliver only tries it); m_lock guards the pending
// picture, the flags and the counts, is taken after m_nodeLock, and is never held across a call into the node.
class PipeWireFeed {
public:
    PipeWireFeed(std::shared_ptr<IPipeWireSystem> system, PipeWireFeedOptions options);
    ~PipeWireFeed();  // withdraws the node and stops the thread
    PipeWireFeed(const PipeWireFeed&) = delete;
    PipeWireFeed& operator=(const PipeWireFeed&) = delete;

    // Hands over one picture (the options' layout and size); a picture of
    // another size is refused. Never blocks on PipeWire.
    bool Deliver(const std::uint8_t* picture, int width, int height);

    std::uint32_t Readers();
    bool Published();
    PipeWireFeedCounts Counts();

private:
    void Run();
    // Publishes when there is no node and the retry time has come; drops a lost node.
    void Maintain(platform::Clock::TimePoint now);
    // Converts `picture` into the negotiated format and sends it; m_nodeLock held. True when it went out.
    bool SendPicture(const std::uint8_t* picture, std::int64_t ptsNs, bool fresh);
    // Sends the last frame again, or the kept picture when the node has none; m_nodeLock held.
    void SendRepeat();
    void SetReaders(std::uint32_t readers);
    void SetPublished(bool published);
    void Notice(const std::string& text);

    const std::shared_ptr<IPipeWireSystem> m_system;
    const PipeWireFeedOptions m_options;
    const std::size_t m_pictureBytes;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;                  // guarded by m_lock
    bool m_nodeChanged = false;           // guarded by m_lock
    bool m_pendingFresh = false;          // guarded by m_lock
    std::int64_t m_pendingPts = 0;        // guarded by m_lock
    std::vector<std::uint8_t> m_pending;  // guarded by m_lock
    std::chrono::steady_clock::time_point m_lastIdleCopy{};  // guarded by m_lock
    std::uint32_t m_readers = 0;          // guarded by m_lock
    bool m_published = false;             // guarded by m_lock
    PipeWireFeedCounts m_counts;          // guarded by m_lock

    std::mutex m_nodeLock;
    std::unique_ptr<IPipeWireNode> m_node;           // guarded by m_nodeLock; replaced only by the feed's thread
    std::unique_ptr<PipeWireConverter> m_converter;  // guarded by m_nodeLock; for the format negotiated now
    platform::Clock::TimePoint m_lastSent{};  // guarded by m_nodeLock

    // The feed thread's own.
    std::vector<std::uint8_t> m_picture;
    bool m_havePicture = false;
    std::int64_t m_picturePts = 0;
    platform::Clock::TimePoint m_nextPublish{};
    bool m_toldUnavailable = false;  // the user heard that the node is not published
    bool m_everPublished = false;
    int m_refusedTold = 0;  // of the node's refused readers, those the user heard of

    std::thread m_thread;
};

}  // namespace platform::vcam
