#include "platform/media/CFrameKeeper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/media/Yuy2Picture.h"

namespace platform {

void CFrameKeeper::Prepare(int width, int height, std::size_t bytes, FramePixels pixels, KeepMode mode) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_layout = pixels;
    m_mode = mode;
    m_lastRead = m_lastKept = {};
    m_keptCount = 0;
    m_pixels.assign(bytes, 0);
    m_width = width;
    m_height = height;
    m_length = 0;
    m_have = false;
}

void CFrameKeeper::Keep(IMediaSample* sample) {
    std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
    BYTE* data = nullptr;
    if (!guard.owns_lock() || FAILED(sample->GetPointer(&data)) || !data) {
        ++m_count;
        return;
    }
    if (m_mode == KeepMode::WhileRead) {
        const auto now = std::chrono::steady_clock::now();
        const bool read = now - m_lastRead < std::chrono::milliseconds(kReadSpellMs);
        if (!read && m_have && now - m_lastKept < std::chrono::milliseconds(kUnreadKeepMs)) {
            ++m_count;
            return;
        }
        m_lastKept = now;
    }
    const std::size_t length =
        std::min(m_pixels.size(), static_cast<std::size_t>(std::max(sample->GetActualDataLength(), 0)));
    std::memcpy(m_pixels.data(), data, length);
    m_length = length;
    m_have = true;
    m_keptCount = ++m_count;  // after the copy, so a reader that sees the count also finds the frame
    if (m_mode == KeepMode::WhileRead) {
        guard.unlock();
        m_kept.notify_all();
    }
}

bool CFrameKeeper::Latest(std::vector<std::uint8_t>* pixels, int* width, int* height) {
    std::unique_lock<std::mutex> guard(m_lock);
    const auto now = std::chrono::steady_clock::now();
    const bool unread = m_mode == KeepMode::WhileRead && now - m_lastRead >= std::chrono::milliseconds(kReadSpellMs);
    m_lastRead = now;
    if (unread && m_have && m_keptCount != m_count.load()) {
        // Frames went by uncopied; the next one is copied now that somebody reads.
        m_kept.wait_for(guard, std::chrono::milliseconds(kFreshFrameWaitMs),
                        [this] { return m_keptCount == m_count.load(); });
    }
    if (!m_have) return false;
    if (m_layout == FramePixels::Yuy2TopDown) {
        const std::size_t w = static_cast<std::size_t>(std::max(m_width, 0)), h = static_cast<std::size_t>(std::abs(m_height));
        if (m_length < w * h * 2) return false;
        pixels->resize(w * h * 3);
        if (!Yuy2ToBgr24BottomUp(m_pixels.data(), m_width, static_cast<int>(h), pixels->data())) return false;
        *width = m_width;
        *height = static_cast<int>(h);
        return true;
    }
    pixels->assign(m_pixels.begin(), m_pixels.begin() + static_cast<std::ptrdiff_t>(m_length));
    *width = m_width;
    *height = m_height;
    return true;
}

}  // namespace platform
