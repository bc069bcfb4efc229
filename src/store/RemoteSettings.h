#pragma once
// The web server's settings record, stored under "...\Vistrelo\Remote".
// Written on the user-interface thread; the server's threads only read it.
#include <cstddef>
#include <cstdint>

constexpr std::size_t kRemotePasswordSize = 20;  // at most 19 characters

struct RemoteSettings {
    std::uint32_t port;      // TCP port of the server
    std::uint32_t server;    // the server runs
    std::uint32_t pan_tilt;  // remote pan and tilt allowed
    std::uint32_t zoom;      // remote zoom allowed
    std::uint32_t focus;     // remote focus allowed
    std::uint32_t rec;       // remote record start and stop allowed
    std::uint32_t snap;      // remote image allowed
    char password[kRemotePasswordSize];  // remote access password
};
