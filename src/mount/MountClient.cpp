/*
 * Holds the process-wide mount client and the replaceable hook that shows the mount selection.
 * Creation reports success only after connecting, and release clears the pointer so that a later
 * creation makes a new client.
 */
#include "mount/MountClient.h"

#include <mutex>
#include <new>

#include "mount/CSwivelrigSvcSvrClient.h"
#include "platform/kernel/DebugTrace.h"

CSwivelrig* g_swivelrig = nullptr;
std::atomic<std::int32_t> g_swivelrig_ready{0};
CSwivelrigVersion g_swivelrig_version;

namespace {

std::mutex& PresenterLock() {
    static std::mutex lock;
    return lock;
}

SelectRigPresenter& Presenter() {
    static SelectRigPresenter presenter;
    return presenter;
}

}  // namespace

bool CreateMountClient(const char* programName) {
    if (g_swivelrig) return true;
    // A failed allocation gives null here instead of throwing, which the next check relies on.
    g_swivelrig = new (std::nothrow) CSwivelrigSvcSvrClient();
    if (!g_swivelrig) return false;
    if (!g_swivelrig->Connect(programName, 0)) return false;
    g_swivelrig->ReservedA(0);
    return true;
}

void ReleaseMountClient() {
    if (!g_swivelrig) return;
    g_swivelrig->Release();
    g_swivelrig = nullptr;
}

void SetSelectRigPresenter(SelectRigPresenter presenter) {
    std::lock_guard<std::mutex> guard(PresenterLock());
    Presenter() = std::move(presenter);
}

void ShowSelectRig(CSwivelrig& client) {
    SelectRigPresenter presenter;
    {
        // Copied under the lock and called outside it, so a presenter may itself call
        // SetSelectRigPresenter without deadlock.
        std::lock_guard<std::mutex> guard(PresenterLock());
        presenter = Presenter();
    }
    if (presenter) {
        presenter(client);
    } else {
        platform::OutputDebugString("ShowSelectRig: no mount selection dialog installed\n");
    }
}
