/*
 * Turns Windows object and pipe names into POSIX names that separate processes can work out alone.
 * Bytes outside a small set are percent-encoded, and a result too long for its place is shortened
 * around a hash. Object names also carry the effective user id and a hash of the runtime folder,
 * which keeps users and folders apart. An empty result means that no name could be made.
 */
#include "platform/ipc/IpcNames.h"

#include <limits.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include "platform/kernel/Paths.h"

namespace platform {
namespace {

constexpr const char* kScopePrefix = "quorvanta-";
constexpr char kShortMark = '~';
constexpr std::size_t kMinShortened = kShortHead + 1 + kShortHashDigits + 1 + 1;

// '%' and '~' are left out on purpose: an encoded name stays unambiguous, and a '~' appears only
// in shortened ones.
bool KeptAsIs(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '{' ||
           c == '}' || c == '_' || c == ',' || c == '.' || c == '-';
}

std::string Hex(std::uint64_t value, int digits) {
    // Sixteen hex digits of a 64-bit value and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string Scope() {
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return {};
    return kScopePrefix + std::to_string(geteuid()) + "-" + Hex(Fnv1a32(folder), 8);
}

}  // namespace

// FNV-1a, xor before multiply. The value becomes part of names that processes must agree on, so it
// must not vary between builds, which std::hash does not promise.
std::uint64_t Fnv1a64(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

std::uint32_t Fnv1a32(const std::string& text) {
    std::uint32_t hash = 0x811c9dc5u;
    for (unsigned char c : text) hash = (hash ^ c) * 0x01000193u;
    return hash;
}

std::string EncodeWindowsName(const std::string& windowsName) {
    static const char* const digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(windowsName.size());
    // Unsigned, so that bytes from 0x80 up give valid digit indexes. A backslash, 0x5C, becomes
    // %5C.
    for (unsigned char c : windowsName) {
        if (KeptAsIs(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

std::string ShortenName(const std::string& encoded, std::size_t limit) {
    if (encoded.size() <= limit) return encoded;
    if (limit < kMinShortened) return {};
    // The tail takes what the head, the hash and two marks leave of the limit; the check above
    // guarantees at least one character.
    const std::size_t tail = limit - (kShortHead + 1 + kShortHashDigits + 1);
    return encoded.substr(0, kShortHead) + kShortMark + Hex(Fnv1a64(encoded), kShortHashDigits) + kShortMark +
           encoded.substr(encoded.size() - tail);
}

std::string PosixObjectName(const std::string& windowsName) {
    const std::string scope = Scope();
    if (scope.empty()) return {};
    // NAME_MAX bounds the name after its leading "/" (it becomes a file of /dev/shm).
    const std::size_t room = NAME_MAX - scope.size() - 1;
    const std::string leaf = ShortenName(EncodeWindowsName(windowsName), room);
    if (leaf.empty()) return {};
    return "/" + scope + "." + leaf;
}

std::size_t MaxSocketPathLength() { return sizeof(sockaddr_un{}.sun_path) - 1; }

std::string PosixSocketPath(const std::string& windowsPipeName) {
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return {};
    std::string bare = windowsPipeName;
    const std::string ns = kPipeNamespace;
    // The namespace is removed only at the front, so a full pipe name and its bare form lead to
    // the same socket.
    if (bare.compare(0, ns.size(), ns) == 0) bare.erase(0, ns.size());
    // Without this return the unsigned subtraction below could wrap to a huge limit.
    if (folder.size() + 1 >= MaxSocketPathLength()) return {};
    const std::string leaf = ShortenName(EncodeWindowsName(bare), MaxSocketPathLength() - folder.size() - 1);
    if (leaf.empty()) return {};
    return folder + "/" + leaf;
}

}  // namespace platform
