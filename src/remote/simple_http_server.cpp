#include "remote/simple_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Tick.h"
#include "remote/HttpConstants.h"
#include "remote/HttpReply.h"
#include "remote/HttpRequest.h"
#include "remote/PosixSocket.h"
#include "remote/RemoteControl.h"
#include "remote/RequestBuffer.h"
#include "remote/SessionTable.h"
#include "remote/web/WebResourceIds.h"

namespace remote {
namespace {

using platform::Event;

// How long the listener rests when the process is out of descriptors, so that
// it does not spin while the pending connections cannot be taken.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(10);

struct FileRow {
    std::string_view pathPart;
    std::string_view resourceType;
    int resourceId;
    std::string_view contentType;
    bool servesEmptyPath;
};

// The first row whose text the path contains wins, so "java_index.html" must
// come before "index.html".
constexpr FileRow kFileTable[] = {
    {"java_index.html", web_ids::kTypeHtml, web_ids::kJavaIndexHtml, kTypeHtml, false},
    {"Control.jar", web_ids::kTypeJar, web_ids::kControlJar, kTypeJar, false},
    {"panel.jpg", web_ids::kTypeJpeg, web_ids::kPanelJpg, kTypeJpeg, false},
    {"panel_title.jpg", web_ids::kTypeJpeg, web_ids::kPanelTitleJpg, kTypeJpeg, false},
    {"zoom_slider_button.png", web_ids::kTypePng, web_ids::kZoomSliderButtonPng, kTypePng, false},
    {"slider-images-track-top.png", web_ids::kTypePng, web_ids::kSliderTrackTopPng, kTypePng, false},
    {"slider-images-track-bottom.png", web_ids::kTypePng, web_ids::kSliderTrackBottomPng, kTypePng, false},
    {"index.html", web_ids::kTypeHtml, web_ids::kIndexHtml, kTypeHtml, true},
    {"panel.html", web_ids::kTypeHtml, web_ids::kPanelHtml, kTypeHtml, false},
    {"login.html", web_ids::kTypeHtml, web_ids::kLoginHtml, kTypeHtml, false},
    {"functions.html", web_ids::kTypeHtml, web_ids::kFunctionsHtml, kTypeHtml, false},
    {"prototype.js", web_ids::kTypeHtml, web_ids::kPrototypeJs, kTypeHtml, false},
    {"slider.js", web_ids::kTypeHtml, web_ids::kSliderJs, kTypeHtml, false},
    {"md5.html", web_ids::kTypeHtml, web_ids::kMd5Html, kTypeHtml, false},
};

// What a connection thread and the stop share. The thread closes the socket
// under `lock`, so the stop never shuts down a descriptor number that has
// been reused.
struct Connection {
    std::mutex lock;  // guards fd
    int fd = -1;
    Event finished{Event::ResetMode::Manual};
};

struct ConnectionSlot {
    std::shared_ptr<Connection> handle;  // empty: free
    std::uint32_t threadId = 0;          // kFinishedThreadId once the thread ended
};
constexpr std::uint32_t kFinishedThreadId = 0xFFFFFFFFu;

struct ServerState {
    // Written by the starting and stopping thread only.
    std::uint16_t port = 0;
    std::string webFolder;
    std::thread listener;
    bool running = false;
    // Lives as long as the state: a waiter may return while Set is still
    // inside its notification, so an event must outlive the thread that sets it.
    Event started{Event::ResetMode::Auto};

    // Shared with the listener.
    std::atomic<int> startResult{kStartPending};
    std::atomic<bool> stopFlag{false};
    std::atomic<int> listenFd{-1};
    std::atomic<std::uint16_t> boundPort{0};
    Event listenerEnded{Event::ResetMode::Manual};

