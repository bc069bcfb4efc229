#pragma once
// The frames of the live picture stream, encoded once for every viewer. While
// anyone watches, one producer thread asks the source for the current frame's
// JPEG, at the rate of the fastest viewer but never faster than the camera
// delivers, and keeps only the latest one. A viewer takes the latest frame
// when it is ready for one, so a slow viewer skips frames instead of queuing
// them, and one that never reads holds one frame at most.
//
// Thread rule: Join, Leave, Latest, Stop and Restart from any thread; the
// producer thread calls the source and rings the viewers' wakers. Lock rule:
// m_lock guards everything below it; it is never held while the source runs
// or a waker rings.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace remote {

// After the source had no picture (no Dashboard, the snapshot button off, no
// frame within the grab's limit) the producer asks again this much later.
constexpr std::uint32_t kNoFrameRetryMs = 250;

class MjpegFanout {
public:
    using Bytes = std::shared_ptr<const std::vector<unsigned char>>;
    // The JPEG of the current frame; null or empty when there is none.
    using Source = std::function<Bytes()>;
    // The camera's frame interval in milliseconds: the producer's fastest pace.
    using CameraInterval = std::function<std::uint32_t()>;

    struct Frame {
        std::uint64_t number = 0;  // 0: no frame yet; rises by one per encoding
        Bytes jpeg;
    };

    class Viewer;
    using ViewerHandle = std::shared_ptr<Viewer>;

    MjpegFanout(Source source, CameraInterval cameraInterval);
    ~MjpegFanout();
    MjpegFanout(const MjpegFanout&) = delete;
    MjpegFanout& operator=(const MjpegFanout&) = delete;

    // A new viewer that wants a frame at most every `intervalMs`; `wake`
    // rings on every new frame and when the fan-out stops. Null once stopped.
    ViewerHandle Join(std::uint32_t intervalMs, std::function<void()> wake);
    // A ring may still be under way when this returns, so a wake must stay
    // safe to call after its viewer has left.
    void Leave(const ViewerHandle& viewer);

    Frame Latest() const;
    bool Stopped() const;
    // Rings every viewer, which then sees Stopped, and tells the producer to
    // end; Join is refused until Restart. Does not wait for the producer, which
    // may be waiting for a Dashboard on the calling thread: see JoinProducer.
    void Stop();
    // Waits for the producer that Stop ended.
    void JoinProducer();
    void Restart();

    std::size_t Viewers() const;
    // How many times the source gave a picture; for tests and benchmarks.
    std::uint64_t Encodings() const;

private:
    struct Entry {
        std::uint32_t intervalMs;
        std::function<void()> wake;
    };

    void Produce(std::uint64_t generation);
    std::uint32_t PaceLocked() const;

    Source m_source;
    CameraInterval m_cameraInterval;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;  // a viewer came, or the fan-out stops
    std::list<Entry> m_viewers;         // guarded by m_lock
    Frame m_latest;                     // guarded by m_lock
    bool m_stopped = false;             // guarded by m_lock
    std::uint64_t m_generation = 0;     // guarded by m_lock; each Stop ends the producers of the one before
    std::thread m_producer;             // guarded by m_lock; runs from the first Join until Stop
    std::vector<std::thread> m_ended;   // guarded by m_lock; producers told to end, not yet joined
};

// A viewer's place in the fan-out; opaque to its holder.
class MjpegFanout::Viewer {
public:
    explicit Viewer(std::list<Entry>::iterator place) : m_place(place) {}

private:
    friend class MjpegFanout;
    std::list<Entry>::iterator m_place;
    bool m_left = false;  // guarded by the fan-out's lock
};

}  // namespace remote
