/*
 * Defines the capture graph's shared state: both picture sizes start at 320 by 240, the event at
 * null.
 */
#include "video/CaptureGlobals.h"

std::int32_t OutputWidth = kDefaultOutputWidth;
std::int32_t OutputHeight = kDefaultOutputHeight;
std::int32_t CaptureWidth = kDefaultOutputWidth;
std::int32_t CaptureHeight = kDefaultOutputHeight;
std::uint8_t FrameGrabBuffer[kFrameGrabBufferBytes];
platform::Event* FrameReadyEvent = nullptr;
