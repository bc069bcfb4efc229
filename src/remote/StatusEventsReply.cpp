#include "remote/StatusEventsReply.h"

#include <algorithm>

#include "remote/HttpConstants.h"
#include "remote/SessionTable.h"

namespace remote {
namespace {

std::string EventsHeader() {
    return LiveReply::LiveHeader(kTypeEventStream) + "retry: " + std::to_string(kEventRetryMs) + "\n\n";
}

}  // namespace

StatusEventsReply::StatusEventsReply(StatusBroadcast& broadcast, Status status, Allowed allowed, Clock clock)
    : LiveReply(clock), m_broadcast(broadcast), m_status(std::move(status)), m_allowed(std::move(allowed)) {
    m_checkedAt = m_wroteAt = Now();
    Queue(EventsHeader());
}

StatusEventsReply::~StatusEventsReply() { m_broadcast.Unwatch(m_watch); }

void StatusEventsReply::SetWaker(Waker wake) { m_watch = m_broadcast.Watch(std::move(wake)); }

LiveReply::Produced StatusEventsReply::Produce(std::uint32_t now) {
    if (!m_watch || m_broadcast.Stopped()) {
        Finish();
        return Produced{false, 0};
    }
    // Unsigned ticks: the differences are right across a wrap.
    const std::string status = m_status();
    const bool changed = !m_sentAny || status != m_sent;
    if (changed || now - m_checkedAt >= kLiveSessionCheckMs) {
        m_checkedAt = now;
        if (!m_allowed()) {
            Queue("event: " + std::string(kReplySessionExpired) + "\ndata: " + kReplySessionExpired + "\n\n");
            Finish();
            return Produced{true, 0};
        }
    }
    if (changed) {
        Queue("data: " + status + "\n\n");
        m_sent = status;
        m_sentAny = true;
        m_wroteAt = now;
        return Produced{true, 0};
    }
    if (now - m_wroteAt >= kEventKeepAliveMs) {
        Queue(":\n\n");
        m_wroteAt = now;
        return Produced{true, 0};
    }
    const std::uint32_t untilCheck = kLiveSessionCheckMs - std::min(now - m_checkedAt, kLiveSessionCheckMs);
    const std::uint32_t untilKeepAlive = kEventKeepAliveMs - (now - m_wroteAt);
    return Produced{false, std::min(untilCheck, untilKeepAlive)};
}

}  // namespace remote
