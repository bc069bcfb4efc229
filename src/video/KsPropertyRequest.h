#pragma once
// The requests of the virtual driver's private property set, built and sent
// byte for byte in the layouts of platform/vcam/DriverProtocol.h. Each send
// uses one buffer as input and output, synchronously, on the caller's thread.
#include <array>
#include <cstdint>
#include <string>

#include "platform/vcam/DriverProtocol.h"
#include "platform/vcam/IDriverDevice.h"

using TripleRequest = std::array<std::uint8_t, platform::vcam::kTripleRequestBytes>;
using TextRequest = std::array<std::uint8_t, platform::vcam::kTextRequestBytes>;

TripleRequest MakeTripleRequest(std::uint32_t id, std::uint32_t flags, std::uint32_t value1, std::uint32_t value2,
                                std::uint32_t value3);
// The text is cut to 1023 bytes so that its terminator always fits; the rest stays zero.
TextRequest MakeTextRequest(std::uint32_t id, std::uint32_t flags, const std::string& text);

// A triple get succeeds when the call does; the values come from offsets 24, 28 and 32.
bool GetTripleProperty(platform::vcam::IDriverDevice& device, std::uint32_t id, std::uint32_t values[3]);
bool SetTripleProperty(platform::vcam::IDriverDevice& device, std::uint32_t id, std::uint32_t value1,
                       std::uint32_t value2, std::uint32_t value3);
// A text get succeeds only when the call does and reports at least 1048 bytes returned.
bool GetTextProperty(platform::vcam::IDriverDevice& device, std::uint32_t id, std::string* text);
bool SetTextProperty(platform::vcam::IDriverDevice& device, std::uint32_t id, const std::string& text);
