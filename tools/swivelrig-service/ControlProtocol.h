#pragma once
// The service's control socket: tests and users plug mounts in, remove them
// and inject faults while it runs. One text command per connection, one
// reply ("ok ..." or "error: ...").
//
//   plug HANDLE VERSION NAME...   VERSION 1.7, 1.8, 1.9 or "-" for none
//   remove HANDLE
//   handles                        -> "ok 0,3"
//   fault no_done on|off           no "Done" on any channel
//   fault no_result on|off         replies without "result"
//   fault pad N                    descriptions end with "&pad=" and N characters
//   fault abandon_mutex CHANNEL    a thread takes "Free" and ends (CHANNEL: service or a handle)
//   fault hold_mutex CHANNEL       "Free" stays taken until release_mutex
//   fault release_mutex CHANNEL
//   stop                           as SIGTERM
//
// Thread rule: constants only.
#include <cstddef>
#include <cstdint>

namespace swivelrig {

inline constexpr const char* kControlSocketName = "swivelrig-service.control";
inline constexpr const char* kInstanceLockName = "swivelrig-service";
inline constexpr const char* kEchoSocketName = "swivelrig-service.echo";
inline constexpr std::uint32_t kEchoIdleMs = 60000;
inline constexpr std::size_t kMaxControlCommand = 1024;
inline constexpr std::uint32_t kControlTimeoutMs = 2000;

}  // namespace swivelrig
