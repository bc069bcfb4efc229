#include "remote/RemoteLinks.h"

#include <atomic>
#include <cstring>

#include "remote/StatusBroadcast.h"

namespace remote {
namespace {

std::atomic<const RemoteSettings*> g_remoteSettings{nullptr};
std::atomic<platform::HWND> g_dashboard{nullptr};

struct StatusStore {
    std::mutex lock;  // guards status
    RemoteStatus status;
};

// Never destroyed: connection threads that outlive a stop may still read it at exit.
StatusStore& Status() {
    static StatusStore* store = new StatusStore;
    return *store;
}

}  // namespace

void PublishRemoteSettings(const RemoteSettings* settings) { g_remoteSettings.store(settings); }

RemoteSettings ReadRemoteSettings() {
    RemoteSettings copy;
    std::memset(&copy, 0, sizeof copy);
    // The record is written on the user-interface thread without a lock; a
    // slightly stale copy is what the server has always worked with.
    if (const RemoteSettings* settings = g_remoteSettings.load()) std::memcpy(&copy, settings, sizeof copy);
    copy.password[kRemotePasswordSize - 1] = '\0';
    return copy;
}

void PublishDashboardWindow(platform::HWND dashboard) { g_dashboard.store(dashboard); }

platform::HWND DashboardWindow() { return g_dashboard.load(); }

void PublishRemoteStatus(const RemoteStatus& status) {
    StatusStore& store = Status();
    {
        std::lock_guard<std::mutex> hold(store.lock);
        store.status = status;
    }
    ServerStatusBroadcast().Ring();
}

RemoteStatus ReadRemoteStatus() {
    StatusStore& store = Status();
    std::lock_guard<std::mutex> hold(store.lock);
    return store.status;
}

unsigned char* ImageBuffer() {
    static unsigned char* buffer = new unsigned char[kImageBufferSize];
    return buffer;
}

std::mutex& ImageBufferLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

}  // namespace remote
