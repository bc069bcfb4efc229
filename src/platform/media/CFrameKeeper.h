#pragma once
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/media/FramePixels.h"
#include "platform/media/IMediaSample.h"

namespace platform {

// Keeps a copy of the last frame that a sink received. The streaming thread
// never waits for a reader: when a reader holds the frame, that frame is
// skipped and the next one is kept. Readers always get 24-bit BGR bottom-up;
// a YUY2 frame is kept as it came and converted only when read.
// Thread rule: Keep on the streaming thread, Latest from any thread.
// Lock rule: m_lock guards the picture; Keep only tries it.
class CFrameKeeper {
public:
    // Sizes the store once per connection, so Keep never allocates.
    void Prepare(int width, int height, std::size_t bytes, FramePixels pixels = FramePixels::Bgr24BottomUp);
    void Keep(IMediaSample* sample);
    bool Latest(std::vector<std::uint8_t>* pixels, int* width, int* height);
    std::uint64_t Count() const { return m_count.load(); }

private:
    std::mutex m_lock;
    std::vector<std::uint8_t> m_pixels;  // guarded by m_lock
    std::size_t m_length = 0;             // guarded by m_lock
    int m_width = 0, m_height = 0;        // guarded by m_lock
    bool m_have = false;                  // guarded by m_lock
    FramePixels m_layout = FramePixels::Bgr24BottomUp;  // guarded by m_lock
    std::atomic<std::uint64_t> m_count{0};
};

}  // namespace platform
