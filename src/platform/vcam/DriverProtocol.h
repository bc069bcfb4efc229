#pragma once
// The private property set that the program and the virtual camera's driver
// side share: request layouts, ids, flags and the admission triple. Both ends
// include this one header, so the two can never disagree on a number.
//
// A request is one buffer that serves as input and output (little-endian):
//   triple form (kTripleRequestBytes): set id 16 | property id 4 | flags 4 |
//                                      value 1, 2, 3 (4 each) | reserved 4
//   text form   (kTextRequestBytes):   set id 16 | property id 4 | flags 4 | text 1024
// The set identifier is stored in the standard identifier byte order (first
// three fields little-endian, the last eight bytes as written).
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/kernel/ErrorCodes.h"

namespace platform::vcam {

// {4BBF3CD8-18FD-4470-98F2-012D81838005} in its stored byte order.
inline constexpr std::array<std::uint8_t, 16> kPropertySetBytes = {
    0xD8, 0x3C, 0xBF, 0x4B, 0xFD, 0x18, 0x70, 0x44, 0x98, 0xF2, 0x01, 0x2D, 0x81, 0x83, 0x80, 0x05};

inline constexpr std::uint32_t IOCTL_KS_PROPERTY = 0x002F0003u;

inline constexpr std::uint32_t KSPROPERTY_TYPE_GET = 1;
inline constexpr std::uint32_t KSPROPERTY_TYPE_SET = 2;

inline constexpr std::uint32_t kPropertyDriverInfo = 0;  // get: version; set: admission
inline constexpr std::uint32_t kPropertyUsage = 1;       // get: value 1 nonzero while in use
inline constexpr std::uint32_t kPropertyHolder = 3;      // text: the holder's logon name

inline constexpr std::size_t kSetIdOffset = 0;
inline constexpr std::size_t kPropertyIdOffset = 16;
inline constexpr std::size_t kFlagsOffset = 20;
inline constexpr std::size_t kValue1Offset = 24;
inline constexpr std::size_t kValue2Offset = 28;
inline constexpr std::size_t kValue3Offset = 32;
inline constexpr std::size_t kReservedOffset = 36;
inline constexpr std::size_t kTextOffset = 24;
inline constexpr std::size_t kRequestHeaderBytes = 24;
inline constexpr std::size_t kTripleRequestBytes = 40;
inline constexpr std::size_t kTextBytes = 1024;
inline constexpr std::size_t kTextRequestBytes = 1048;
inline constexpr std::size_t kMaxTextLength = kTextBytes - 1;  // the terminator always fits

// The driver version that this driver side reports; the program refuses
// versions below 140.
inline constexpr std::uint32_t kDriverVersion = 150;

// Property 0 set to this triple opens the admission window inside which the
// driver accepts a feed; three zeros close it. Any other triple is refused.
inline constexpr std::array<std::uint32_t, 3> kAdmissionValues = {0x56435354u, 0x2F0003A5u, 0x8C26D9D9u};

// Results of a request, in the numbering the program compares against.
inline constexpr ErrorCode ERROR_INVALID_FUNCTION = 1;
inline constexpr ErrorCode ERROR_GEN_FAILURE = 31;
inline constexpr ErrorCode ERROR_NOT_SUPPORTED = 50;
inline constexpr ErrorCode ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr ErrorCode ERROR_NOT_FOUND = 1168;
inline constexpr ErrorCode ERROR_SET_NOT_FOUND = 1170;

}  // namespace platform::vcam
