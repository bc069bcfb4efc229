#include "platform/testing/CFakeDeviceWatch.h"

namespace platform::testing {

bool CFakeDeviceWatch::Start(capture::DeviceChangeListener listener, std::string* error) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_refusal.empty()) {
        *error = m_refusal;
        m_refusal.clear();
        return false;
    }
    m_listener = std::move(listener);
    ++m_starts;
    return true;
}

void CFakeDeviceWatch::Stop() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_listener = nullptr;
}

void CFakeDeviceWatch::RefuseStart(std::string reason) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_refusal = std::move(reason);
}

bool CFakeDeviceWatch::Running() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<bool>(m_listener);
}

int CFakeDeviceWatch::Starts() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_starts;
}

bool CFakeDeviceWatch::Report(capture::DeviceChange::Kind kind, const std::string& node) {
    capture::DeviceChangeListener listener;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        listener = m_listener;
    }
    if (!listener) return false;
    listener(capture::DeviceChange{kind, node});
    return true;
}

}  // namespace platform::testing
