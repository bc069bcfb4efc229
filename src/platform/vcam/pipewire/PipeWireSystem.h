#pragma once
// The IPipeWireSystem that talks to the user's PipeWire daemon through
// libpipewire-0.3.
//
// The node is a stream of its own (a Video/Source with media.role=Camera)
// that drives its readers' graph: each frame sent starts a cycle, so readers
// follow the camera's rate. The daemon negotiates one format for the node,
// picked by the first reader from the offers; readers that come while it
// streams share it (the daemon hands each the same buffers), and one whose
// request the negotiated format does not meet gets a failed link, which
// leaves the node and its other readers as they were. Readers are the links
// from the node's port that are not in error; a link over the limit is
// destroyed at once, so that reader sees its link go and gets no frames.
#include <memory>

#include "platform/vcam/pipewire/IPipeWireSystem.h"

namespace platform::vcam {

// The process-wide instance (libpipewire is initialised on first use).
std::shared_ptr<IPipeWireSystem> CurrentPipeWireSystem();

}  // namespace platform::vcam
