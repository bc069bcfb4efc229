// Preloaded into wrk by run_wrk: every TCP connection to 127.0.0.1 leaves
// from one of several loopback source addresses in turn (127.0.0.2 and on),
// so that many connections look like many viewers rather than one address,
// which the server holds to kMaxConnectionsPerPeer at a time. wrk itself
// cannot choose a source address.
//
// VISTRELO_WRK_SOURCES: how many source addresses (1 to 250; unset: 16).
//
// Thread rule: connect may be called from any wrk thread; the turn is an
// atomic counter. Lock rule: none.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr unsigned kDefaultSources = 16;
constexpr unsigned kMaxSources = 250;
constexpr unsigned kFirstSourceHost = 2;  // 127.0.0.2
constexpr std::uint32_t kLoopback = 0x7F000001u;

using ConnectFunction = int (*)(int, const sockaddr*, socklen_t);

std::atomic<unsigned> g_turn{0};

unsigned SourceCount() {
    const char* text = std::getenv("VISTRELO_WRK_SOURCES");
    const long count = text ? std::strtol(text, nullptr, 10) : kDefaultSources;
    return count >= 1 && count <= static_cast<long>(kMaxSources) ? static_cast<unsigned>(count) : kDefaultSources;
}

ConnectFunction RealConnect() {
    static const ConnectFunction real = reinterpret_cast<ConnectFunction>(dlsym(RTLD_NEXT, "connect"));
    return real;
}

}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t size) {
    if (address && address->sa_family == AF_INET && size >= sizeof(sockaddr_in) &&
        reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr == htonl(kLoopback)) {
        static const unsigned sources = SourceCount();
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(kLoopback + kFirstSourceHost - 1 + g_turn.fetch_add(1) % sources);
        // The port is chosen at the connect, for the address pair, as without the bind.
        const int on = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
        // A failed bind leaves the system's choice, 127.0.0.1.
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    return RealConnect()(fd, address, size);
}
