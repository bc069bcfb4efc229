#pragma once
// A mount client that records, in order, what the command layer asks of it,
// and answers status and description requests from texts the test sets.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mount/CSwivelrig.h"
#include "mount/SwivelrigProtocol.h"

namespace test {

// Thread rule: any thread (the user-interface and the control thread call it).
// Lock rule: m_lock guards every field.
class FakeSwivelrig : public CSwivelrig {
public:
    bool Connect(const char*, int) override { return true; }
    bool BeginDeviceList() override { return true; }
    bool RestartDeviceList() override { return true; }
    int GetNextDevice(char*, std::size_t) override { return -1; }
    bool use_device(int, bool) override { return true; }
    bool MoveTo(float x, float y) override { return Record("MoveTo", x, y); }
    bool MoveBy(float dx, float dy) override { return Record("MoveBy", dx, dy); }
    bool SendCommand(const char* text) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(text);
        return true;
    }
    bool GetPosition(float& x, float& y) override {
        std::lock_guard<std::mutex> guard(m_lock);
        x = m_x;
        y = m_y;
        return m_positionReadable;
    }
    bool GetStatus(char* buffer) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_statusReadable) return false;
        Copy(m_status, buffer);
        return true;
    }
    void ReservedA(int) override {}
    void ReservedB(int) override {}
    bool ReservedC() override { return true; }
    void Release() override {}
    int GetUsedHandle() override {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_used;
    }
    bool GetDeviceDescription(int handle, char* buffer) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back("GetDeviceDescription(" + std::to_string(handle) + ")");
        const auto found = m_descriptions.find(handle);
        if (found == m_descriptions.end()) return false;
        Copy(found->second, buffer);
        return true;
    }
    int GetDeviceCount() override { return 1; }
    bool RegisterWindow(platform::HWND window, platform::UINT message, int slot) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_registeredWindow = window;
        // As the service does: the new window hears of the current mounts at once.
        if (m_notifyOnRegister) platform::PostMessage(window, message, m_registerStatus, m_used);
        char text[64];
        std::snprintf(text, sizeof text, "RegisterWindow(0x%X,%d)", message, slot);
        m_calls.push_back(text);
        return true;
    }
    void SetUseDeviceChannel(bool) override {}

    // Test side.
    void SetUsedHandle(int handle) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_used = handle;
    }
    void SetDescription(int handle, const std::string& text) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_descriptions[handle] = text;
    }
    void SetStatus(const std::string& text, bool readable = true) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_status = text;
        m_statusReadable = readable;
    }
    void SetPosition(float x, float y, bool readable = true) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_x = x;
        m_y = y;
        m_positionReadable = readable;
    }
    void NotifyOnRegister(int status) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_notifyOnRegister = true;
        m_registerStatus = status;
    }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }
    // The calls so far, forgotten afterwards.
    std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::exchange(m_calls, {});
    }
    platform::HWND RegisteredWindow() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_registeredWindow;
    }

private:
    bool Record(const char* what, float a, float b) {
        char text[96];
        // %g drops trailing zeros, so a move to 0.5 and 1.0 is logged as "MoveTo(0.5,1)". The lock
        // is taken below and is not recursive, so a caller must not already hold it.
        std::snprintf(text, sizeof text, "%s(%g,%g)", what, static_cast<double>(a), static_cast<double>(b));
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(text);
        return true;
    }
    static void Copy(const std::string& text, char* buffer) {
        // Longer text is cut to kDescriptionSize - 1 characters to leave room for the terminator.
        // The caller's buffer must hold kDescriptionSize bytes, for a status as for a description.
        const std::size_t n = std::min(text.size(), swivelrig::kDescriptionSize - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::map<int, std::string> m_descriptions;
    std::string m_status;
    bool m_statusReadable = true;
    float m_x = 0, m_y = 0;
    bool m_positionReadable = true;
    int m_used = -1;
    bool m_notifyOnRegister = false;
    int m_registerStatus = 0;
    platform::HWND m_registeredWindow = nullptr;
};

}  // namespace test
