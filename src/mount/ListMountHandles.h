#pragma once
// The handles of every mount the service knows, in the service's order.
// Thread rule: any thread (the client serialises its exchanges).
#include <vector>

// Clears `handles` and fills it; returns their number. 0 at once when there
// is no mount client.
int ListMountHandles(std::vector<int>& handles);
