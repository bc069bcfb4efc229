#include "support/ServerPort.h"

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace test {
namespace {

constexpr int kLowestPort = 20000;
constexpr int kDefaultEphemeralLow = 32768;  // Linux's default when the range cannot be read
constexpr int kTries = 100;

bool Bindable(std::uint16_t port, int type) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

}  // namespace

std::uint16_t FreeServerPort(int type) {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int ephemeralLow = kDefaultEphemeralLow;
    range >> ephemeralLow;
    std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> below(kLowestPort, std::max(kLowestPort, ephemeralLow - 1));
    for (int tries = 0; tries < kTries; ++tries) {
        const auto port = static_cast<std::uint16_t>(below(pick));
        if (Bindable(port, type)) return port;
    }
    return 0;
}

}  // namespace test
