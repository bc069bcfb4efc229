#pragma once
// The small interface between the virtual camera and PipeWire: publish one
// camera node, learn what its readers negotiated and how many there are,
// and hand it frames. PipeWireSystem.h has the one that talks to the daemon
// through libpipewire; the tests drive a fake.
//
// Error model: Publish gives null with *why set (the daemon's or the
// library's own words); Send gives 1 for a frame sent, 0 for one the node
// could not take (no reader streaming, no free buffer), or -errno.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcam/pipewire/PipeWireFormat.h"

namespace platform::vcam {

// What applications list; the node's name is what `target-object` and the
// registry's tools name it by.
inline constexpr const char* kPipeWireNodeName = "vistrelo";
inline constexpr const char* kPipeWireNodeDescription = "Vistrelo";
// As many applications as the original driver served at once; a PipeWire
// node has no slots, so this is a limit we keep, not one it imposes.
inline constexpr int kPipeWireMaxReaders = 7;

struct PipeWireNodeSpec {
    std::string name = kPipeWireNodeName;
    std::string description = kPipeWireNodeDescription;
    std::vector<PipeWireFrameLayout> offers;  // each its own fixed-size entry, the first preferred
    PipeWireRate rate;
    int maxReaders = kPipeWireMaxReaders;
    // Called on the node's own thread whenever State() may have changed; it
    // must not call back into the node.
    std::function<void()> changed;
};

struct PipeWireNodeState {
    // False once the daemon went away or refused the node; it never comes
    // back, a new node is published instead.
    bool connected = true;
    std::string error;                      // why it is no longer connected
    std::optional<PipeWireFormat> format;   // what the readers negotiated, while they stream
    int readers = 0;                        // applications linked to the node, the refused ones not counted
    int refused = 0;                        // applications turned away since publishing, over maxReaders
    std::uint32_t nodeId = 0xffffffffu;     // the daemon's id of the node, once it has one
};

// Thread rule: any thread; the implementation serialises its calls.
// Lock rule: implementation's own; `changed` is called without it.
class IPipeWireNode {
public:
    virtual ~IPipeWireNode() = default;  // withdraws the node
    virtual PipeWireNodeState State() = 0;
    // Takes a free buffer of the negotiated `format` (layout as PipeWireLayout
    // gives it), lets `fill` write the frame into it, and sends it stamped
    // with `ptsNs` (CLOCK_MONOTONIC). A `format` that is not the negotiated
    // one, or a `fill` that fails, sends nothing.
    virtual int Send(PipeWireFormat format, std::int64_t ptsNs,
                     const std::function<bool(std::uint8_t* frame)>& fill) = 0;
    // Sends the frame sent last once more, as it is: 1, or 0 when there is
    // none of `format` since the format was negotiated (or no free buffer).
    virtual int Repeat(PipeWireFormat format, std::int64_t ptsNs) = 0;
};

// Thread rule: any thread.
// Lock rule: none of its own.
class IPipeWireSystem {
public:
    virtual ~IPipeWireSystem() = default;
    virtual std::unique_ptr<IPipeWireNode> Publish(const PipeWireNodeSpec& spec, std::string* why) = 0;
};

}  // namespace platform::vcam
