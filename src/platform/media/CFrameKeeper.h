#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/media/FramePixels.h"
#include "platform/media/IMediaSample.h"

namespace platform {

inline constexpr int kReadSpellMs = 1000;
inline constexpr int kUnreadKeepMs = 250;
inline constexpr int kFreshFrameWaitMs = 250;

enum class KeepMode { EveryFrame, WhileRead };

// Keeps a copy of the last frame that a sink received. The streaming thread
// never waits for a reader: when a reader holds the frame, that frame is
// skipped and the next one is kept. Readers always get 24-bit BGR bottom-up;
// a YUY2 frame is kept as it came and converted only when read.
//
// A keeper made with KeepMode::WhileRead copies every frame only while
// somebody has read within kReadSpellMs, and otherwise one frame every
// kUnreadKeepMs: a renderer whose preview nobody looks at (a headless run)
// spends next to nothing on it. A reader that comes after such a spell waits
// for the next frame (up to kFreshFrameWaitMs) rather than take an old one.
// Thread rule: Keep on the streaming thread, Latest from any thread.
// Lock rule: m_lock guards the picture; Keep only tries it.
class CFrameKeeper {
public:
    // Sizes the store once per connection, so Keep never allocates.
    void Prepare(int width, int height, std::size_t bytes, FramePixels pixels = FramePixels::Bgr24BottomUp,
                 KeepMode mode = KeepMode::EveryFrame);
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
    KeepMode m_mode = KeepMode::EveryFrame;             // guarded by m_lock
    std::chrono::steady_clock::time_point m_lastRead{};  // guarded by m_lock
    std::chrono::steady_clock::time_point m_lastKept{};  // guarded by m_lock
    std::uint64_t m_keptCount = 0;                       // guarded by m_lock; m_count when the kept frame came
    std::condition_variable m_kept;                      // a frame was copied (WhileRead only)
    std::atomic<std::uint64_t> m_count{0};
};

}  // namespace platform
