#pragma once
// The requests that the command layer's control thread carries out: the
// code travels in the first parameter of WM_PTZ_REQUEST, and the result of
// the send is the request's result.
#include <cstdint>

#include "platform/message/Messages.h"

// Sent only to the control window, so its number may repeat a message that
// other windows know under another name.
inline constexpr platform::UINT WM_PTZ_REQUEST = platform::WM_USER + 0x100;  // 0x500

enum PtzRequestCode : std::uint32_t {
    PTZ_OPEN_DEVICE = 0,        // second parameter: const DeviceRecord*; 1 opened, 0 not
    PTZ_RELEASE_DEVICE = 1,
    PTZ_ZOOM_START = 2,         // second parameter: const int* direction
    PTZ_ZOOM_STOP = 3,
    PTZ_ZOOM_HOME = 4,
    PTZ_ZOOM_ONE_STEP = 5,
    PTZ_FOCUS_FAR = 6,
    PTZ_FOCUS_NEAR = 7,
    PTZ_FOCUS_STOP = 8,
    PTZ_AUTO_FOCUS_ON = 9,
    PTZ_AUTO_FOCUS_OFF = 10,
    // 11 and 12 are unused and answer 0.
    PTZ_RECORD_ON = 13,
    PTZ_RECORD_PAUSE = 14,
    // 15 is unused and answers 0.
    PTZ_GET_RECORD_STATE = 16,  // second parameter: int* state
    PTZ_GET_AUTO_FOCUS = 17,    // 1 on, 0 off
    PTZ_QUIT = 18,              // destroys the control window
    PTZ_OPEN_CAMERA = 19,       // second parameter: const DeviceRecord*; 1 when the camera moves itself, 0 not
    PTZ_RELEASE_CAMERA = 20,
    PTZ_ZOOM_TO = 21,           // second parameter: const std::uint32_t* tele time; codes above answer 0
};
