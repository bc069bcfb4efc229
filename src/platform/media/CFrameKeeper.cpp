#include "platform/media/CFrameKeeper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/media/Yuy2Picture.h"

namespace platform {

void CFrameKeeper::Prepare(int width, int height, std::size_t bytes, FramePixels pixels) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_layout = pixels;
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
    const std::size_t length =
        std::min(m_pixels.size(), static_cast<std::size_t>(std::max(sample->GetActualDataLength(), 0)));
    std::memcpy(m_pixels.data(), data, length);
    m_length = length;
    m_have = true;
    ++m_count;  // after the copy, so a reader that sees the count also finds the frame
}

bool CFrameKeeper::Latest(std::vector<std::uint8_t>* pixels, int* width, int* height) {
    std::lock_guard<std::mutex> guard(m_lock);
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
