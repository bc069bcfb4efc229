#pragma once
// Ports for a server a test starts, picked below the system's ephemeral
// range: a port from that range may become the local port of some other
// test's outgoing connection or socket between the probe and the server's
// bind (seen on busy machines); below it only another bind takes it.
#include <sys/socket.h>

#include <cstdint>

namespace test {

// A port on loopback that a socket of `type` (SOCK_STREAM or SOCK_DGRAM)
// could bind now; 0 when none was found.
std::uint16_t FreeServerPort(int type = SOCK_STREAM);

}  // namespace test
