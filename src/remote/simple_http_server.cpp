#include "remote/simple_http_server.h"

#include "remote/SharedImage.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/kernel/Clock.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Paths.h"
#include "platform/sys/Sys.h"
#include "remote/HttpConstants.h"
#include "remote/HttpReply.h"
#include "remote/HttpRequest.h"
#include "remote/LiveReply.h"
#include "remote/ServerFrames.h"
#include "remote/StatusBroadcast.h"
#include "remote/PosixSocket.h"
#include "remote/RemoteControl.h"
#include "remote/LoginThrottle.h"
#include "remote/RequestBuffer.h"
#include "remote/SessionTable.h"
#include "remote/ThreadRoster.h"
#include "remote/web/WebResourceIds.h"
#include "platform/kernel/ThreadName.h"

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
    // The live page, after the client's own files so that none of them changes.
    {"live.html", web_ids::kTypeHtml, web_ids::kLiveHtml, kTypeHtml, false},
};

// Where a connection is. It leaves Header exactly once: the thread moves it
// to Handling when the header block is complete, or a newer connection moves
// it to Evicted to take its place, so an evicted one never gets a reply.
// While the login slow-down holds its reply back it is Parked, and a newer
// connection may take its place as well; then the reply goes nowhere.
enum class Phase { Header, Handling, Parked, Evicted };

// What a connection thread, the listener and the stop share. The thread
// closes the socket under `lock`, so nobody shuts down a descriptor number
// that has been reused.
struct Connection {
    std::mutex lock;  // guards fd
    int fd = -1;
    std::atomic<Phase> phase{Phase::Header};
    Event finished{Event::ResetMode::Manual};

    void Shutdown() {
        std::lock_guard<std::mutex> hold(lock);
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
};

struct ConnectionSlot {
    std::shared_ptr<Connection> handle;  // empty: free
    std::uint32_t threadId = 0;          // kFinishedThreadId once the thread ended
    std::uint64_t acceptOrder = 0;       // smaller is older
    std::string peer;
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
    std::atomic<int> startError{0};  // errno of the last start that failed
    std::atomic<bool> stopFlag{false};
    std::atomic<int> listenFd{-1};
    std::atomic<std::uint16_t> boundPort{0};
    Event listenerEnded{Event::ResetMode::Manual};

    std::mutex connectionLock;  // the connection-table lock; guards connections, nextThreadId and nextAcceptOrder
    std::vector<ConnectionSlot> connections;
    std::uint32_t nextThreadId = 1;
    std::uint64_t nextAcceptOrder = 1;

    // Every connection thread, waiting ones included; the stop joins them all.
    ThreadRoster threads;
};

// Never destroyed, so that no clean-up at exit depends on the order in which
// statics go; no thread of the server outlives its stop.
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

// The socket a connection thread answers on: it can hold a reply back with
// the connection Parked, until the time is up or the connection is shut down
// (taken for a newer one, or the server stops).
class ConnectionSocket final : public ISocket {
public:
    ConnectionSocket(Connection& connection, int fd) : m_connection(connection), m_socket(fd), m_fd(fd) {}
    long Send(const char* data, std::size_t size) override { return m_socket.Send(data, size); }
    long SendPieces(const SendPiece* pieces, std::size_t count) override { return m_socket.SendPieces(pieces, count); }

    bool StartLiveReply(std::unique_ptr<LiveReply>& reply) override {
        m_live = std::move(reply);
        return true;
    }
    // The live reply the handler started, if any.
    std::unique_ptr<LiveReply> TakeLiveReply() { return std::move(m_live); }

