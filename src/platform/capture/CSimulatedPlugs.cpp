#include "platform/capture/CSimulatedPlugs.h"

#include <algorithm>

#include "platform/kernel/ThreadName.h"

namespace platform::capture {

CSimulatedPlugs::~CSimulatedPlugs() { Stop(); }

void CSimulatedPlugs::PlugInAt(std::shared_ptr<SimulatedDeviceState> state, std::string path, Clock::time_point due) {
    state->gone = true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending.push_back({due, std::move(state), std::move(path)});
    }
    m_changed.notify_all();
}

void CSimulatedPlugs::Unplugged(std::shared_ptr<SimulatedDeviceState> state, const std::string& path,
                                std::optional<std::uint32_t> backAfterMs) {
    DeviceChangeListener listener;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (backAfterMs) m_pending.push_back({Clock::now() + std::chrono::milliseconds(*backAfterMs), std::move(state), path});
        listener = m_listener;
    }
    m_changed.notify_all();
    if (listener) listener(DeviceChange{DeviceChange::Kind::Removed, path});
}

void CSimulatedPlugs::ApplyDue() {
    std::vector<std::string> plugged;
    DeviceChangeListener listener;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto now = Clock::now();
        auto due = std::stable_partition(m_pending.begin(), m_pending.end(), [&](const Pending& p) { return p.due > now; });
        for (auto it = due; it != m_pending.end(); ++it) {
            it->state->gone = false;
            plugged.push_back(it->path);
        }
        m_pending.erase(due, m_pending.end());
        listener = m_listener;
    }
    if (!listener) return;
    for (const std::string& path : plugged) listener(DeviceChange{DeviceChange::Kind::Added, path});
}

bool CSimulatedPlugs::Start(DeviceChangeListener listener, std::string*) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_thread.joinable()) return true;
    m_listener = std::move(listener);
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CSimulatedPlugs::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        m_listener = nullptr;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CSimulatedPlugs::Run() {
    platform::NameThisThread("simulated plugs");
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stop) {
        if (m_pending.empty()) {
            m_changed.wait(guard);
            continue;
        }
        const auto next = std::min_element(m_pending.begin(), m_pending.end(),
                                           [](const Pending& a, const Pending& b) { return a.due < b.due; })->due;
        if (m_changed.wait_until(guard, next) != std::cv_status::timeout) continue;
        guard.unlock();
        ApplyDue();
        guard.lock();
    }
}

}  // namespace platform::capture
