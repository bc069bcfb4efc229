/*
 * Lets a test choose whether attaching and admission succeed, and read back the requests in order.
 * The test owns a DriverLog and installs a factory that points to it; each double made by the
 * factory writes to that same log and counts itself in `created`.
 */
#pragma once
// A virtual camera driver link that records what the graph asks of it.
#include <string>
#include <vector>

#include "video/IVirtualCameraDriver.h"

namespace test {

struct DriverLog {
    std::vector<std::string> calls;
    bool attachSucceeds = true;
    bool admissionSucceeds = true;
    int created = 0;
};

class DriverDouble : public IVirtualCameraDriver {
public:
    explicit DriverDouble(DriverLog* log) : m_log(log) { ++m_log->created; }
    bool AttachDriver(const std::string& name) override {
        m_log->calls.push_back("attach " + name);
        return m_log->attachSucceeds;
    }
    void DetachDriver() override { m_log->calls.push_back("detach"); }
    bool OpenAdmission() override {
        m_log->calls.push_back("open admission");
        return m_log->admissionSucceeds;
    }
    bool CloseAdmission() override {
        m_log->calls.push_back("close admission");
        return true;
    }
    bool StoreHolder(const std::string& user) override {
        m_log->calls.push_back("holder " + user);
        return true;
    }
    // Not logged, so a test that compares `calls` does not depend on how often this is asked.
    bool IsVirtualCameraInUse() override { return false; }

private:
    DriverLog* m_log;
};

// The factory captures the pointer and stays installed after this returns, so the log must outlive
// both the factory and the doubles it makes.
inline void InstallDriverDouble(DriverLog* log) {
    SetVirtualCameraDriverFactory([log] { return std::make_unique<DriverDouble>(log); });
}

}  // namespace test