    bool HoldReplyBack(std::uint32_t ms) override {
        Phase handling = Phase::Handling;
        if (!m_connection.phase.compare_exchange_strong(handling, Phase::Parked)) return false;
        // No events asked for: only a shutdown of ours (a hang-up) or an
        // error ends the wait early, never data or a half-close of the peer.
        pollfd watched{m_fd, 0, 0};
        platform::Clock& clock = platform::ProgramClock();
        (void)clock.PollUntil(&watched, 1, clock.After(std::chrono::milliseconds(ms)));
        Phase parked = Phase::Parked;
        m_connection.phase.compare_exchange_strong(parked, Phase::Handling);  // fails once evicted
        return true;
    }

private:
    Connection& m_connection;
    PosixSocket m_socket;
    int m_fd;
    std::unique_ptr<LiveReply> m_live;
};

// Serves a live reply on the connection's thread until it is done, the peer
// goes away or the connection is shut down (the stop). The writes never wait;
// the thread waits in poll for room to write, for the reply's waker (an
// eventfd, shared with the waker so a late ring finds it open) and for the
// peer's close.
void ServeLiveReply(int fd, LiveReply& reply, const std::string& peer) {
    auto wake = platform::sys::EventFd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!wake) {
        platform::DebugTracef("web server: no eventfd for the stream of %s: errno %d\n", peer.c_str(), wake.error());
        return;
    }
    auto waker = std::make_shared<platform::sys::Fd>(std::move(wake).value());
    reply.SetWaker([waker] {
        const std::uint64_t one = 1;
        (void)!write(waker->get(), &one, sizeof one);
    });
    PosixSocket output(fd);
    char scratch[kReceiveBlockSize];
    for (;;) {
        const LiveReply::Next next = reply.Pump(output);
        if (next.wait == LiveReply::Wait::Done) return;
        pollfd watched[2] = {
            {fd, static_cast<short>(POLLIN | (next.wait == LiveReply::Wait::Writable ? POLLOUT : 0)), 0},
            {waker->get(), POLLIN, 0}};
        const auto polled = platform::sys::Poll(watched, 2, static_cast<int>(next.withinMs));
        if (!polled) return;
        if (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
        if (watched[0].revents & POLLIN) {
            // A stream's peer sends nothing more; what it does send is dropped,
            // and the end of its input is the end of the stream.
            const auto got = platform::sys::Recv(fd, scratch, sizeof scratch, MSG_DONTWAIT, peer);
            if (!got || got.value() == 0) return;
        }
        if (watched[1].revents & POLLIN) {
            std::uint64_t rings = 0;
            (void)!read(waker->get(), &rings, sizeof rings);
        }
    }
}

void SetTimeouts(int fd) {
    timeval limit{};
    limit.tv_sec = kSocketTimeoutMs / 1000;
    limit.tv_usec = (kSocketTimeoutMs % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool ReserveIdleWait();

// Serves one connection; true when the thread is then to wait for the next
// one (AwaitNextConnection), which it has announced before the close.
bool ConnectionThread(std::shared_ptr<Connection> connection, std::uint32_t threadId, std::string peer,
                      std::string webFolder, platform::Clock::TimePoint headerDeadline) {
    const int fd = connection->fd;
    SetTimeouts(fd);
    RequestBuffer request;
    char block[kReceiveBlockSize];
    platform::Clock& clock = platform::ProgramClock();
    while (request.state() == RequestBuffer::State::NeedMore) {
        if (clock.Now() >= headerDeadline) break;
        pollfd ready{fd, POLLIN, 0};
        const auto polled = clock.PollUntil(&ready, 1, headerDeadline);
        if (!polled || polled.value() == 0) break;  // failed or out of time
        const auto got = platform::sys::Recv(fd, block, sizeof block, 0, peer);
        if (!got || got.value() == 0) break;  // closed by the peer (or evicted), failed or timed out
        request.Append(block, got.value());
    }
    Phase waiting = Phase::Header;
    const bool evicted = !connection->phase.compare_exchange_strong(waiting, Phase::Handling);
    if (evicted) {
        platform::DebugTracef("web server: a newer connection took the place of one from %s\n", peer.c_str());
    } else if (request.state() == RequestBuffer::State::Complete) {
        ConnectionSocket socket(*connection, fd);
        simple_http_server::HandleRequest(socket, peer, request.Text(), webFolder);
        if (std::unique_ptr<LiveReply> live = socket.TakeLiveReply()) ServeLiveReply(fd, *live, peer);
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
    // Counted among the waiting threads before the peer sees the close, so
    // the connection it opens next is handed to this thread, not a new one.
    const bool waits = ReserveIdleWait();
    CloseConnection(*connection);
    connection->finished.Set();
    return waits;
}

// What a connection thread is started with; it owns this from its first line.
struct ConnectionStart {
    std::shared_ptr<Connection> connection;
    std::uint32_t threadId;
    std::string peer;
    std::string webFolder;
    platform::Clock::TimePoint headerDeadline;  // kHeaderTimeLimitMs after the accept
};

// Connection threads that have served their connection and wait for another.
// Each accepted connection still has a thread of its own for as long as it
// lasts, and none ever waits for another's; the thread is only reused.
// Lock rule: `lock` guards the fields below; it is never held while another
// lock is taken.
struct IdleThreads {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::unique_ptr<ConnectionStart>> handed;  // guarded by lock; each has a waiting thread
    std::size_t waiting = 0;                              // guarded by lock
    bool ending = false;                                  // guarded by lock; set by the stop
};

// Never destroyed, like the server state.
IdleThreads& Idle() {
    static IdleThreads* idle = new IdleThreads;
    return *idle;
}

// Gives the connection to a waiting thread; false (with `start` untouched)
// when every waiting thread already has one.
bool HandToIdleThread(std::unique_ptr<ConnectionStart>& start) {
    IdleThreads& idle = Idle();
    {
        std::lock_guard<std::mutex> hold(idle.lock);
        if (idle.ending || idle.waiting <= idle.handed.size()) return false;
        idle.handed.push_back(std::move(start));
    }
    idle.wake.notify_one();
    return true;
}

// Counts the calling thread among the waiting ones; false when it should end
// instead: enough threads wait, or the server stopped.
bool ReserveIdleWait() {
    IdleThreads& idle = Idle();
    std::lock_guard<std::mutex> hold(idle.lock);
    if (idle.ending || idle.waiting >= kMaxIdleConnectionThreads) return false;
    ++idle.waiting;
    return true;
}

// The next connection for a thread counted by ReserveIdleWait, or null when
// none came within kIdleThreadLingerMs or the server stopped.
std::unique_ptr<ConnectionStart> AwaitNextConnection() {
    IdleThreads& idle = Idle();
    std::unique_lock<std::mutex> hold(idle.lock);
    platform::Clock& clock = platform::ProgramClock();
    clock.WaitUntil(hold, idle.wake, clock.After(std::chrono::milliseconds(kIdleThreadLingerMs)),
                    [&] { return !idle.handed.empty() || idle.ending; });
    --idle.waiting;
    // A connection handed over counts on this thread even when the stop came
    // meanwhile: its slot is in the table and the stop waits for it.
    if (idle.handed.empty()) return nullptr;
    std::unique_ptr<ConnectionStart> next = std::move(idle.handed.front());
    idle.handed.pop_front();
    return next;
}

void* ConnectionThreadEntry(void* argument) {
    platform::NameThisThread("http connection");
    std::unique_ptr<ConnectionStart> start(static_cast<ConnectionStart*>(argument));
    while (start) {
        const bool waits = ConnectionThread(std::move(start->connection), start->threadId, std::move(start->peer),
                                            std::move(start->webFolder), start->headerDeadline);
        start = waits ? AwaitNextConnection() : nullptr;
    }
    Server().threads.Finished();
    return nullptr;
}

// A waiting thread, or a new one of the roster with a small stack
// (kConnectionStackSize); 0 or the error of pthread_create, in which case
// `start` has been freed.
int StartConnectionThread(ServerState& server, std::unique_ptr<ConnectionStart> start) {
    if (HandToIdleThread(start)) return 0;
    server.threads.JoinEnded();
    const int error = server.threads.Start(kConnectionStackSize, ConnectionThreadEntry, start.get());
    if (error == 0) start.release();  // the thread owns it now
    return error;
}

// Lets every waiting thread end, and (with `ending` false) threads wait again.
void SetIdleThreadsEnding(bool ending) {
    IdleThreads& idle = Idle();
    {
        std::lock_guard<std::mutex> hold(idle.lock);
        idle.ending = ending;
    }
    if (ending) idle.wake.notify_all();
}

// Marks the connection Evicted if it only waits: for its header, or parked
// in the login slow-down.
bool TryEvict(Connection& connection) {
    for (const Phase waiting : {Phase::Header, Phase::Parked}) {
        Phase expected = waiting;
        if (connection.phase.compare_exchange_strong(expected, Phase::Evicted)) return true;
    }
    return false;
}

// The connection that makes room for a new one of `peer`, which holds
// `ofPeer` connections, now marked Evicted; null when none may. At the peer's
// own bound it is the peer's oldest waiting connection. When the table is
// full it is the oldest waiting connection of the peers holding the most
// connections, among those that hold more than `peer` does: neither one
// address nor several together can push out the connections of an address
// that holds fewer, nor fill the table against it with waiting logins.
// Called under the connection-table lock.
ConnectionSlot* EvictForNewcomer(ServerState& server, const std::string& peer, std::size_t ofPeer,
                                 bool peerAtBound) {
    std::unordered_map<std::string_view, std::size_t> held;
    if (!peerAtBound) {
        for (const ConnectionSlot& slot : server.connections) {
            if (slot.handle) ++held[slot.peer];
        }
    }
    for (;;) {
        ConnectionSlot* victim = nullptr;
        std::size_t victimHeld = 0;
        for (ConnectionSlot& slot : server.connections) {
            if (!slot.handle) continue;
            const Phase phase = slot.handle->phase.load();
            if (phase != Phase::Header && phase != Phase::Parked) continue;
            const bool own = slot.peer == peer;
            if (peerAtBound != own) continue;
            const std::size_t count = own ? ofPeer : held[slot.peer];
            if (!own && count <= ofPeer) continue;
            if (!victim || count > victimHeld || (count == victimHeld && slot.acceptOrder < victim->acceptOrder)) {
                victim = &slot;
                victimHeld = count;
            }
        }
        if (!victim) return nullptr;
        if (TryEvict(*victim->handle)) return victim;
        // Its header completed, or its slow-down ended, meanwhile; look again.
    }
}

// Records a new connection in a free slot, or in the place of a waiting
// connection (EvictForNewcomer) when the peer or the table is at its bound;
// *evicted is that connection, to be shut down once the lock is released.
// False when there is no room.
bool ClaimSlot(ServerState& server, const std::shared_ptr<Connection>& connection, const std::string& peer,
               std::uint32_t* threadId, std::shared_ptr<Connection>* evicted) {
    std::lock_guard<std::mutex> hold(server.connectionLock);
    std::size_t active = 0, ofPeer = 0;
    ConnectionSlot* place = nullptr;
    for (ConnectionSlot& slot : server.connections) {
        if (slot.handle) {
            ++active;
            if (slot.peer == peer) ++ofPeer;
        } else if (!place) {
            place = &slot;
        }
    }
    if (ofPeer >= kMaxConnectionsPerPeer || active >= kMaxConnections) {
        place = EvictForNewcomer(server, peer, ofPeer, ofPeer >= kMaxConnectionsPerPeer);
        if (!place) return false;
        *evicted = std::move(place->handle);
    } else if (!place) {
        place = &server.connections.emplace_back();
    }
    *threadId = server.nextThreadId++;
    if (server.nextThreadId == kFinishedThreadId) server.nextThreadId = 1;
    place->handle = connection;
    place->threadId = *threadId;
    place->acceptOrder = server.nextAcceptOrder++;
    place->peer = peer;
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
    std::shared_ptr<Connection> evicted;
    if (!ClaimSlot(server, connection, address, &threadId, &evicted)) {
        platform::DebugTracef("web server: no room for %s: every connection is past its header\n", address);
        close(fd);
        return;
    }
    // Its thread sees the close, finds it was evicted and ends without a reply.
    if (evicted) evicted->Shutdown();
    const int error = StartConnectionThread(server, std::make_unique<ConnectionStart>(ConnectionStart{
        connection, threadId, std::string(address), server.webFolder,
        platform::ProgramClock().After(std::chrono::milliseconds(kHeaderTimeLimitMs))}));
    if (error != 0) {
        platform::DebugTracef("web server: no thread for %s: error %d\n", address, error);
        ReleaseSlot(server, threadId);
        CloseConnection(*connection);
    }
}

bool IsTransientAcceptError(int error) { return error == ECONNABORTED || error == EPROTO || error == EAGAIN; }

bool IsResourceShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

void ListenerThread(ServerState& server) {
    platform::NameThisThread("http listener");
    // The network library needs no start-up here, so start result 1 never occurs.
    auto listening = platform::sys::Socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0, "web server");
    if (!listening) {
        platform::DebugTracef("web server: socket failed: errno %d\n", listening.error());
        server.startError = listening.error();
        server.startResult = kStartNoSocket;
        server.started.Set();
        server.listenerEnded.Set();
        return;
    }
    // Stop shuts it down through listenFd to end the accept; only this thread closes it.
    platform::sys::Fd listener = std::move(listening).value();
    const int fd = listener.get();
    // Lets a restart bind while closed connections linger in TIME_WAIT, which
    // this system's sockets otherwise refuse; a second listener is still refused.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(server.port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd, kListenBacklog) != 0) {
        const int error = errno;
        platform::DebugTracef("web server: port %u: bind failed: errno %d\n", server.port, error);
        server.startError = error;
        listener.reset();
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
        auto accepted =
            platform::sys::Accept(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize, SOCK_CLOEXEC, "web server");
        if (!accepted) {
            const int error = accepted.error();
            if (server.stopFlag) break;
            if (IsTransientAcceptError(error)) continue;
            if (IsResourceShortage(error)) {
                platform::ProgramClock().SleepFor(kAcceptRetryPause);
                continue;
            }
            platform::DebugTracef("web server: accept failed: errno %d\n", error);
            break;
        }
        if (server.stopFlag) break;
        ServeAccepted(server, accepted->release(), peer);
    }
    server.listenFd = -1;
    listener.reset();
    server.listenerEnded.Set();
}

// Connects to our own port and says "stop_server", so the listener returns
// from accepting and sees the stop flag.
void WakeListener(std::uint16_t port) {
    const auto fd = platform::sys::Socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0, kLoopbackAddress);
    if (!fd) return;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    inet_pton(AF_INET, kLoopbackAddress, &target.sin_addr);
    if (platform::sys::Connect(fd->get(), reinterpret_cast<sockaddr*>(&target), sizeof target, kLoopbackAddress)) {
        PosixSocket socket(fd->get());
        SendAll(socket, kStopServerText.data(), kStopServerText.size());
    }
}

}  // namespace

