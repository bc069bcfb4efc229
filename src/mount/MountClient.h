#pragma once
// The process-wide mount state, defined once here (MountClient.cpp): the one
// mount client, the flag that the used mount reported "initialized", and its
// version text. The pan/tilt/zoom layer writes g_swivelrig_ready and
// g_swivelrig_version from its mount notification.
//
// Thread rule: g_swivelrig is set and cleared by start-up and exit on the
// user-interface thread while no other thread uses it; the other two may be
// used from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "mount/CSwivelrig.h"
#include "mount/CSwivelrigVersion.h"

extern CSwivelrig* g_swivelrig;
extern std::atomic<std::int32_t> g_swivelrig_ready;
extern CSwivelrigVersion g_swivelrig_version;

// Creates the client once per process and registers `programName` with the
// service (Connect with flag 0, then ReservedA(0)). False when the client
// cannot be made or Connect fails; the client then stays in g_swivelrig.
bool CreateMountClient(const char* programName);
// Why the last CreateMountClient failed, for the user; empty after one that worked.
std::string MountClientProblem();
// Releases the client; g_swivelrig becomes null.
void ReleaseMountClient();

// The mount selection dialog that use_device(-4, ...) shows. The user
// interface installs it; without one the request only reaches the trace.
using SelectRigPresenter = std::function<void(CSwivelrig&)>;
void SetSelectRigPresenter(SelectRigPresenter presenter);
void ShowSelectRig(CSwivelrig& client);