    std::mutex connectionLock;  // the connection-table lock; guards connections and nextThreadId
    std::vector<ConnectionSlot> connections;
    std::uint32_t nextThreadId = 1;
};

// Never destroyed: a connection thread that outlived a stop may still end
// after main has returned.
ServerState& Server() {
    static ServerState* state = new ServerState;
    return *state;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

void CloseConnection(Connection& connection) {
    std::lock_guard<std::mutex> hold(connection.lock);
    if (connection.fd >= 0) close(connection.fd);
    connection.fd = -1;
}

void SetTimeouts(int fd) {
    timeval limit{};
    limit.tv_sec = kSocketTimeoutMs / 1000;
    limit.tv_usec = (kSocketTimeoutMs % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void ConnectionThread(std::shared_ptr<Connection> connection, std::uint32_t threadId, std::string peer,
                      std::string webFolder) {
    const int fd = connection->fd;
    SetTimeouts(fd);
    RequestBuffer request;
    char block[kReceiveBlockSize];
    while (request.state() == RequestBuffer::State::NeedMore) {
        const ssize_t got = recv(fd, block, sizeof block, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // closed by the peer, failed or timed out
        request.Append(block, static_cast<std::size_t>(got));
    }
    if (request.state() == RequestBuffer::State::Complete) {
        PosixSocket socket(fd);
        simple_http_server::HandleRequest(socket, peer, request.Text(), webFolder);
    } else if (request.state() == RequestBuffer::State::TooLarge) {
        platform::DebugTracef("web server: %s sent a header block over %zu bytes; closed\n", peer.c_str(),
                              kMaxRequestHeader);
    }
    // The slot is freed before the close, so a peer that reconnects as soon
    // as it sees the close finds room again.
    ServerState& server = Server();
    {
        std::lock_guard<std::mutex> hold(server.connectionLock);
        for (ConnectionSlot& slot : server.connections) {
            if (slot.threadId != threadId || !slot.handle) continue;
            slot.threadId = kFinishedThreadId;
            slot.handle.reset();
            break;
        }
    }
    CloseConnection(*connection);
    connection->finished.Set();
}

// Records a new connection in the first free slot, unless the table is full.
bool ClaimSlot(ServerState& server, const std::shared_ptr<Connection>& connection, std::uint32_t* threadId) {
    std::lock_guard<std::mutex> hold(server.connectionLock);
    std::size_t active = 0;
    ConnectionSlot* free = nullptr;
    for (ConnectionSlot& slot : server.connections) {
        if (slot.handle) ++active;
        else if (!free) free = &slot;
    }
    if (active >= kMaxConnections) return false;
    if (!free) free = &server.connections.emplace_back();
    *threadId = server.nextThreadId++;
    if (server.nextThreadId == kFinishedThreadId) server.nextThreadId = 1;
    free->handle = connection;
    free->threadId = *threadId;
    return true;
}

void ReleaseSlot(ServerState& server, std::uint32_t threadId) {
    std::lock_guard<std::mutex> hold(server.connectionLock);
    for (ConnectionSlot& slot : server.connections) {
        if (slot.threadId == threadId && slot.handle) {
            slot.handle.reset();
            slot.threadId = kFinishedThreadId;
            return;
        }
    }
}

void ServeAccepted(ServerState& server, int fd, const sockaddr_in& peer) {
    char address[kPeerAddressSize] = {};
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);

    std::shared_ptr<Connection> connection;
    try {
        connection = std::make_shared<Connection>();
    } catch (const std::bad_alloc&) {
        PosixSocket socket(fd);
        SendNotFound(socket, kNotFoundBody);
        close(fd);
        return;
    }
    connection->fd = fd;
    std::uint32_t threadId = 0;
    if (!ClaimSlot(server, connection, &threadId)) {
        platform::DebugTracef("web server: %zu connections already; %s closed\n", kMaxConnections, address);
        close(fd);
        return;
    }
    try {
        std::thread(ConnectionThread, connection, threadId, std::string(address), server.webFolder).detach();
    } catch (const std::exception& error) {
        platform::DebugTracef("web server: no thread for %s: %s\n", address, error.what());
        ReleaseSlot(server, threadId);
        close(fd);
    }
}

bool IsTransientAcceptError(int error) {
    return error == EINTR || error == ECONNABORTED || error == EPROTO || error == EAGAIN;
}

bool IsResourceShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

void ListenerThread(ServerState& server) {
    // The network library needs no start-up here, so start result 1 never occurs.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        platform::DebugTracef("web server: socket failed: errno %d\n", errno);
        server.startResult = kStartNoSocket;
        server.started.Set();
        server.listenerEnded.Set();
        return;
    }
    // Lets a restart bind while closed connections linger in TIME_WAIT, which
    // this system's sockets otherwise refuse; a second listener is still refused.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(server.port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd, kListenBacklog) != 0) {
        platform::DebugTracef("web server: port %u: bind failed: errno %d\n", server.port, errno);
        close(fd);
        server.startResult = kStartBindFailed;
        server.started.Set();
        server.listenerEnded.Set();
        return;
    }
    socklen_t localSize = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize);
    server.boundPort = ntohs(local.sin_port);
    server.listenFd = fd;
    server.startResult = kStartListening;
    server.started.Set();

    for (;;) {
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const int accepted = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize, SOCK_CLOEXEC);
        if (accepted < 0) {
            const int error = errno;
            if (server.stopFlag) break;
            if (IsTransientAcceptError(error)) continue;
            if (IsResourceShortage(error)) {
                std::this_thread::sleep_for(kAcceptRetryPause);
                continue;
            }
            platform::DebugTracef("web server: accept failed: errno %d\n", error);
            break;
        }
        if (server.stopFlag) {
            close(accepted);
            break;
        }
        ServeAccepted(server, accepted, peer);
    }
    server.listenFd = -1;
    close(fd);
    server.listenerEnded.Set();
}

// Connects to our own port and says "stop_server", so the listener returns
// from accepting and sees the stop flag.
void WakeListener(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, kLoopbackAddress, &target.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
        PosixSocket socket(fd);
        SendAll(socket, kStopServerText.data(), kStopServerText.size());
    }
    close(fd);
}

}  // namespace

