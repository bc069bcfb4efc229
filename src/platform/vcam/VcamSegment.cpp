#include "platform/vcam/VcamSegment.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstring>

#include "platform/kernel/DebugTrace.h"
#include "platform/sys/Sys.h"
#include "platform/vcam/ByteLock.h"

namespace platform::vcam {
namespace {

constexpr const char* kLayer = "vcam";
constexpr mode_t kSegmentMode = 0600;
// Permission bits of group and others. Mode 0640 & 077 leaves 040, so such a segment is refused;
// 0600 leaves 0.
constexpr mode_t kForeignAccess = 077;

bool IsInitialised(const ControlBlock& c) {
    return c.magic == kMagic && c.layoutVersion == kLayoutVersion && c.segmentBytes == kSegmentBytes;
}

void Initialise(ControlBlock* c) {
    // Clears the control area only, up to the first frame buffer. This also resets the feed
    // number, the frame counter and the buffer versions.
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
    auto opened = sys::ShmOpen(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kSegmentMode);
    if (!opened) {
        if (opened.error() != ENOENT) TraceSysFailure(kLayer, opened.failure());
        return opened.error() == EACCES ? VcamError::AccessDenied : VcamError::Unavailable;
    }
    sys::Fd fd = std::move(opened).value();
    struct stat info {};
    if (TracedFailure(kLayer, sys::Fstat(fd.get(), &info, name))) return VcamError::Unavailable;
    if (info.st_uid != geteuid() || (info.st_mode & kForeignAccess) != 0) {
        DebugTracef("vcam: %s refused: owner %u, mode %o\n", name.c_str(), unsigned(info.st_uid),
                    unsigned(info.st_mode & 0777));
        return VcamError::AccessDenied;
    }
    if (LockByte(fd.get(), name, kControlLockByte, true) != LockResult::Acquired) return VcamError::Unavailable;
    const auto fail = [&] {
        UnlockByte(fd.get(), name, kControlLockByte);
        return VcamError::Unavailable;
    };
    if (TracedFailure(kLayer, sys::Fstat(fd.get(), &info, name))) return fail();
    if (static_cast<std::size_t>(info.st_size) != kSegmentBytes) {
        if (TracedFailure(kLayer, sys::Ftruncate(fd.get(), static_cast<off_t>(kSegmentBytes), name))) return fail();
        if (TracedFailure(kLayer, sys::Fallocate(fd.get(), static_cast<off_t>(kSegmentBytes), name))) return fail();
    }
    const auto base = sys::MapShared(fd.get(), kSegmentBytes, 0, name);
    if (TracedFailure(kLayer, base)) return fail();
    auto* control = static_cast<ControlBlock*>(base.value());
    if (!IsInitialised(*control)) Initialise(control);
    UnlockByte(fd.get(), name, kControlLockByte);
    segment->reset(new VcamSegment(name, std::move(fd), base.value()));
    return VcamError::None;
}

VcamSegment::~VcamSegment() { (void)sys::Unmap(m_base, kSegmentBytes); }

VcamSegment::ControlLock::ControlLock(VcamSegment& segment)
    : m_segment(segment),
      m_held(LockByte(segment.Fd(), segment.m_name, kControlLockByte, true) == LockResult::Acquired) {}

VcamSegment::ControlLock::~ControlLock() {
    if (m_held) UnlockByte(m_segment.Fd(), m_segment.m_name, kControlLockByte);
}

std::uint32_t VcamSegment::CountReaders(int ownSlot) {
    std::uint32_t count = 0;
    for (int slot = 0; slot < kMaxReaders; ++slot) {
        if (slot == ownSlot || IsByteLocked(Fd(), m_name, kReaderLockByte + slot)) ++count;
    }
    std::atomic_ref<std::uint32_t>(Control()->readers).store(count, std::memory_order_relaxed);
    return count;
}

bool VcamSegment::AdmissionOpen() {
    ControlLock lock(*this);
    const ControlBlock* c = Control();
    // Without the lock the answer is "closed", so a failed lock never admits a writer.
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
    if (WriterAlive()) {
        ControlBlock* block = Control();
        status.loopbackDeviceCount =
            std::atomic_ref<std::uint32_t>(block->loopbackDevices).load(std::memory_order_acquire);
        const std::uint32_t listed = std::min<std::uint32_t>(status.loopbackDeviceCount, kMaxListedLoopbackDevices);
        for (std::uint32_t i = 0; i < listed; ++i)
            status.loopbackDevices.push_back(
                {std::atomic_ref<std::int32_t>(block->loopback[i].videoNumber).load(std::memory_order_relaxed),
                 std::atomic_ref<std::uint32_t>(block->loopback[i].readers).load(std::memory_order_relaxed)});
    }
    status.pipewireReaders = PipeWireReaders();
    status.pipewirePublished =
        WriterAlive() && std::atomic_ref<std::uint32_t>(Control()->pipewirePublished).load(std::memory_order_relaxed);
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
    if (status.writerPid != 0 && !IsByteLocked(Fd(), m_name, kWriterLockByte)) status.writerPid = 0;
    return status;
}

bool VcamSegment::WriterAlive() {
    // The pid alone could be stale (a writer killed before it cleared it); the
    // byte lock dies with its process.
    return std::atomic_ref<std::int32_t>(Control()->writerPid).load(std::memory_order_acquire) != 0 &&
           IsByteLocked(Fd(), m_name, kWriterLockByte);
}

bool VcamSegment::StillInstalled() {
    if (std::atomic_ref<std::uint32_t>(Control()->retired).load(std::memory_order_acquire) != 0) return false;
    const auto current = sys::ShmOpen(m_name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (!current) {
        if (current.error() == ENOENT) return false;  // only a missing name is a removal
        TraceSysFailure(kLayer, current.failure());
        return true;
    }
    struct stat mine {}, named {};
    return !TracedFailure(kLayer, sys::Fstat(Fd(), &mine, m_name)) &&
           !TracedFailure(kLayer, sys::Fstat(current->get(), &named, m_name)) && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

void VcamSegment::Retire() {
    // Set before the wake, so that a woken reader finds the flag.
    std::atomic_ref<std::uint32_t>(Control()->retired).store(1, std::memory_order_release);
    WakeReaders();
}

void VcamSegment::WakeReaders() {
    std::atomic_ref<std::uint32_t>(Control()->frameSignal).fetch_add(1, std::memory_order_release);
    sys::FutexWake(&Control()->frameSignal, INT_MAX);
}

bool UnlinkSegment(const std::string& name) {
    const auto removed = sys::ShmUnlink(name.c_str());
    if (removed.error() != ENOENT) TracedFailure(kLayer, removed);
    return removed.ok();
}

}  // namespace platform::vcam
