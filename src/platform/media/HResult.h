#pragma once
// Result codes of the media layer.
//
// Error model: every media operation returns an HRESULT. The numbers are the
// ones the program above us compares against (S_OK, S_FALSE, the VFW_ codes),
// so they keep their published values. The type is unsigned, like the general
// failure code of platform/kernel/ErrorCodes.h, so both compare without casts;
// test for failure with FAILED, never with "< 0".
#include <cstdint>

#include "platform/kernel/ErrorCodes.h"

namespace platform {

using HRESULT = std::uint32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return (hr & 0x80000000u) == 0; }
constexpr bool FAILED(HRESULT hr) { return (hr & 0x80000000u) != 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;

constexpr HRESULT E_NOTIMPL = 0x80004001u;
constexpr HRESULT E_NOINTERFACE = 0x80004002u;
constexpr HRESULT E_POINTER = 0x80004003u;
constexpr HRESULT E_ABORT = 0x80004004u;
// E_FAIL (0x80004005) comes from platform/kernel/ErrorCodes.h.
constexpr HRESULT E_UNEXPECTED = 0x8000FFFFu;
constexpr HRESULT E_OUTOFMEMORY = 0x8007000Eu;
constexpr HRESULT E_INVALIDARG = 0x80070057u;
constexpr HRESULT CLASS_E_NOAGGREGATION = 0x80040110u;
constexpr HRESULT REGDB_E_CLASSNOTREG = 0x80040154u;

constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103u;
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237u;
constexpr HRESULT VFW_S_NO_STOP_TIME = 0x00040270u;
constexpr HRESULT VFW_S_DUPLICATE_NAME = 0x0004022Du;

constexpr HRESULT VFW_E_INVALIDMEDIATYPE = 0x80040200u;
constexpr HRESULT VFW_E_ALREADY_CONNECTED = 0x80040204u;
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = 0x80040207u;
constexpr HRESULT VFW_E_INVALID_DIRECTION = 0x80040208u;
constexpr HRESULT VFW_E_NOT_CONNECTED = 0x80040209u;
constexpr HRESULT VFW_E_NO_ALLOCATOR = 0x8004020Au;
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = 0x8004020Du;
constexpr HRESULT VFW_E_ALREADY_COMMITTED = 0x8004020Fu;
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = 0x80040210u;
constexpr HRESULT VFW_E_NOT_COMMITTED = 0x80040211u;
constexpr HRESULT VFW_E_SIZENOTSET = 0x80040212u;
constexpr HRESULT VFW_E_NOT_FOUND = 0x80040216u;
constexpr HRESULT VFW_E_CANNOT_CONNECT = 0x80040217u;
constexpr HRESULT VFW_E_NOT_STOPPED = 0x80040224u;
constexpr HRESULT VFW_E_WRONG_STATE = 0x80040227u;
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = 0x8004022Au;
constexpr HRESULT VFW_E_TIMEOUT = 0x8004022Eu;
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = 0x80040249u;
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = 0x80040251u;

}  // namespace platform