bool simple_http_server::StartHttpServer(std::uint16_t port) {
    ServerState& server = Server();
    server.stopFlag = false;
    if (server.running) return true;
    server.port = port;
    server.webFolder = platform::ProgramFolder();
    {
        std::lock_guard<std::mutex> hold(server.connectionLock);
        server.connections.clear();
    }
    server.startResult = kStartPending;
    server.listenerEnded.Reset();
    server.started.Reset();
    server.listener = std::thread(ListenerThread, std::ref(server));
    server.started.Wait();
    const bool listening = server.startResult == kStartListening;
    if (listening) {
        server.running = true;
    } else {
        server.listener.join();  // it has already ended
    }
    ClearSessions();
    return listening;
}

void simple_http_server::StopHttpServer() {
    ClearSessions();
    ServerState& server = Server();
    if (!server.running) return;

    server.stopFlag = true;
    WakeListener(server.boundPort);
    if (!server.listenerEnded.Wait(kStopGraceMs)) {
        // Nobody could reach the port (the backlog was full): shutting the
        // listening socket down ends the accept.
        const int fd = server.listenFd.load();
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    server.listener.join();
    server.running = false;

    std::vector<ConnectionSlot> copy;
    {
        std::lock_guard<std::mutex> hold(server.connectionLock);
        copy = server.connections;
    }
    // Every thread gets the same grace period, so a stop with many idle
    // connections still ends in about kStopGraceMs.
    const std::uint32_t begin = platform::GetTickCount();
    for (const ConnectionSlot& slot : copy) {
        if (!slot.handle) continue;
        const std::uint32_t spent = platform::GetTickCount() - begin;
        if (slot.handle->finished.Wait(spent < kStopGraceMs ? kStopGraceMs - spent : 0)) continue;
        // Ends a receive or a send at once; a thread that waits on the
        // Dashboard ends by itself when its message returns, and touches
        // nothing but its own connection and the never-freed state.
        std::lock_guard<std::mutex> hold(slot.handle->lock);
        if (slot.handle->fd >= 0) shutdown(slot.handle->fd, SHUT_RDWR);
    }
    for (const ConnectionSlot& slot : copy) {
        if (slot.handle) slot.handle->finished.Wait(kStopGraceMs);
    }
    {
        std::lock_guard<std::mutex> hold(server.connectionLock);
        server.connections.clear();
    }
}

bool simple_http_server::IsRunning() { return Server().running; }

std::uint16_t simple_http_server::ListeningPort() { return Server().running ? Server().boundPort.load() : 0; }

std::size_t simple_http_server::ActiveConnections() {
    ServerState& server = Server();
    std::lock_guard<std::mutex> hold(server.connectionLock);
    std::size_t active = 0;
    for (const ConnectionSlot& slot : server.connections) {
        if (slot.handle) ++active;
    }
    return active;
}

void simple_http_server::HandleRequest(ISocket& socket, const std::string& peerAddress,
                                       const std::string& request, const std::string& webFolder) {
    RequestMethod method = RequestMethod::Other;
    std::string path, params;
    if (!ParseRequestLine(request, &method, &path, &params)) {
        SendNotFound(socket, kNotFoundBody);
        return;
    }
    if (!params.empty()) {
        if (Contains(path, kLoginPathWord)) LoginExchange(socket, peerAddress, params);
        else if (Contains(path, kControlPathWord)) ControlRequest(socket, params);
        // Any other path with parameters is closed without a reply.
        return;
    }
    bool sent = false;
    bool matched = false;
    for (const FileRow& row : kFileTable) {
        if (!Contains(path, row.pathPart) && !(row.servesEmptyPath && path.empty())) continue;
        matched = true;
        sent = SendResource(socket, row.resourceType, row.resourceId, row.contentType);
        break;
    }
    if (!matched) sent = SendFileFromFolder(socket, webFolder, path);
    if (!sent) SendNotFound(socket, kNotFoundBody);
}

}  // namespace remote
