#include "platform/testing/CFakeDvBus.h"

#include <algorithm>
#include <cerrno>

namespace platform::testing {

void CFakeDvBus::Add(DvUnit unit) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_units.push_back(std::move(unit));
}

void CFakeDvBus::Unplug(std::uint64_t guid) {
    DvGoneHandler gone;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_units.erase(std::remove_if(m_units.begin(), m_units.end(), [&](const DvUnit& u) { return u.guid == guid; }),
                      m_units.end());
        if (m_streamGuid == guid) gone = m_onGone;
    }
    std::lock_guard<std::mutex> running(m_handlerLock);
    if (gone) gone();
}

bool CFakeDvBus::PushFrame(std::uint64_t guid, const std::vector<std::uint8_t>& frame, bool complete) {
    DvFrameHandler handler;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_streamGuid != guid || !m_onFrame) return false;
        handler = m_onFrame;
    }
    std::lock_guard<std::mutex> running(m_handlerLock);
    handler(frame.data(), frame.size(), complete);
    return true;
}

bool CFakeDvBus::Streaming() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_streamGuid != 0;
}

std::vector<DvUnit> CFakeDvBus::ListCamcorders() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_units;
}

int CFakeDvBus::Start(const DvUnit& unit, DvFrameHandler onFrame, DvGoneHandler onGone) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_streamGuid != 0) return EBUSY;
    if (std::none_of(m_units.begin(), m_units.end(), [&](const DvUnit& u) { return u.guid == unit.guid; })) return ENODEV;
    m_streamGuid = unit.guid;
    m_onFrame = std::move(onFrame);
    m_onGone = std::move(onGone);
    return 0;
}

void CFakeDvBus::Stop() {
    std::lock_guard<std::mutex> running(m_handlerLock);
    std::lock_guard<std::mutex> guard(m_lock);
    m_streamGuid = 0;
    m_onFrame = nullptr;
    m_onGone = nullptr;
}

}  // namespace platform::testing
