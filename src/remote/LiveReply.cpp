#include "remote/LiveReply.h"

#include <algorithm>

#include "remote/HttpConstants.h"

namespace remote {

std::string LiveReply::LiveHeader(std::string_view contentType) {
    std::string head(kStatusOk);
    head += kServerLinePrefix;
    head += kServerAppName;
    head += kLineEnd;
    head += kConnectionCloseLine;
    head += kNoCacheLine;
    head += kContentTypePrefix;
    head += contentType;
    head += kHeaderEnd;
    return head;
}

LiveReply::LiveReply(Clock clock) : m_clock(clock), m_lastProgress(clock()) {}

void LiveReply::Queue(std::string head, Body body, std::string tail) {
    m_parts.push_back(Part{std::move(head), std::move(body), std::move(tail)});
}

bool LiveReply::WriteFront(ILiveOutput& output, bool* blocked) {
    Part& part = m_parts.front();
    const std::size_t bodySize = part.body ? part.body->size() : 0;
    const std::size_t sizes[] = {part.head.size(), bodySize, part.tail.size()};
    const char* starts[] = {part.head.data(), part.body ? reinterpret_cast<const char*>(part.body->data()) : nullptr,
                            part.tail.data()};
    SendPiece pieces[3];
    std::size_t count = 0;
    std::size_t skip = m_written;
    for (std::size_t i = 0; i < 3; ++i) {
        if (skip >= sizes[i]) {
            skip -= sizes[i];
            continue;
        }
        pieces[count++] = SendPiece{starts[i] + skip, sizes[i] - skip};
        skip = 0;
    }
    *blocked = false;
    if (count == 0) {
        m_parts.erase(m_parts.begin());
        m_written = 0;
        return true;
    }
    const long taken = output.TrySend(pieces, count);
    if (taken < 0) return false;
    if (taken == 0) {
        *blocked = true;
        return true;
    }
    m_lastProgress = m_clock();
    m_written += static_cast<std::size_t>(taken);
    if (m_written >= sizes[0] + sizes[1] + sizes[2]) {
        m_parts.erase(m_parts.begin());
        m_written = 0;
    }
    return true;
}

LiveReply::Next LiveReply::Pump(ILiveOutput& output) {
    for (;;) {
        while (!m_parts.empty()) {
            bool blocked = false;
            if (!WriteFront(output, &blocked)) return Next{Wait::Done, 0};
            if (!blocked) continue;
            // Unsigned ticks: the difference is right across a wrap.
            const std::uint32_t stalled = m_clock() - m_lastProgress;
            if (stalled >= kLiveStallLimitMs) return Next{Wait::Done, 0};
            return Next{Wait::Writable, kLiveStallLimitMs - stalled};
        }
        if (m_finishing) return Next{Wait::Done, 0};
        const Produced produced = Produce(m_clock());
        // A reply that only waits for its peer to read is not stalled.
        m_lastProgress = m_clock();
        if (!produced.queued) return Next{m_finishing ? Wait::Done : Wait::Wake, produced.withinMs};
    }
}

}  // namespace remote
