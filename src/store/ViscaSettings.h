#pragma once
// The VISCA over IP listener's settings, stored beside the web server's under
// "...\Vistrelo\Remote". VISCA has no login, so the listener is off until the
// user turns it on, and then listens on the loopback unless told otherwise.
// Written on the user-interface thread; the listener gets copies. The
// defaults are the load's (SettingsStore.h).
#include <cstddef>
#include <cstdint>

constexpr std::size_t kViscaAddressSize = 64;  // a numeric IPv4 or IPv6 address
constexpr std::uint32_t kViscaDefaultPort = 52381;
constexpr const char* kViscaDefaultAddress = "127.0.0.1";

struct ViscaSettings {
    std::uint32_t on;                  // "visca": the listener runs
    std::uint32_t port;                // "visca_port": its UDP port
    char address[kViscaAddressSize];  // "visca_address": the address it listens on
};
