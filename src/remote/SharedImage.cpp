#include "remote/SharedImage.h"

#include "platform/kernel/Tick.h"

#include <algorithm>

namespace remote {

SharedImage::Bytes SharedImage::Get(const Encode& encode, const std::function<Bytes(std::size_t)>& copy) {
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (m_encoding) {
            // With 7 encodings done, the waiter needs the count to reach 8. The flag alone would
            // not do, since a newer request may set it again before the waiter wakes.
            const std::uint64_t awaited = m_encodings + 1;
            ++m_waiting;
            m_done.wait(hold, [&] { return m_encodings >= awaited; });
            --m_waiting;
            return m_last;
        }
        // Unsigned ticks: the difference is right across a wrap.
        if (m_last && !m_last->empty() && m_tick() - m_lastAt < m_intervalMs) return m_last;
        m_encoding = true;
    }
    const std::size_t written = encode();
    Bytes bytes = written > 0 ? copy(written) : Bytes();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_last = bytes;
        m_lastAt = m_tick();
        // Rises after an encoding without an image too, or its waiters would sleep on.
        ++m_encodings;
        m_encoding = false;
    }
    m_done.notify_all();
    return bytes;
}

void SharedImage::SetFrameInterval(std::uint32_t ms) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_intervalMs = ms;
}

std::uint32_t SharedImage::FrameInterval() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_intervalMs;
}

std::uint32_t ImageFrameIntervalMs(std::int64_t frameTime) {
    if (frameTime <= 0) return kDefaultImageFrameIntervalMs;
    const std::int64_t ms = frameTime / kFrameTimeUnitsPerMs;
    // A frame time of 333333 gives 33 ms; 10000000 gives 1000 and is held to 500.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, kMinImageFrameIntervalMs, kMaxImageFrameIntervalMs));
}

int SharedImage::Waiting() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_waiting;
}

void SharedImage::Reset() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Replies still using the bytes keep them alive through their own shared pointers.
    m_last.reset();
}

SharedImage& ServerImage() {
    static SharedImage image(platform::GetTickCount);
    return image;
}

}  // namespace remote
