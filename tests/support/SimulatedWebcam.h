#pragma once
// A simulated video input that offers one picture size at one frame rate:
// what most graph tests need, so that the format the graph ends up with is
// known in advance.
#include "platform/capture/SimulationFile.h"
#include "platform/media/MediaGuids.h"

namespace test {

inline platform::capture::SimulatedDevice SimulatedWebcam(const char* name, const char* path,
                                                          const platform::GUID& subtype, int width, int height,
                                                          platform::REFERENCE_TIME interval) {
    platform::capture::SimulatedDevice device;
    device.friendlyName = name;
    device.devicePath = path;
    device.category = platform::CLSID_VideoInputDeviceCategory;
    platform::capture::SimulatedCapability cap;
    cap.subtype = subtype;
    cap.minWidth = cap.maxWidth = width;
    cap.minHeight = cap.maxHeight = height;
    cap.minFrameInterval = cap.maxFrameInterval = interval;
    device.capabilities.push_back(cap);
    return device;
}

}  // namespace test
