#include "mount/MountClient.h"

#include <mutex>
#include <new>
#include <string>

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

// Set and read on the thread that creates the client (the program's start).
std::string& CreateProblem() {
    static std::string problem;
    return problem;
}

}  // namespace

bool CreateMountClient(const char* programName) {
    if (g_swivelrig) return true;
    auto* client = new (std::nothrow) CSwivelrigSvcSvrClient();
    g_swivelrig = client;
    if (!client) {
        CreateProblem() = "no memory for the client";
        return false;
    }
    if (!client->Connect(programName, 0)) {
        CreateProblem() = client->ConnectProblem();
        return false;
    }
    CreateProblem().clear();
    client->ReservedA(0);
    return true;
}

std::string MountClientProblem() { return CreateProblem(); }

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
