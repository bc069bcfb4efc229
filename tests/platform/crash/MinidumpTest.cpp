// The dump's byte layout read back: the records a reader looks for, written
// by the dump writer from an ordinary thread with its own context, while a
// second thread waits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/crash/MinidumpFormat.h"
#include "platform/crash/MinidumpWriter.h"
#include "support/TempDir.h"

namespace {

using namespace platform::crash;
namespace fs = std::filesystem;

// The bytes are copied out with memcpy because an RVA need not be aligned for T, and T must be
// trivially copyable for that. The end is worked out in size_t, so on a 64-bit build a large rva
// does not wrap in the bounds check.
template <typename T>
T At(const std::string& bytes, std::uint32_t rva) {
    T value;
    EXPECT_LE(rva + sizeof(T), bytes.size());
    std::memcpy(&value, bytes.data() + rva, sizeof(T));
    return value;
}

// The string starts with a 32-bit length counted in bytes, not characters: a length of 10 means
// five units, read at rva + 4, + 6 and so on up to + 12. Each unit is narrowed to one char, so the
// text comes back right for ASCII names.
std::string Utf16At(const std::string& bytes, std::uint32_t rva) {
    const auto length = At<std::uint32_t>(bytes, rva);
    std::string out;
    for (std::uint32_t i = 0; i < length / 2; ++i) out += static_cast<char>(At<std::uint16_t>(bytes, rva + 4 + 2 * i));
    return out;
}

TEST(MinidumpTest, RecordsThatReadersLookFor) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the dump's thread context is written for x86-64";
#endif
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the dump copies whole stacks, red zones of the sanitizer included";
#endif
    // One mutex and one condition variable carry both halves of the handshake: started publishes
    // otherTid to this thread, finish lets the other thread go.
    std::mutex lock;
    std::condition_variable wake;
    bool started = false, finish = false;
    pid_t otherTid = 0;
    std::thread other([&] {
        std::unique_lock<std::mutex> hold(lock);
        otherTid = static_cast<pid_t>(syscall(SYS_gettid));
        started = true;
        wake.notify_all();
        // Waiting gives up the lock, so once the main thread sees started with the lock held, the
        // other thread has entered this wait. The predicate keeps it there through spurious
        // wakeups.
        wake.wait(hold, [&] { return finish; });
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [&] { return started; });
    }

    test::TempDir dir("crash-dump");
    const std::string path = dir.str() + "/crash_0.dmp";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ucontext_t context;
    // Real registers of this thread are needed here: further down rsp must fall in a dumped stack
    // and rip in a loaded module, which made-up values would not.
    ASSERT_EQ(getcontext(&context), 0);
    CrashContext crash;
    crash.signal = SIGSEGV;
    crash.code = 1;
    // A value unlike the captured rip, so the check on exceptionAddress can tell the fault address
    // from the instruction pointer.
    crash.faultAddress = 0x10;
    crash.tid = static_cast<pid_t>(syscall(SYS_gettid));
    crash.context = &context;
    SystemFacts facts;
    facts.Capture();
    // The result is kept and asserted after the join. A failed ASSERT returns from the test at
    // once, and destroying a std::thread that is still joinable ends the process.
    const bool written = WriteMinidump(fd, crash, facts);
    close(fd);
    {
        std::lock_guard<std::mutex> hold(lock);
        // Set under the lock, so the waiter cannot test the predicate, miss the change and then
        // sleep through the notification.
        finish = true;
    }
    wake.notify_all();
    other.join();
    ASSERT_TRUE(written);

    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    const std::string d = all.str();
    const auto header = At<mdmp::Header>(d, 0);
    ASSERT_EQ(header.signature, mdmp::kSignature);
    // Just the low 16 bits hold the format version that is compared; the high half may be
    // anything.
    EXPECT_EQ(header.version & 0xFFFF, mdmp::kVersion);
    std::map<std::uint32_t, mdmp::LocationDescriptor> streams;
    for (std::uint32_t i = 0; i < header.numberOfStreams; ++i) {
        const auto entry = At<mdmp::Directory>(d, header.streamDirectoryRva + i * sizeof(mdmp::Directory));
        // The sum is widened to 64 bits because rva and dataSize are 32-bit values whose sum could
        // wrap and pass by mistake.
        EXPECT_LE(std::uint64_t{entry.location.rva} + entry.location.dataSize, d.size());
        streams[entry.streamType] = entry.location;
    }
    // A map holds a key once at most, so this proves that each type is present, not that the
    // directory lists it a single time. It comes before the lookups below, where operator[] would
    // quietly insert a zeroed location for a type that is absent.
    for (std::uint32_t type : {mdmp::kThreadListStream, mdmp::kModuleListStream, mdmp::kMemoryListStream,
                               mdmp::kExceptionStream, mdmp::kSystemInfoStream, mdmp::kLinuxMaps,
                               mdmp::kLinuxProcStatus, mdmp::kLinuxCpuInfo, mdmp::kLinuxAuxv})
        EXPECT_EQ(streams.count(type), 1u) << std::hex << type;

