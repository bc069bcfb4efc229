#pragma once
// The built-in web server: one listener thread and one thread per
// connection, one request per connection, the reply ends with the close.
// There is one server per process; its operations act on that one state.
//
// Thread rule: StartHttpServer and StopHttpServer are called from one thread
// (the user-interface thread); HandleRequest from any connection thread.
// Lock rule: the connection-table lock guards the connection table only and is
// never held while another lock is taken; the session-table lock is never
// taken under it (SessionTable.h).
#include <cstdint>
#include <string>

#include "remote/ISocket.h"

namespace remote {

// Start results.
constexpr int kStartPending = -1;
constexpr int kStartListening = 0;
constexpr int kStartNetworkFailed = 1;
constexpr int kStartNoSocket = 2;
constexpr int kStartBindFailed = 3;

class simple_http_server {
public:
    virtual ~simple_http_server() = default;

    // True when listening (or already running). Port 0 lets the system pick
    // one; ListeningPort tells which.
    static bool StartHttpServer(std::uint16_t port);
    // Why the last StartHttpServer failed: the errno of the socket or the
    // bind ("Address already in use"); 0 after a start that listens.
    static int LastStartError();
    // Ends every session; when running, wakes and ends the listener and gives
    // the connection threads kStopGraceMs from the start of the stop (one
    // period for all, on the program clock) before their sockets are shut
    // down and their waits (a login slow-down, an answer of the Dashboard)
    // are called off. Returns once every thread of the server has ended and been joined,
    // also when the Dashboard lives on the calling thread.
    static void StopHttpServer();

    static bool IsRunning();
    static std::uint16_t ListeningPort();
    // Connections in the table: their threads have not ended and no newer
    // connection has taken their place.
    static std::size_t ActiveConnections();
    // Those of them still waiting for their header block.
    static std::size_t ConnectionsAwaitingHeader();
    // Those of them whose reply the login slow-down holds back.
    static std::size_t ConnectionsHeldBack();

    // Answers one complete request; files that are no compiled-in web file
    // come from `webFolder`.
    static void HandleRequest(ISocket& socket, const std::string& peerAddress, const std::string& request,
                              const std::string& webFolder);
};

}  // namespace remote
