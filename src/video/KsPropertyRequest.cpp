/*
 * Builds the driver's property requests as flat byte arrays and passes them to the device through
 * DeviceIoControl. A request starts as a zeroed array, receives the set identifier, property id
 * and get or set flag, and then either three 32-bit values or a text. The answer to a get comes
 * back in the same array, so the values are read from the offsets where a set would write them.
 * Nothing is kept between calls.
 */
#include "video/KsPropertyRequest.h"

#include <algorithm>
#include <cstring>

using namespace platform::vcam;

namespace {

// Writes the low byte first whatever the host's byte order: 0x0403 becomes 03 04 00 00. Get32
// reverses it.
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void PutHeader(std::uint8_t* buffer, std::uint32_t id, std::uint32_t flags) {
    std::copy(kPropertySetBytes.begin(), kPropertySetBytes.end(), buffer + kSetIdOffset);
    Put32(buffer + kPropertyIdOffset, id);
    Put32(buffer + kFlagsOffset, flags);
}

// Success is exactly ERROR_SUCCESS. The returned count starts at zero, so a device that does not
// write it leaves GetTextProperty with too few bytes to accept.
template <typename Buffer>
bool Send(IDriverDevice& device, Buffer& buffer, std::uint32_t* returned) {
    *returned = 0;
    const auto length = static_cast<std::uint32_t>(buffer.size());
    return device.DeviceIoControl(IOCTL_KS_PROPERTY, buffer.data(), length, buffer.data(), length, returned) ==
           platform::ERROR_SUCCESS;
}

}  // namespace

TripleRequest MakeTripleRequest(std::uint32_t id, std::uint32_t flags, std::uint32_t value1, std::uint32_t value2,
                                std::uint32_t value3) {
    TripleRequest request{};
    PutHeader(request.data(), id, flags);
    Put32(request.data() + kValue1Offset, value1);
    Put32(request.data() + kValue2Offset, value2);
    Put32(request.data() + kValue3Offset, value3);
    return request;
}

TextRequest MakeTextRequest(std::uint32_t id, std::uint32_t flags, const std::string& text) {
    TextRequest request{};
    PutHeader(request.data(), id, flags);
    // The text also ends at an embedded zero byte: "ab", a zero and "cd" give a length of 2.
    const std::size_t length = std::min({text.size(), std::strlen(text.c_str()), kMaxTextLength});
    std::memcpy(request.data() + kTextOffset, text.data(), length);
    return request;
}

bool GetTripleProperty(IDriverDevice& device, std::uint32_t id, std::uint32_t values[3]) {
    TripleRequest request = MakeTripleRequest(id, KSPROPERTY_TYPE_GET, 0, 0, 0);
    std::uint32_t returned = 0;
    // A failed call returns before the caller's values are touched.
    if (!Send(device, request, &returned)) return false;
    values[0] = Get32(request.data() + kValue1Offset);
    values[1] = Get32(request.data() + kValue2Offset);
    values[2] = Get32(request.data() + kValue3Offset);
    return true;
}

bool SetTripleProperty(IDriverDevice& device, std::uint32_t id, std::uint32_t value1, std::uint32_t value2,
                       std::uint32_t value3) {
    TripleRequest request = MakeTripleRequest(id, KSPROPERTY_TYPE_SET, value1, value2, value3);
    std::uint32_t returned = 0;
    return Send(device, request, &returned);
}

bool GetTextProperty(IDriverDevice& device, std::uint32_t id, std::string* text) {
    TextRequest request = MakeTextRequest(id, KSPROPERTY_TYPE_GET, "");
    std::uint32_t returned = 0;
    // A shorter answer is refused because the rest of the array would still hold the request's own
    // bytes.
    if (!Send(device, request, &returned) || returned < kTextRequestBytes) return false;
    const char* start = reinterpret_cast<const char*>(request.data() + kTextOffset);
    // The length is bounded, so an answer without a terminator cannot lead the read past the text
    // field.
    text->assign(start, strnlen(start, kMaxTextLength));
    return true;
}

bool SetTextProperty(IDriverDevice& device, std::uint32_t id, const std::string& text) {
    TextRequest request = MakeTextRequest(id, KSPROPERTY_TYPE_SET, text);
    std::uint32_t returned = 0;
    return Send(device, request, &returned);
}
