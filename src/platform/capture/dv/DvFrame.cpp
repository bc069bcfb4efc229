/*
 * Maps between the two DV systems and their frame size, height and duration, and recognises a
 * system from a frame's first bytes or from an AV/C operand. The functions keep no state, and
 * DvSystem::None yields 0 or stands for unrecognised input.
 */
#include "platform/capture/dv/DvFrame.h"

namespace platform::capture::dv {
namespace {
constexpr std::uint8_t kSectionTypeMask = 0xE0;  // top three bits of a DIF block's first byte
constexpr std::uint8_t kHeaderSection = 0x00;
constexpr std::uint8_t kDsfBit = 0x80;  // in the header block's fourth byte: set for 625/50
constexpr std::uint8_t kSignalSd525 = 0x00;
constexpr std::uint8_t kSignalSd625 = 0x80;
}  // namespace

std::size_t FrameBytes(DvSystem system) {
    return system == DvSystem::Pal ? kPalFrameBytes : system == DvSystem::Ntsc ? kNtscFrameBytes : 0;
}

int FrameHeight(DvSystem system) { return system == DvSystem::Pal ? 576 : system == DvSystem::Ntsc ? 480 : 0; }

REFERENCE_TIME FrameInterval(DvSystem system) {
    if (system == DvSystem::Pal) return kUnitsPerSecond / 25;
    // Multiplying before dividing keeps the loss below one time unit.
    if (system == DvSystem::Ntsc) return kUnitsPerSecond * 1001 / 30000;
    return 0;
}

DvSystem SystemOfFrame(const std::uint8_t* frame, std::size_t size) {
    if (!frame || size < kDifBlockBytes) return DvSystem::None;
    if ((frame[0] & kSectionTypeMask) != kHeaderSection) return DvSystem::None;
    const DvSystem system = (frame[3] & kDsfBit) ? DvSystem::Pal : DvSystem::Ntsc;
    // A 130000-byte frame with the DSF bit set is None, since Pal needs 144000; with the bit clear
    // it is Ntsc, as extra bytes are accepted.
    return size >= FrameBytes(system) ? system : DvSystem::None;
}

DvSystem SystemFromSignalMode(std::uint8_t signalMode) {
    if (signalMode == kSignalSd525) return DvSystem::Ntsc;
    if (signalMode == kSignalSd625) return DvSystem::Pal;
    return DvSystem::None;
}

}  // namespace platform::capture::dv
