#pragma once
// The results of the virtual camera's own operations. What a user reads is
// VcamErrorText; the system call's errno and the object's name go to the
// debug trace where the call failed.
namespace platform::vcam {

enum class VcamError {
    None,
    NotInstalled,     // no "Vistrelo" device registered for this user
    Unavailable,      // the shared memory cannot be opened, sized or mapped
    AccessDenied,     // the shared memory belongs to another user or is open to others
    ReaderTableFull,  // every reader slot is taken
    WriterBusy,       // another process feeds the virtual camera
    NotAdmitted,      // a feed outside the program's admission window
    BadFrame,         // a frame size outside 1..1920 x 1..1080, or no pixels
    NoFrame,          // nothing written yet
    Overtaken,        // the writer kept overwriting the frame being read
    TimedOut,         // no new frame within the time allowed
    NoWriter,         // no live process feeds the virtual camera
    Removed,          // the virtual camera was removed (and perhaps installed anew) since the reader attached
    Damaged,          // the newest frame's header makes no sense and no writer replaces it
    RegistryFailed,   // the camera's entry in the per-user registry cannot be written or removed
};

const char* VcamErrorText(VcamError error);

}  // namespace platform::vcam
