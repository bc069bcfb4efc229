#pragma once
// The mount interface the rest of the program programs against. The order of
// the virtual operations is the interface's slot order (slot 0 the destructor).
//
// Error model: true/false, handles and counts with -1 for failure.
// Thread rule: every operation may be called from any thread; implementations
// serialise their exchanges themselves.
// Lock rule: an interface, no state; see the implementation.
#include <cstddef>

#include "platform/message/Window.h"

class CSwivelrig {
public:
    virtual ~CSwivelrig() = default;                                         // 0
    virtual bool Connect(const char* clientName, int flag) = 0;              // 1
    virtual bool BeginDeviceList() = 0;                                      // 2
    virtual bool RestartDeviceList() = 0;                                    // 3
    // The next mount's handle, or -1; its version is copied into `version`
    // (cut to versionSize - 1 characters) when a buffer is given.
    virtual int GetNextDevice(char* version = nullptr, std::size_t versionSize = 0) = 0;  // 4
    virtual bool use_device(int handle, bool registerClient) = 0;            // 5
    virtual bool MoveTo(float x, float y) = 0;                               // 6
    virtual bool MoveBy(float dx, float dy) = 0;                             // 7
    virtual bool SendCommand(const char* text) = 0;                          // 8
    virtual bool GetPosition(float& x, float& y) = 0;                        // 9
    // `buffer` holds kDescriptionSize (1024) bytes.
    virtual bool GetStatus(char* buffer) = 0;                                // 10
    virtual void ReservedA(int value) = 0;                                   // 11
    virtual void ReservedB(int value) = 0;                                   // 12
    virtual bool ReservedC() = 0;                                            // 13
    virtual void Release() = 0;                                              // 14
    virtual int GetUsedHandle() = 0;                                         // 15
    // `buffer` holds kDescriptionSize (1024) bytes.
    virtual bool GetDeviceDescription(int handle, char* buffer) = 0;         // 16
    virtual int GetDeviceCount() = 0;                                        // 17
    virtual bool RegisterWindow(platform::HWND window, platform::UINT message, int slot) = 0;  // 18
    virtual void SetUseDeviceChannel(bool use) = 0;                          // 19
};
