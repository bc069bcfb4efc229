#pragma once
// How a Windows kernel-object name or pipe name becomes a POSIX name. Client
// and service both call these functions, so the rule lives only here.
//
// The rule:
// 1. Encode the Windows name: letters, digits and "{}_,.-" stay; every other
//    byte becomes "%XX" (upper-case hex), so "\" becomes "%5C" and "/" "%2F".
//    The encoding is one-to-one, keeps the name readable and can never make a
//    path component of its own ("/", "." and ".." cannot come out of it).
// 2. Objects (shared memory, kIpcObjectScope): "/" + scope + "." + encoded name,
//    where the scope is "quorvanta-<uid>-<8 hex digits>" and the hex digits are
//    the FNV-1a hash of the runtime folder. So each user, and each private
//    runtime folder (a test's), has a namespace of its own.
//    Pipes: the runtime folder + "/" + the encoded name, "\\.\pipe\" dropped.
// 3. When the result exceeds its limit (NAME_MAX characters after the "/" for
//    objects, sizeof(sun_path) - 1 for a socket path), the encoded name is
//    shortened to its first kShortHead characters, "~", the 16 hex digits of
//    the 64-bit FNV-1a hash of the whole encoded name, "~", and as many of
//    its last characters as still fit. "~" never occurs in an encoded name,
//    so a shortened name never equals a name that was not shortened.
//
// Error model: an empty string when no name can be made (no runtime folder,
// or a runtime folder so long that not even a shortened name fits).
// Thread rule: pure functions (they read the environment); any thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr std::size_t kShortHead = 20;
inline constexpr std::size_t kShortHashDigits = 16;
inline constexpr const char* kPipeNamespace = "\\\\.\\pipe\\";

std::string EncodeWindowsName(const std::string& windowsName);

// The encoded name cut to `limit` characters by rule 3 (unchanged when it
// fits); empty when the limit is below the shortest shortened form.
std::string ShortenName(const std::string& encoded, std::size_t limit);

std::uint64_t Fnv1a64(const std::string& text);
std::uint32_t Fnv1a32(const std::string& text);

// The shm_open name of a named event, mutex or file mapping.
std::string PosixObjectName(const std::string& windowsName);

// The path of the Unix socket that stands for a named pipe
// ("\\.\pipe\..." or a bare pipe name).
std::string PosixSocketPath(const std::string& windowsPipeName);

// The longest socket path sun_path holds.
std::size_t MaxSocketPathLength();

}  // namespace platform
