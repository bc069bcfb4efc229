/*
 * Walks the client's device enumeration until a negative handle ends it; a failed start leaves the
 * list empty.
 */
#include "mount/ListMountHandles.h"

#include "mount/MountClient.h"

int ListMountHandles(std::vector<int>& handles) {
    handles.clear();
    if (!g_swivelrig) return 0;
    if (!g_swivelrig->BeginDeviceList()) return 0;
    for (int handle = g_swivelrig->GetNextDevice(); handle >= 0; handle = g_swivelrig->GetNextDevice())
        handles.push_back(handle);
    return static_cast<int>(handles.size());
}
