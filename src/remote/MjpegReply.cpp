#include "remote/MjpegReply.h"

#include <algorithm>
#include <string>

#include "remote/HttpConstants.h"
#include "remote/SessionTable.h"

namespace remote {
namespace {

std::string StreamHeader() {
    return LiveReply::LiveHeader(std::string(kTypeMultipartReplace) + "; boundary=" + std::string(kMjpegBoundary));
}

std::string PartHead(std::string_view type, std::size_t length) {
    std::string head = "--";
    head += kMjpegBoundary;
    head += kLineEnd;
    head += kContentTypePrefix;
    head += type;
    head += kLineEnd;
    head += "Content-Length: " + std::to_string(length);
    head += kHeaderEnd;
    return head;
}

}  // namespace

MjpegReply::MjpegReply(MjpegFanout& fanout, std::uint32_t intervalMs, Allowed allowed, Clock clock)
    : LiveReply(clock), m_fanout(fanout), m_intervalMs(intervalMs), m_allowed(std::move(allowed)) {
    m_checkedAt = Now();
    Queue(StreamHeader());
}

MjpegReply::~MjpegReply() { m_fanout.Leave(m_viewer); }

void MjpegReply::SetWaker(Waker wake) { m_viewer = m_fanout.Join(m_intervalMs, std::move(wake)); }

void MjpegReply::End(bool expired) {
    if (expired) {
        const std::string_view text = kReplySessionExpired;
        Queue(PartHead(kTypePlain, text.size()) + std::string(text) + std::string(kLineEnd));
    }
    Queue("--" + std::string(kMjpegBoundary) + "--" + std::string(kLineEnd));
    Finish();
}

LiveReply::Produced MjpegReply::Produce(std::uint32_t now) {
    if (!m_viewer || m_fanout.Stopped()) {
        End(false);
        return Produced{true, 0};
    }
    const MjpegFanout::Frame frame = m_fanout.Latest();
    const bool fresh = frame.jpeg && !frame.jpeg->empty() && frame.number != m_sentNumber;
    // Unsigned ticks: the differences are right across a wrap.
    const std::uint32_t sinceSent = now - m_sentAt;
    const bool due = fresh && (m_framesQueued == 0 || sinceSent >= m_intervalMs);
    const std::uint32_t sinceCheck = now - m_checkedAt;
    if (due || sinceCheck >= kLiveSessionCheckMs) {
        m_checkedAt = now;
        if (!m_allowed()) {
            End(true);
            return Produced{true, 0};
        }
    }
    if (!due) {
        std::uint32_t wait = kLiveSessionCheckMs - std::min(now - m_checkedAt, kLiveSessionCheckMs);
        if (fresh) wait = std::min(wait, m_intervalMs - sinceSent);
        return Produced{false, wait};
    }
    Queue(PartHead(kTypeJpeg, frame.jpeg->size()), frame.jpeg, std::string(kLineEnd));
    m_sentNumber = frame.number;
    m_sentAt = now;
    ++m_framesQueued;
    return Produced{true, 0};
}

}  // namespace remote
