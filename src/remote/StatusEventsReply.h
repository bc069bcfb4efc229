#pragma once
// The status as server-sent events (text/event-stream) for the live page:
// the status text at once, then again whenever it has changed, checked each
// time the broadcast rings and at least once every kLiveSessionCheckMs,
// together with the session. A session that ends ends the stream with the
// event "sess_expired"; the broadcast's stop ends it too. A comment line
// every kEventKeepAliveMs keeps quiet connections from being dropped by
// proxies and shows a peer that went away.
//
// Thread rule and lock rule: those of LiveReply; `status` and `allowed` are
// called on the transport's thread.
#include <cstdint>
#include <functional>
#include <string>

#include "remote/LiveReply.h"
#include "remote/StatusBroadcast.h"

namespace remote {

constexpr std::uint32_t kEventKeepAliveMs = 15000;
// How long a browser waits before it reconnects a stream that ended.
constexpr std::uint32_t kEventRetryMs = 3000;

class StatusEventsReply final : public LiveReply {
public:
    using Status = std::function<std::string()>;
    using Allowed = std::function<bool()>;

    StatusEventsReply(StatusBroadcast& broadcast, Status status, Allowed allowed, Clock clock);
    ~StatusEventsReply() override;

    void SetWaker(Waker wake) override;

private:
    Produced Produce(std::uint32_t now) override;

    StatusBroadcast& m_broadcast;
    Status m_status;
    Allowed m_allowed;
    StatusBroadcast::WatchHandle m_watch;
    std::string m_sent;
    bool m_sentAny = false;
    std::uint32_t m_checkedAt = 0;
    std::uint32_t m_wroteAt = 0;
};

}  // namespace remote
