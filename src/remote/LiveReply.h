#pragma once
// A reply that goes on after its request: a picture stream or a stream of
// status events. It owns the bytes still to be written and never waits
// itself. Its transport (a connection thread, or an event loop) calls Pump
// whenever the connection has become writable, the reply's waker rang, or
// the time Pump named has passed, and stops when Pump says Done.
//
// Thread rule: Pump from one thread at a time (the transport's); the waker may
// be rung from any thread. Lock rule: none of its own; the parts it produces
// take their sources' locks, one at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "remote/ILiveOutput.h"

namespace remote {

// A connection whose peer has taken no byte for this long is given up: the
// send time-out of every connection.
constexpr std::uint32_t kLiveStallLimitMs = 100000;
// A live reply asks whether its session still holds at least this often.
constexpr std::uint32_t kLiveSessionCheckMs = 1000;

class LiveReply {
public:
    // Shared bytes of a part (a JPEG that many viewers send at once).
    using Body = std::shared_ptr<const std::vector<unsigned char>>;
    using Waker = std::function<void()>;
    using Clock = std::uint32_t (*)();

    enum class Wait {
        Writable,  // call again once the connection takes bytes, or after withinMs
        Wake,      // call again when the waker rings, or after withinMs
        Done,      // the reply has ended; close the connection
    };
    struct Next {
        Wait wait;
        std::uint32_t withinMs;
    };

    explicit LiveReply(Clock clock);
    virtual ~LiveReply() = default;
    LiveReply(const LiveReply&) = delete;
    LiveReply& operator=(const LiveReply&) = delete;

    // Given by the transport once, before the first Pump; the reply rings it
    // (from any thread) when it has something new to write.
    virtual void SetWaker(Waker wake) = 0;

    // Writes what it can without waiting and says what to wait for next.
    Next Pump(ILiveOutput& output);

    // The header block of a live reply with its content type: 200, closed at
    // its end, never cached.
    static std::string LiveHeader(std::string_view contentType);

protected:
    // What Produce did.
    struct Produced {
        bool queued;             // a part is queued: write it
        std::uint32_t withinMs;  // otherwise: how long to wait at most
    };
    // Called when nothing is left to write: queue the next part, or say how
    // long to wait for one. A part queued after Finish is the last.
    virtual Produced Produce(std::uint32_t now) = 0;

    // Queues `head`, the shared body (may be null) and `tail`, in this order.
    void Queue(std::string head, Body body = nullptr, std::string tail = std::string());
    // The reply ends once what is queued is written.
    void Finish() { m_finishing = true; }
    bool Finishing() const { return m_finishing; }
    std::uint32_t Now() const { return m_clock(); }

private:
    struct Part {
        std::string head;
        Body body;
        std::string tail;
    };
    // Hands the rest of the front part to the output; false when it failed.
    bool WriteFront(ILiveOutput& output, bool* blocked);

    Clock m_clock;
    std::vector<Part> m_parts;  // front first
    std::size_t m_written = 0;  // bytes of the front part already taken
    bool m_finishing = false;
    std::uint32_t m_lastProgress;
};

}  // namespace remote
