#pragma once
// The used mount's "version" text, written by the pan/tilt/zoom control
// thread on a mount notification and read by the user-interface thread.
// Thread rule: any thread. Lock rule: m_lock around the text.
#include <mutex>
#include <string>

class CSwivelrigVersion {
public:
    void Set(const std::string& version) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_text = version;
    }
    std::string Get() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_text;
    }
    bool operator==(const char* other) const { return Get() == other; }

private:
    mutable std::mutex m_lock;
    std::string m_text;  // m_lock
};
