#include "platform/vcam/VcamError.h"

namespace platform::vcam {

const char* VcamErrorText(VcamError error) {
    switch (error) {
        case VcamError::None: return "no error";
        case VcamError::NotInstalled: return "the Vistrelo virtual camera is not installed for this user";
        case VcamError::Unavailable: return "the virtual camera's shared memory cannot be opened";
        case VcamError::AccessDenied:
            return "the virtual camera's shared memory belongs to another user or is open to others";
        case VcamError::ReaderTableFull: return "the virtual camera already has 7 readers; no slot is free";
        case VcamError::WriterBusy: return "another process already feeds the virtual camera";
        case VcamError::NotAdmitted: return "the virtual camera accepts a feed only while its admission is open";
        case VcamError::BadFrame: return "the frame size is outside 1..1920 x 1..1080";
        case VcamError::NoFrame: return "no frame has been written yet";
        case VcamError::Overtaken: return "the writer kept overwriting the frame being read";
        case VcamError::TimedOut: return "no new frame arrived in time";
        case VcamError::NoWriter: return "no process feeds the virtual camera";
        case VcamError::Removed: return "the virtual camera was removed";
        case VcamError::Damaged: return "the virtual camera's newest frame is damaged";
        case VcamError::RegistryFailed: return "the camera's entry in the per-user registry cannot be changed";
    }
    return "unknown error";
}

}  // namespace platform::vcam