bool simple_http_server::StartHttpServer(std::uint16_t port) {
    ServerState& server = Server();
    server.stopFlag = false;
    if (server.running) return true;
    server.port = port;
    server.webFolder = platform::ProgramFolder();
    ServerImage().Reset();
    {
        std::lock_guard<std::mutex> hold(server.connectionLock);
        server.connections.clear();
    }
    SetIdleThreadsEnding(false);
    AllowLoginWaits();
    ReopenDashboardSends();
    ServerStream().Restart();
    ServerStatusBroadcast().Restart();
    server.startResult = kStartPending;
    server.startError = 0;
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

int simple_http_server::LastStartError() { return Server().startError; }

void simple_http_server::StopHttpServer() {
    ClearSessions();
    ServerState& server = Server();
    if (!server.running) return;

    // The whole stop takes about kStopGraceMs, whatever waits in it.
    const platform::Clock::TimePoint graceEnds =
        platform::ProgramClock().After(std::chrono::milliseconds(kStopGraceMs));
    server.stopFlag = true;
    // Streams end at once with their closing line instead of using the grace period.
    ServerStream().Stop();
    ServerStatusBroadcast().Stop();
    WakeListener(server.boundPort);
    if (!server.listenerEnded.WaitUntil(graceEnds)) {
        // Nobody could reach the port (the backlog was full): shutting the
        // listening socket down ends the accept.
        const int fd = server.listenFd.load();
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    server.listener.join();
    server.running = false;
    // No connection is handed out any more; the threads that wait for one end.
    SetIdleThreadsEnding(true);

    std::vector<ConnectionSlot> copy;
    {
        std::lock_guard<std::mutex> hold(server.connectionLock);
        copy = server.connections;
    }
    // Every thread gets the same grace period, so a stop with many idle
    // connections still ends in about kStopGraceMs.
    for (const ConnectionSlot& slot : copy) {
        if (slot.handle) slot.handle->finished.WaitUntil(graceEnds);
    }
    // Then whatever still holds a thread is ended: a receive or a send at
    // once by the shutdown, a login held back by the slow-down, and a wait
    // for the Dashboard, which may live on this very thread and so cannot
    // answer until the stop returns. Each of these stays ended until the
    // next start, so a thread that reaches one only now does not wait either.
    for (const ConnectionSlot& slot : copy) {
        if (slot.handle) slot.handle->Shutdown();
    }
    CancelLoginWaits();
    CancelDashboardSends();
    // Its producer may have waited for the Dashboard, which the line above called off.
    ServerStream().JoinProducer();
    server.threads.JoinAll();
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

namespace {

std::size_t ConnectionsIn(Phase phase) {
    ServerState& server = Server();
    std::lock_guard<std::mutex> hold(server.connectionLock);
    std::size_t count = 0;
    for (const ConnectionSlot& slot : server.connections) {
        if (slot.handle && slot.handle->phase.load() == phase) ++count;
    }
    return count;
}

}  // namespace

std::size_t simple_http_server::ConnectionsAwaitingHeader() { return ConnectionsIn(Phase::Header); }

std::size_t simple_http_server::ConnectionsHeldBack() { return ConnectionsIn(Phase::Parked); }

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
