#include "platform/vcam/VcamSegment.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/kernel/DebugTrace.h"
#include "platform/vcam/VcamSys.h"

namespace platform::vcam {
namespace {

constexpr mode_t kSegmentMode = 0600;
constexpr mode_t kForeignAccess = 077;

bool IsInitialised(const ControlBlock& c) {
    return c.magic == kMagic && c.layoutVersion == kLayoutVersion && c.segmentBytes == kSegmentBytes;
}

void Initialise(ControlBlock* c) {
    std::memset(static_cast<void*>(c), 0, kFrameAreaOffset);
    c->layoutVersion = kLayoutVersion;
    c->segmentBytes = kSegmentBytes;
    c->driverVersion = kDriverVersion;
    c->maxReaders = kMaxReaders;
    // The magic goes last: a half-initialised block never looks valid.
    std::atomic_ref<std::uint32_t>(c->magic).store(kMagic, std::memory_order_release);
}

}  // namespace

VcamError VcamSegment::Open(const std::string& name, std::unique_ptr<VcamSegment>* segment) {
    segment->reset();
    const int fd = sys::ShmOpen(name, O_RDWR | O_CREAT, kSegmentMode);
    if (fd == -1) return errno == EACCES ? VcamError::AccessDenied : VcamError::Unavailable;
    struct stat info {};
    if (!sys::Fstat(fd, name, &info)) {
        sys::Close(fd);
        return VcamError::Unavailable;
    }
    if (info.st_uid != geteuid() || (info.st_mode & kForeignAccess) != 0) {
        DebugTracef("vcam: %s refused: owner %u, mode %o\n", name.c_str(), unsigned(info.st_uid),
                    unsigned(info.st_mode & 0777));
        sys::Close(fd);
        return VcamError::AccessDenied;
    }
    if (sys::LockByte(fd, name, kControlLockByte, true) != sys::LockResult::Acquired) {
        sys::Close(fd);
        return VcamError::Unavailable;
    }
    const auto fail = [&] {
        sys::UnlockByte(fd, name, kControlLockByte);
        sys::Close(fd);
        return VcamError::Unavailable;
    };
    if (!sys::Fstat(fd, name, &info)) return fail();
    if (static_cast<std::size_t>(info.st_size) != kSegmentBytes) {
        if (!sys::Ftruncate(fd, name, static_cast<off_t>(kSegmentBytes))) return fail();
        if (!sys::Fallocate(fd, name, static_cast<off_t>(kSegmentBytes))) return fail();
    }
    void* base = sys::MapShared(fd, name, kSegmentBytes);
    if (!base) return fail();
    auto* control = static_cast<ControlBlock*>(base);
    if (!IsInitialised(*control)) Initialise(control);
    sys::UnlockByte(fd, name, kControlLockByte);
    segment->reset(new VcamSegment(name, fd, base));
    return VcamError::None;
}

VcamSegment::~VcamSegment() {
    sys::Unmap(m_base, kSegmentBytes);
    sys::Close(m_fd);  // drops every byte lock this description held
}

VcamSegment::ControlLock::ControlLock(VcamSegment& segment)
    : m_segment(segment),
      m_held(sys::LockByte(segment.m_fd, segment.m_name, kControlLockByte, true) == sys::LockResult::Acquired) {}

VcamSegment::ControlLock::~ControlLock() {
    if (m_held) sys::UnlockByte(m_segment.m_fd, m_segment.m_name, kControlLockByte);
}

std::uint32_t VcamSegment::CountReaders(int ownSlot) {
    std::uint32_t count = 0;
    for (int slot = 0; slot < kMaxReaders; ++slot) {
        if (slot == ownSlot || sys::IsByteLocked(m_fd, m_name, kReaderLockByte + slot)) ++count;
    }
    std::atomic_ref<std::uint32_t>(Control()->readers).store(count, std::memory_order_relaxed);
    return count;
}

bool VcamSegment::AdmissionOpen() {
    ControlLock lock(*this);
    const ControlBlock* c = Control();
    return lock.Held() && c->admission[0] == kAdmissionValues[0] && c->admission[1] == kAdmissionValues[1] &&
           c->admission[2] == kAdmissionValues[2];
}

std::uint32_t VcamSegment::LoopbackReaders() {
    if (!WriterAlive()) return 0;
    return std::atomic_ref<std::uint32_t>(Control()->loopbackReaders).load(std::memory_order_relaxed);
}

std::uint32_t VcamSegment::PipeWireReaders() {
    if (!WriterAlive()) return 0;
    return std::atomic_ref<std::uint32_t>(Control()->pipewireReaders).load(std::memory_order_relaxed);
}

VcamStatus VcamSegment::ReadStatus() {
    VcamStatus status;
    status.readers = CountReaders();
    status.loopbackReaders = LoopbackReaders();
    status.pipewireReaders = PipeWireReaders();
    status.admissionOpen = AdmissionOpen();
    ControlBlock* c = Control();
    {
        ControlLock lock(*this);
        status.holder.assign(c->holder, strnlen(c->holder, kTextBytes - 1));
    }
    status.driverVersion = c->driverVersion;
    status.maxReaders = c->maxReaders;
    status.width = std::atomic_ref<std::uint32_t>(c->currentWidth).load(std::memory_order_relaxed);
    status.height = std::atomic_ref<std::uint32_t>(c->currentHeight).load(std::memory_order_relaxed);
    status.framesWritten = std::atomic_ref<std::uint64_t>(c->framesWritten).load(std::memory_order_acquire);
    status.writerPid = std::atomic_ref<std::int32_t>(c->writerPid).load(std::memory_order_relaxed);
    if (status.writerPid != 0 && !sys::IsByteLocked(m_fd, m_name, kWriterLockByte)) status.writerPid = 0;
    return status;
}

bool VcamSegment::WriterAlive() {
    // The pid alone could be stale (a writer killed before it cleared it); the
    // byte lock dies with its process.
    return std::atomic_ref<std::int32_t>(Control()->writerPid).load(std::memory_order_acquire) != 0 &&
           sys::IsByteLocked(m_fd, m_name, kWriterLockByte);
}

bool VcamSegment::StillInstalled() {
    if (std::atomic_ref<std::uint32_t>(Control()->retired).load(std::memory_order_acquire) != 0) return false;
    const int current = sys::ShmOpen(m_name, O_RDONLY, 0);
    if (current == -1) return errno != ENOENT;  // only a missing name is a removal
    struct stat mine {}, named {};
    const bool same = sys::Fstat(m_fd, m_name, &mine) && sys::Fstat(current, m_name, &named) &&
                      mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
    sys::Close(current);
    return same;
}

void VcamSegment::Retire() {
    std::atomic_ref<std::uint32_t>(Control()->retired).store(1, std::memory_order_release);
    WakeReaders();
}

void VcamSegment::WakeReaders() {
    std::atomic_ref<std::uint32_t>(Control()->frameSignal).fetch_add(1, std::memory_order_release);
    sys::FutexWakeAll(&Control()->frameSignal);
}

bool UnlinkSegment(const std::string& name) { return sys::ShmUnlink(name); }

}  // namespace platform::vcam