    const auto system = At<mdmp::SystemInfo>(d, streams[mdmp::kSystemInfoStream].rva);
    EXPECT_EQ(system.processorArchitecture, mdmp::kArchitectureAmd64);
    EXPECT_EQ(system.platformId, mdmp::kPlatformLinux);

    const auto exception = At<mdmp::ExceptionStream>(d, streams[mdmp::kExceptionStream].rva);
    EXPECT_EQ(exception.threadId, static_cast<std::uint32_t>(crash.tid));
    EXPECT_EQ(exception.exceptionRecord.exceptionCode, static_cast<std::uint32_t>(SIGSEGV));
    EXPECT_EQ(exception.exceptionRecord.exceptionAddress, 0x10u);

    // Threads: the crashing one first with the context it was given, then the waiting one.
    const std::uint32_t threadsRva = streams[mdmp::kThreadListStream].rva;
    // The list is a 32-bit count followed directly by its entries, so entry i lies at threadsRva +
    // 4 + i * sizeof(Thread). The memory and module lists below are walked the same way.
    const auto threadCount = At<std::uint32_t>(d, threadsRva);
    ASSERT_GE(threadCount, 2u);
    const auto first = At<mdmp::Thread>(d, threadsRva + 4);
    EXPECT_EQ(first.threadId, static_cast<std::uint32_t>(crash.tid));
    // The exception stream and the crashing thread point at the same context record, not at two
    // copies.
    EXPECT_EQ(first.threadContext.rva, exception.threadContext.rva);
    const auto regs = At<mdmp::ContextAmd64>(d, first.threadContext.rva);
    EXPECT_EQ(regs.rip, static_cast<std::uint64_t>(context.uc_mcontext.gregs[REG_RIP]));
    EXPECT_EQ(regs.rsp, static_cast<std::uint64_t>(context.uc_mcontext.gregs[REG_RSP]));
    EXPECT_LE(first.stack.startOfMemoryRange, regs.rsp);
    EXPECT_GT(first.stack.startOfMemoryRange + first.stack.memory.dataSize, regs.rsp);
    bool sawOther = false;
    for (std::uint32_t i = 0; i < threadCount; ++i) {
        const auto t = At<mdmp::Thread>(d, threadsRva + 4 + i * sizeof(mdmp::Thread));
        // otherTid is read without the lock because the join already orders the other thread's
        // write before this.
        if (t.threadId != static_cast<std::uint32_t>(otherTid)) continue;
        sawOther = true;
        const auto otherRegs = At<mdmp::ContextAmd64>(d, t.threadContext.rva);
        // The waiting thread's exact registers cannot be known here, so it is enough that they
        // were filled in and some stack was saved.
        EXPECT_NE(otherRegs.rip, 0u);
        EXPECT_GT(t.stack.memory.dataSize, 0u);
    }
    EXPECT_TRUE(sawOther) << "the waiting thread is in the dump with its registers";

    // The stacks are in the memory list too.
    const std::uint32_t memoryRva = streams[mdmp::kMemoryListStream].rva;
    bool covered = false;
    for (std::uint32_t i = 0; i < At<std::uint32_t>(d, memoryRva); ++i) {
        const auto range = At<mdmp::MemoryDescriptor>(d, memoryRva + 4 + i * sizeof(mdmp::MemoryDescriptor));
        // The range is half open: its start belongs to it, its end does not. One range that holds
        // rsp is enough.
        covered |= range.startOfMemoryRange <= regs.rsp && regs.rsp < range.startOfMemoryRange + range.memory.dataSize;
    }
    EXPECT_TRUE(covered);

    // This program is a module with its build id, and the crashing code lies in one.
    const std::uint32_t modulesRva = streams[mdmp::kModuleListStream].rva;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    bool sawSelf = false, ripInModule = false;
    for (std::uint32_t i = 0; i < At<std::uint32_t>(d, modulesRva); ++i) {
        const auto m = At<mdmp::Module>(d, modulesRva + 4 + i * sizeof(mdmp::Module));
        ripInModule |= m.baseOfImage <= regs.rip && regs.rip < m.baseOfImage + m.sizeOfImage;
        if (Utf16At(d, m.moduleNameRva) != self) continue;
        sawSelf = true;
        // The record opens with a four-byte signature, so it must be longer than 4 to carry any id
        // bytes after it.
        ASSERT_GT(m.cvRecord.dataSize, 4u);
        EXPECT_EQ(At<std::uint32_t>(d, m.cvRecord.rva), mdmp::kCvSignatureElfBuildId);
    }
    EXPECT_TRUE(sawSelf);
    EXPECT_TRUE(ripInModule);

    const auto maps = streams[mdmp::kLinuxMaps];
    // The maps stream is treated as text, in which the path of this executable must appear.
    EXPECT_NE(d.substr(maps.rva, maps.dataSize).find(self), std::string::npos);
}

}  // namespace
