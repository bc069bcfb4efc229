#pragma once
// Finding the virtual capture driver's device interface and the start-up's
// one-shot questions to it. None of these shows a message; a missing driver
// is simply "none" or false.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/vcam/IDriverDevice.h"

using DriverHandle = std::unique_ptr<platform::vcam::IDriverDevice>;

// The capture interface whose "FriendlyName" (a REG_SZ) equals `friendlyName`
// byte for byte, opened for reading and writing; null when none matches or it
// cannot be opened.
DriverHandle OpenDriver(const std::string& friendlyName);

// Property 0 get on a fresh handle, closed afterwards.
bool ReadDriverVersion(const std::string& friendlyName, std::uint32_t* version);
// Property 3 get on a fresh handle: the name of the user who last fed the driver.
bool ReadDriverHolder(const std::string& friendlyName, std::string* holder);
