#pragma once
// One encoding of the current frame, shared by the image requests of many
// viewers. A request that arrives while a frame is being encoded waits for
// that encoding; one that arrives within one frame interval after the last
// successful encoding takes its bytes; any other request encodes afresh.
// So every reply shows a frame no older than one frame interval plus the
// time of an encoding, and a viewer who asks less often than once a frame
// interval gets a fresh encoding every time, as before.
//
// Thread rule: Get from any connection thread; SetFrameInterval from any thread.
// Lock rule: m_lock guards the state below; it is never held while encoding
// or while another lock is taken.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace remote {

// 30 frames a second, until the video path says otherwise.
constexpr std::uint32_t kDefaultImageFrameIntervalMs = 33;
// Bounds of a camera's frame interval as the image share takes it. Below the
// floor an encoding is shared for too short a time to save any; above the
// ceiling the grab (500 ms) gives up before a frame comes anyway.
constexpr std::uint32_t kMinImageFrameIntervalMs = 5;
constexpr std::uint32_t kMaxImageFrameIntervalMs = 500;
constexpr std::int64_t kFrameTimeUnitsPerMs = 10000;  // the capture format counts 100 ns units

// A capture format's frame interval (100 ns units) in whole milliseconds,
// rounded down and held within the bounds above; 0 or less (the format states
// none) gives kDefaultImageFrameIntervalMs.
std::uint32_t ImageFrameIntervalMs(std::int64_t frameTime);

class SharedImage {
public:
    // Writes a JPEG into the buffer and returns its byte count, 0 for none.
    using Encode = std::function<std::size_t()>;
    using Bytes = std::shared_ptr<const std::vector<unsigned char>>;
    using Tick = std::uint32_t (*)();

    explicit SharedImage(Tick tick) : m_tick(tick) {}

    // The bytes to answer with (empty: no image). `encode` runs when this
    // request has to encode, `copy` then takes its bytes out of the buffer.
    Bytes Get(const Encode& encode, const std::function<Bytes(std::size_t)>& copy);

    void SetFrameInterval(std::uint32_t ms);
    std::uint32_t FrameInterval() const;
    // Requests waiting for another's encoding; for tests.
    int Waiting() const;
    // Forgets the last encoding (a new server, a new camera).
    void Reset();

private:
    Tick m_tick;
    mutable std::mutex m_lock;
    std::condition_variable m_done;
    bool m_encoding = false;             // guarded by m_lock
    std::uint64_t m_encodings = 0;       // guarded by m_lock
    Bytes m_last;                        // guarded by m_lock; null or empty: none to share
    std::uint32_t m_lastAt = 0;          // guarded by m_lock; tick when m_last was finished
    std::uint32_t m_intervalMs = kDefaultImageFrameIntervalMs;  // guarded by m_lock
    int m_waiting = 0;                   // guarded by m_lock
};

// The image share of the web server.
SharedImage& ServerImage();

}  // namespace remote
