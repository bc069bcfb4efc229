#pragma once
// Process-wide values of the capture graph.
#include <cstddef>
#include <cstdint>

#include "platform/kernel/Event.h"

inline constexpr std::int32_t kMinOutputWidth = 160;
inline constexpr std::int32_t kMaxOutputWidth = 1920;
inline constexpr std::int32_t kMinOutputHeight = 120;
inline constexpr std::int32_t kMaxOutputHeight = 1080;
inline constexpr std::int32_t kDefaultOutputWidth = 320;
inline constexpr std::int32_t kDefaultOutputHeight = 240;
inline constexpr std::size_t kFrameGrabBufferBytes = 1920 * 1080 * 3;  // 6,220,800

// The virtual camera's picture size; ConfigureCropper clamps it to the limits above.
extern std::int32_t OutputWidth;
extern std::int32_t OutputHeight;
// The camera's current capture size, refreshed by ConfigureCropper.
extern std::int32_t CaptureWidth;
extern std::int32_t CaptureHeight;

// One grabbed 24-bit frame (see dshow::GrabCurrentFrame).
extern std::uint8_t FrameGrabBuffer[kFrameGrabBufferBytes];
// Set when FrameGrabBuffer holds a requested frame; made by the newest
// capture graph object, null when there is none.
extern platform::Event* FrameReadyEvent;
