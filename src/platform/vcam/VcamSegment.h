#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/Fd.h"
#include "platform/vcam/VcamError.h"
#include "platform/vcam/VcamLayout.h"

namespace platform::vcam {

// What `vistrelo-vcam status` shows.
struct VcamStatus {
    std::uint32_t driverVersion = 0;
    std::string holder;
    std::uint32_t readers = 0;
    std::uint32_t maxReaders = 0;
    std::uint32_t loopbackReaders = 0;
    // The live writer's loopback devices: how many it feeds, and the first
    // kMaxListedLoopbackDevices of them with their readers.
    std::uint32_t loopbackDeviceCount = 0;
    std::vector<LoopbackEntry> loopbackDevices;
    std::uint32_t pipewireReaders = 0;
    bool pipewirePublished = false;
    std::uint32_t width = 0, height = 0;
    std::uint64_t framesWritten = 0;
    bool admissionOpen = false;
    std::int32_t writerPid = 0;
};

// One process's mapping of the virtual camera's shared memory, created and
// initialised on first use (under the control lock, so two first users never
// both initialise it). Each object has its own open file description, so its
// byte locks are its own.
// Thread rule: any thread; the mapping is fixed for the object's lifetime.
// Lock rule: ControlLock serialises control fields across processes; callers in one process add their own mutex.
class VcamSegment {
public:
    // Opens (creating when missing) the segment `name`, mode 0600; refuses one
    // that belongs to another user or is open to group or others.
    static VcamError Open(const std::string& name, std::unique_ptr<VcamSegment>* segment);
    ~VcamSegment();
    VcamSegment(const VcamSegment&) = delete;
    VcamSegment& operator=(const VcamSegment&) = delete;

    ControlBlock* Control() const { return static_cast<ControlBlock*>(m_base); }
    std::uint8_t* FrameData(int buffer) const { return static_cast<std::uint8_t*>(m_base) + FrameOffset(buffer); }
    int Fd() const { return m_fd.get(); }
    const std::string& Name() const { return m_name; }

    // Counts the live readers (their slot locks), excluding `ownSlot` from the
    // lock test and adding it instead (a description does not see its own
    // locks), stores the count in the control block and returns it.
    std::uint32_t CountReaders(int ownSlot = -1);
    // The applications reading the live writer's loopback devices; 0 without
    // a live writer, so a count left by a writer that died never counts.
    std::uint32_t LoopbackReaders();
    // The same for the live writer's PipeWire camera node.
    std::uint32_t PipeWireReaders();
    bool AdmissionOpen();  // takes the control lock
    VcamStatus ReadStatus();

    // True while a process holds the writer lock (so it lives) and has not closed its writer.
    bool WriterAlive();
    // False once the camera was removed, or its name now leads to another
    // segment or to none: nothing will be written here again.
    bool StillInstalled();
    // Marks the segment removed and wakes every waiting reader.
    void Retire();
    // Wakes every reader waiting for a frame, so it looks at the state again.
    void WakeReaders();

    // Holds the control lock for its lifetime (it blocks until the lock is free).
    // Thread rule: one thread; the lock is the segment description's, so threads of one process do not exclude each other.
    // Lock rule: never nested, and never held while waiting for anything else.
    class ControlLock {
    public:
        explicit ControlLock(VcamSegment& segment);
        ~ControlLock();
        ControlLock(const ControlLock&) = delete;
        ControlLock& operator=(const ControlLock&) = delete;
        bool Held() const { return m_held; }

    private:
        VcamSegment& m_segment;
        bool m_held;
    };

private:
    VcamSegment(std::string name, sys::Fd fd, void* base) : m_name(std::move(name)), m_fd(std::move(fd)), m_base(base) {}

    const std::string m_name;
    const sys::Fd m_fd;  // closing it drops every byte lock this description held
    void* const m_base;
};

// Removes the segment's name; mappings that exist keep working until unmapped.
bool UnlinkSegment(const std::string& name);

}  // namespace platform::vcam
