#pragma once
// The last failed device call that a user should hear of (a camera that
// cannot be opened, a format it refuses, a FireWire port it cannot reach),
// kept where the device layer met it so that the window that reports the
// failure can name the reason, which the layers between them pass on only as
// a result code.
//
// Thread rule: any thread. Lock rule: one lock of its own, held only inside
// these calls.
#include <string>

namespace platform {

// Remembers "device: reason" (with the operation when given: "device
// (operation): reason"), replacing what was kept; `error` is an errno value.
void NoteDeviceError(const std::string& device, const std::string& operation, int error);
// What was kept since the last call, or empty; the record is empty afterwards.
std::string TakeDeviceError();

}  // namespace platform
