#pragma once
// The live picture stream of one viewer: a multipart/x-mixed-replace reply
// whose parts are the fan-out's frames, at most one per interval the viewer
// asked for. Before each frame, and at least once every kLiveSessionCheckMs,
// it asks whether the viewer may still watch; when not, the last part is the
// text "sess_expired" and the stream ends, so no picture follows the end of
// its session. When the fan-out stops, the stream ends with its closing line.
//
// Thread rule and lock rule: those of LiveReply; `allowed` is called on the
// transport's thread.
#include <cstdint>
#include <functional>
#include <string_view>

#include "remote/LiveReply.h"
#include "remote/MjpegFanout.h"

namespace remote {

constexpr std::string_view kMjpegBoundary = "vistreloframe";

class MjpegReply final : public LiveReply {
public:
    using Allowed = std::function<bool()>;

    MjpegReply(MjpegFanout& fanout, std::uint32_t intervalMs, Allowed allowed, Clock clock);
    ~MjpegReply() override;

    void SetWaker(Waker wake) override;

    // Frames queued so far; for tests and benchmarks.
    std::uint64_t FramesQueued() const { return m_framesQueued; }

private:
    Produced Produce(std::uint32_t now) override;
    void End(bool expired);

    MjpegFanout& m_fanout;
    const std::uint32_t m_intervalMs;
    Allowed m_allowed;
    MjpegFanout::ViewerHandle m_viewer;
    std::uint64_t m_sentNumber = 0;  // the fan-out's number of the last frame queued
    std::uint32_t m_sentAt = 0;
    std::uint32_t m_checkedAt = 0;
    std::uint64_t m_framesQueued = 0;
};

}  // namespace remote
