#pragma once
// The byte side of DV capture: which television system a frame carries,
// and the camcorder's answer to the AV/C output signal mode inquiry.
#include <cstddef>
#include <cstdint>

#include "platform/media/VideoHeaders.h"

namespace platform::capture::dv {

enum class DvSystem { None, Ntsc, Pal };  // 525 lines at 29.97, 625 lines at 25 frames a second

inline constexpr std::size_t kDifBlockBytes = 80;
inline constexpr std::size_t kNtscFrameBytes = 120000;  // 10 DIF sequences of 150 blocks
inline constexpr std::size_t kPalFrameBytes = 144000;   // 12 DIF sequences
inline constexpr int kDvWidth = 720;

std::size_t FrameBytes(DvSystem system);
int FrameHeight(DvSystem system);
REFERENCE_TIME FrameInterval(DvSystem system);

// The system of a frame from its first DIF block, which must be the header
// section (section type 0) and whose DSF flag tells 625/50 from 525/60;
// None when it is not a header block or the frame is shorter than that
// system's frame.
DvSystem SystemOfFrame(const std::uint8_t* frame, std::size_t size);

// The system an AV/C OUTPUT SIGNAL MODE status answer names (its signal
// mode operand): SD 525-60 or SD 625-50; None for anything else (HD, SDL,
// MPEG streams).
DvSystem SystemFromSignalMode(std::uint8_t signalMode);

}  // namespace platform::capture::dv
