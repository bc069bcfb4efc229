#include "platform/crash/MinidumpWriter.h"

#include <fcntl.h>
#include <sys/user.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/crash/LoadedImages.h"
#include "platform/crash/MinidumpFormat.h"
#include "platform/crash/ProcMaps.h"
#include "platform/crash/SafeText.h"
#include "platform/crash/ThreadCapture.h"
#include "platform/sys/Sys.h"

namespace platform::crash {
namespace {

// Must match the number of directory entries WriteMinidump fills, six built from records plus five
// copied from /proc, because the array is indexed without a bound check.
constexpr std::size_t kStreamCount = 11;
constexpr std::size_t kZeroChunk = 4096;
constexpr std::size_t kCopyChunk = 8192;
// Counted in UTF-16 units; longer text is cut. The conversion buffer lives on the stack and takes
// 2 * 4097 = 8194 bytes.
constexpr std::size_t kMaxNameChars = 4096;

// Run on each record before it is filled, so that fields left unset reach the file as zeros and
// not as old stack contents.
void Zero(void* data, std::size_t size) {
    auto* p = static_cast<unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

void CopyBytes(void* to, const void* from, std::size_t size) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    for (std::size_t i = 0; i < size; ++i) d[i] = s[i];
}

// Appends to the dump file and hands out the offset (RVA) of what it wrote.
class DumpFile {
public:
    explicit DumpFile(int fd) : m_fd(fd) {}

    // Once false it stays false: later writes are still attempted but cannot hide an earlier
    // failure.
    bool ok() const { return m_ok; }
    std::uint32_t end() const { return m_end; }

    // Writes at `rva` without moving the end (records filled in later).
    void WriteAt(std::uint32_t rva, const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < size) {
            const auto n = sys::Pwrite(m_fd, p + done, size - done, static_cast<off_t>(rva + done), "dump");
            if (!n || n.value() == 0) {
                m_ok = false;
                return;
            }
            done += n.value();
        }
    }

    std::uint32_t Append(const void* data, std::size_t size) {
        // The end moves by the full size even when the write failed, so offsets already handed out
        // and those still to come never overlap.
        const std::uint32_t rva = m_end;
        WriteAt(rva, data, size);
        m_end += static_cast<std::uint32_t>(size);
        return rva;
    }

    // Reserves `size` zero bytes for a record written later.
    std::uint32_t Reserve(std::size_t size) {
        const std::uint32_t rva = m_end;
        static constexpr unsigned char zeros[kZeroChunk] = {};
        // Goes out in pieces of the zero block: 10000 bytes become 4096, 4096 and 1808. The
        // returned offset is that of the first piece.
        for (std::size_t left = size; left > 0;) {
            const std::size_t n = left < sizeof zeros ? left : sizeof zeros;
            Append(zeros, n);
            left -= n;
        }
        return rva;
    }

    void Align(std::uint32_t to) {
        // Pads with zeros up to the next multiple: an end of 164 aligned to 8 gets 4 bytes and
        // becomes 168, while 168 stays as it is.
        if (m_end % to) Reserve(to - m_end % to);
    }

    // Copies memory of this process; bytes that cannot be read become zeros,
    // so the record keeps the size it announced.
    std::uint32_t AppendMemory(std::uint64_t address, std::size_t size) {
        const std::uint32_t rva = m_end;
        std::size_t done = 0;
        while (done < size) {
            const auto n = sys::Pwrite(m_fd, reinterpret_cast<const void*>(address + done), size - done,
                                       static_cast<off_t>(rva + done), "dump");
            if (n.error() == EFAULT) {
                m_end = rva + static_cast<std::uint32_t>(done);
                Reserve(size - done);
                return rva;
            }
            if (!n || n.value() == 0) {
                m_ok = false;
                break;
            }
            done += n.value();
        }
        m_end = rva + static_cast<std::uint32_t>(size);
        return rva;
    }

    // Appends a whole file (a /proc file's size is unknown before reading it).
    mdmp::LocationDescriptor AppendFile(const char* path) {
        mdmp::LocationDescriptor where{0, m_end};
        const auto fd = sys::Open(path, O_RDONLY | O_CLOEXEC);
        if (!fd) return where;
        char chunk[kCopyChunk];
        for (;;) {
            const auto n = sys::Read(fd->get(), chunk, sizeof chunk, path);
            if (!n || n.value() == 0) break;
            Append(chunk, n.value());
            where.dataSize += static_cast<std::uint32_t>(n.value());
        }
        return where;
    }

    // A length-prefixed UTF-16 text from UTF-8 (characters beyond the first
    // plane become "?", which no path of ours holds).
    std::uint32_t AppendString(const char* text) {
        std::uint16_t units[kMaxNameChars + 1];
        std::size_t n = 0;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && n < kMaxNameChars;) {
            std::uint32_t c = *p++;
            // The lead byte tells how many continuation bytes follow, and the mask strips its
            // length bits. For C3 A9, more is 1, C3 & 1F leaves 3, and (3 << 6) | 29 gives E9, the
            // letter "é".
            int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            if (more) c &= (0x3Fu >> more);
            // Stops early at a byte that is no continuation, which includes the terminating zero,
            // so a cut-off sequence never reads past the text.
            for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = (c << 6) | (*p++ & 0x3Fu);
            units[n++] = c > 0xFFFF ? static_cast<std::uint16_t>('?') : static_cast<std::uint16_t>(c);
        }
        units[n] = 0;
        // The prefix counts bytes without the terminator, although the terminator is written: "ab"
        // announces 4 and is followed by 6 bytes.
        const std::uint32_t bytes = static_cast<std::uint32_t>(n * 2);
        Align(4);
        const std::uint32_t rva = Append(&bytes, sizeof bytes);
        Append(units, (n + 1) * 2);
        return rva;
    }

private:
    // Borrowed from the caller and not closed here.
    int m_fd;
    // Next free offset. WriteAt leaves it alone, so patching an earlier record does not disturb
    // the appends.
    std::uint32_t m_end = 0;
    bool m_ok = true;
};

#if defined(__x86_64__)

// Used for the crashing thread, whose registers at the fault are in the signal frame; its live
// registers by now belong to the handler.
void ContextFromSignal(const ucontext_t& uc, mdmp::ContextAmd64& c) {
    Zero(&c, sizeof c);
    const greg_t* g = uc.uc_mcontext.gregs;
    c.contextFlags = mdmp::kContextControl | mdmp::kContextInteger | mdmp::kContextSegments;
    c.rax = static_cast<std::uint64_t>(g[REG_RAX]);
    c.rcx = static_cast<std::uint64_t>(g[REG_RCX]);
    c.rdx = static_cast<std::uint64_t>(g[REG_RDX]);
    c.rbx = static_cast<std::uint64_t>(g[REG_RBX]);
    c.rsp = static_cast<std::uint64_t>(g[REG_RSP]);
    c.rbp = static_cast<std::uint64_t>(g[REG_RBP]);
    c.rsi = static_cast<std::uint64_t>(g[REG_RSI]);
    c.rdi = static_cast<std::uint64_t>(g[REG_RDI]);
    c.r8 = static_cast<std::uint64_t>(g[REG_R8]);
    c.r9 = static_cast<std::uint64_t>(g[REG_R9]);
    c.r10 = static_cast<std::uint64_t>(g[REG_R10]);
    c.r11 = static_cast<std::uint64_t>(g[REG_R11]);
    c.r12 = static_cast<std::uint64_t>(g[REG_R12]);
    c.r13 = static_cast<std::uint64_t>(g[REG_R13]);
    c.r14 = static_cast<std::uint64_t>(g[REG_R14]);
    c.r15 = static_cast<std::uint64_t>(g[REG_R15]);
    c.rip = static_cast<std::uint64_t>(g[REG_RIP]);
    c.eflags = static_cast<std::uint32_t>(g[REG_EFL]);
    // REG_CSGSFS packs cs, gs and fs in its low three 16-bit parts.
    const auto segments = static_cast<std::uint64_t>(g[REG_CSGSFS]);
    c.segCs = static_cast<std::uint16_t>(segments);
    c.segGs = static_cast<std::uint16_t>(segments >> 16);
    c.segFs = static_cast<std::uint16_t>(segments >> 32);
    // The floating-point pointer may be null, so the flag is raised only when the area was really
    // copied.
    if (uc.uc_mcontext.fpregs) {
        static_assert(sizeof(*uc.uc_mcontext.fpregs) == sizeof c.fltSave);
        CopyBytes(c.fltSave, uc.uc_mcontext.fpregs, sizeof c.fltSave);
        c.mxCsr = uc.uc_mcontext.fpregs->mxcsr;
        c.contextFlags |= mdmp::kContextFloatingPoint;
    }
}

void ContextFromPtrace(const ThreadCapture::Captured& t, mdmp::ContextAmd64& c) {
    Zero(&c, sizeof c);
    const user_regs_struct& r = t.regs;
    c.contextFlags = mdmp::kContextControl | mdmp::kContextInteger | mdmp::kContextSegments |
                     mdmp::kContextFloatingPoint;
    c.rax = r.rax, c.rcx = r.rcx, c.rdx = r.rdx, c.rbx = r.rbx, c.rsp = r.rsp, c.rbp = r.rbp;
    c.rsi = r.rsi, c.rdi = r.rdi, c.r8 = r.r8, c.r9 = r.r9, c.r10 = r.r10, c.r11 = r.r11;
    c.r12 = r.r12, c.r13 = r.r13, c.r14 = r.r14, c.r15 = r.r15, c.rip = r.rip;
    c.eflags = static_cast<std::uint32_t>(r.eflags);
    c.segCs = static_cast<std::uint16_t>(r.cs), c.segSs = static_cast<std::uint16_t>(r.ss);
    c.segDs = static_cast<std::uint16_t>(r.ds), c.segEs = static_cast<std::uint16_t>(r.es);
    c.segFs = static_cast<std::uint16_t>(r.fs), c.segGs = static_cast<std::uint16_t>(r.gs);
    // Both sides must be the same 512-byte image, since the bytes are copied without looking at
    // the fields.
    static_assert(sizeof t.fpregs == sizeof c.fltSave);
    CopyBytes(c.fltSave, &t.fpregs, sizeof c.fltSave);
    c.mxCsr = t.fpregs.mxcsr;
}

#endif

// The part of the stack mapping around `sp` that the dump keeps.
bool StackRange(std::uint64_t sp, std::uint64_t& start, std::uint64_t& size) {
    ProcMaps maps;
    if (!maps.Open()) return false;
    MapsEntry entry;
    while (maps.Next(entry)) {
        // The end address is exclusive. A stack pointer outside every mapping runs the loop out
        // and yields false, and the thread is then recorded without stack bytes.
        if (sp < entry.start || sp >= entry.end) continue;
        if (!entry.readable) return false;
        // Steps below the red zone and rounds down to 16: for sp 0x7ffd1238, subtracting 0x80
        // gives 0x7ffd11b8 and the mask 0x7ffd11b0. The test against kRedZoneBytes prevents
        // wrapping below zero, and the next line keeps the start inside the mapping.
        std::uint64_t from = (sp > kRedZoneBytes ? sp - kRedZoneBytes : 0) & ~std::uint64_t{15};
        if (from < entry.start) from = entry.start;
        std::uint64_t to = entry.end;
        // The stack grows downwards, so cutting at the high end keeps the innermost frames and
        // drops the oldest callers.
        if (to - from > kMaxStackBytes) to = from + kMaxStackBytes;
        start = from;
        size = to - from;
        return true;
    }
    return false;
}

// State handed through the visitor's void pointer: where the reserved array begins, how many
// records fit, and how many are filled.
struct ModuleWriter {
    DumpFile* file;
    std::uint32_t arrayRva;
    std::uint32_t capacity;
    std::uint32_t written;
};

bool WriteModuleRecord(const LoadedImage& image, void* context) {
    auto& w = *static_cast<ModuleWriter*>(context);
    // The images are walked twice, and one may have been added since the count; stopping here
    // keeps records from running into the data behind the array.
    if (w.written == w.capacity) return false;
    mdmp::Module m;
    Zero(&m, sizeof m);
    m.baseOfImage = image.base;
    m.sizeOfImage = static_cast<std::uint32_t>(image.size);
    m.timeDateStamp = static_cast<std::uint32_t>(image.fileTime);
    // Name and build id are appended behind the reserved array, while the record itself is patched
    // into its slot at the end.
    m.moduleNameRva = w.file->AppendString(image.path);
    m.versionInfo.signature = 0xFEEF04BD;
    m.versionInfo.structVersion = 0x00010000;
    // Two 16-bit parts share each word: version {1, 2, 3, 0} becomes 0x00010002 and 0x00030000.
    m.versionInfo.fileVersionMs = (std::uint32_t{image.version[0]} << 16) | image.version[1];
    m.versionInfo.fileVersionLs = (std::uint32_t{image.version[2]} << 16) | image.version[3];
    m.versionInfo.productVersionMs = m.versionInfo.fileVersionMs;
    m.versionInfo.productVersionLs = m.versionInfo.fileVersionLs;
    if (image.buildIdSize > 0) {
        const std::uint32_t signature = mdmp::kCvSignatureElfBuildId;
        w.file->Align(4);
        m.cvRecord.rva = w.file->Append(&signature, sizeof signature);
        w.file->Append(image.buildId, image.buildIdSize);
        m.cvRecord.dataSize = static_cast<std::uint32_t>(sizeof signature + image.buildIdSize);
    }
    // The leading 4 bytes are the list's count, so record 2 starts at 4 + 2 * 108 = 220 from
    // arrayRva.
    w.file->WriteAt(w.arrayRva + 4 + w.written * sizeof m, &m, sizeof m);
    ++w.written;
    return true;
}

// Does nothing but keep the walk going; the count comes from the return value of
// ForEachLoadedImage.
bool CountImage(const LoadedImage&, void*) { return true; }

void KernelVersion(const char* release, std::uint32_t (&parts)[3]) {
    const char* p = release;
    // Takes up to three numbers separated by dots and stops at anything else: "6.8.0-45" gives 6,
    // 8, 0. Parts not reached keep the caller's value, so the array must be initialised
    // beforehand.
    for (int i = 0; i < 3; ++i) {
        std::uint64_t v = 0;
        if (!SafeParseUnsigned(&p, &v)) return;
        parts[i] = static_cast<std::uint32_t>(v);
        if (*p != '.') return;
        ++p;
    }
}

}  // namespace

bool WriteMinidump(int fd, const CrashContext& crash, const SystemFacts& facts) {
#if !defined(__x86_64__)
    (void)fd, (void)crash, (void)facts;
    return false;  // the thread context layout is written for x86-64 only
#else
    DumpFile file(fd);
    mdmp::Directory directory[kStreamCount];
    Zero(directory, sizeof directory);
    std::size_t streams = 0;
    // Must come first: it claims offset 0 for the header and directory, 32 + 11 * 12 = 164 bytes,
    // so the first appended data lands behind them.
    file.Reserve(sizeof(mdmp::Header) + sizeof directory);

    // System information.
    {
        mdmp::SystemInfo info;
        Zero(&info, sizeof info);
        info.processorArchitecture = mdmp::kArchitectureAmd64;
        // The field has 8 bits; without the cap, 256 processors would be stored as 0.
        info.numberOfProcessors = static_cast<std::uint8_t>(facts.processorCount > 255 ? 255 : facts.processorCount);
        info.productType = 1;  // a workstation
        std::uint32_t version[3] = {};
        KernelVersion(facts.kernelRelease, version);
        info.majorVersion = version[0];
        info.minorVersion = version[1];
        info.buildNumber = version[2];
        info.platformId = mdmp::kPlatformLinux;
        char line[1024];
        facts.FormatSystemLine(line, sizeof line);
        info.csdVersionRva = file.AppendString(line);
        file.Align(8);
        directory[streams++] = {mdmp::kSystemInfoStream, {sizeof info, file.Append(&info, sizeof info)}};
    }
    // Process id.
    {
        mdmp::MiscInfo misc;
        Zero(&misc, sizeof misc);
        misc.sizeOfInfo = sizeof misc;
        misc.flags1 = mdmp::kMiscInfoProcessId;
        misc.processId = static_cast<std::uint32_t>(getpid());
        directory[streams++] = {mdmp::kMiscInfoStream, {sizeof misc, file.Append(&misc, sizeof misc)}};
    }

    // Threads: the crashing one first, then the others that could be stopped.
    ThreadCapture* capture = ThreadCapture::Begin(crash.tid);
    // Remembers where each thread's stack went, so the memory list can refer to it later.
    mdmp::MemoryDescriptor stacks[ThreadCapture::kMaxThreads];
    std::uint32_t threadCount = 0;
    mdmp::LocationDescriptor crashContext{0, 0};
    {
        const int listed = capture ? capture->count : 1;
        file.Align(8);
        // One slot more than captured, because the crashing thread is added from the signal and
        // may not be among them. Slots left over are zeros outside the announced stream size.
        const std::uint32_t listRva = file.Reserve(4 + sizeof(mdmp::Thread) * static_cast<std::size_t>(listed + 1));
        // Appends the context and the stack first, then patches the finished record into its slot,
        // since the record has to contain their offsets.
        auto addThread = [&](pid_t tid, const mdmp::ContextAmd64& context) {
            mdmp::Thread t;
            Zero(&t, sizeof t);
            t.threadId = static_cast<std::uint32_t>(tid);
            file.Align(16);
            t.threadContext = {sizeof context, file.Append(&context, sizeof context)};
            std::uint64_t start = 0, size = 0;
            if (StackRange(context.rsp, start, size)) {
                t.stack.startOfMemoryRange = start;
                t.stack.memory = {static_cast<std::uint32_t>(size), file.AppendMemory(start, size)};
            }
            stacks[threadCount] = t.stack;
            file.WriteAt(listRva + 4 + threadCount * sizeof t, &t, sizeof t);
            ++threadCount;
            return t.threadContext;
        };
        mdmp::ContextAmd64 context;
        // Without a signal context the crashing thread gets no entry, and crashContext stays an
        // empty location in the exception stream.
        if (crash.context) {
            ContextFromSignal(*crash.context, context);
            crashContext = addThread(crash.tid, context);
        }
        // A failed capture is a null pointer and skips the loop, leaving at most the crashing
        // thread. The count is tested as well because the crashing thread already takes one place
        // in stacks.
        for (int i = 0; capture && i < capture->count && threadCount < ThreadCapture::kMaxThreads; ++i) {
            const ThreadCapture::Captured& t = capture->threads[i];
            // The crashing thread was added above with its registers at the fault, so its captured
            // entry is skipped to avoid a duplicate.
            if (t.tid == crash.tid || !t.hasRegisters) continue;
            ContextFromPtrace(t, context);
            addThread(t.tid, context);
        }
        file.WriteAt(listRva, &threadCount, 4);
        directory[streams++] = {mdmp::kThreadListStream,
                                {static_cast<std::uint32_t>(4 + sizeof(mdmp::Thread) * threadCount), listRva}};
    }

    // Loaded images.
    {
        // This first walk only sizes the array; a result of -1 or 0 becomes an empty list whose
        // count is still written.
        const int found = ForEachLoadedImage(CountImage, nullptr);
        const std::uint32_t capacity = found > 0 ? static_cast<std::uint32_t>(found) : 0;
        file.Align(8);
        ModuleWriter writer{&file, file.Reserve(4 + sizeof(mdmp::Module) * capacity), capacity, 0};
        if (capacity > 0) ForEachLoadedImage(WriteModuleRecord, &writer);
        // Uses the number actually written, which may be lower than the capacity if images
        // vanished between the walks.
        file.WriteAt(writer.arrayRva, &writer.written, 4);
        directory[streams++] = {mdmp::kModuleListStream,
                                {static_cast<std::uint32_t>(4 + sizeof(mdmp::Module) * writer.written), writer.arrayRva}};
    }

    // The memory list names the stacks once more: readers look memory up there.
    {
        std::uint32_t ranges = 0;
        file.Align(8);
        // A placeholder count, overwritten below once the usable stacks are known. Nothing else
        // may be appended in between, as the descriptors must follow it directly.
        const std::uint32_t rva = file.Append(&ranges, 4);
        for (std::uint32_t i = 0; i < threadCount; ++i) {
            if (stacks[i].memory.dataSize == 0) continue;
            // Only the 16-byte descriptor is written again; it points to the stack bytes already
            // in the file.
            file.Append(&stacks[i], sizeof stacks[i]);
            ++ranges;
        }
        file.WriteAt(rva, &ranges, 4);
        directory[streams++] = {mdmp::kMemoryListStream,
                                {static_cast<std::uint32_t>(4 + ranges * sizeof(mdmp::MemoryDescriptor)), rva}};
    }

    // The exception: which signal, why, where.
    {
        mdmp::ExceptionStream e;
        Zero(&e, sizeof e);
        e.threadId = static_cast<std::uint32_t>(crash.tid);
        e.exceptionRecord.exceptionCode = static_cast<std::uint32_t>(crash.signal);
        e.exceptionRecord.exceptionFlags = static_cast<std::uint32_t>(crash.code);
        e.exceptionRecord.exceptionAddress = crash.faultAddress;
        // Points to the same context bytes as the crashing thread's entry, so they are stored
        // once.
        e.threadContext = crashContext;
        file.Align(8);
        directory[streams++] = {mdmp::kExceptionStream, {sizeof e, file.Append(&e, sizeof e)}};
    }

    // Must stay behind the thread list, which reads registers from the capture's array.
    if (capture) capture->End();

    // Linux streams, copied as the kernel gives them.
    static constexpr struct {
        std::uint32_t type;
        const char* path;
    } kProcStreams[] = {
        {mdmp::kLinuxMaps, "/proc/self/maps"},       {mdmp::kLinuxProcStatus, "/proc/self/status"},
        {mdmp::kLinuxCpuInfo, "/proc/cpuinfo"},      {mdmp::kLinuxAuxv, "/proc/self/auxv"},
        {mdmp::kLinuxCmdLine, "/proc/self/cmdline"},
    };
    for (const auto& s : kProcStreams) {
        file.Align(4);
        directory[streams++] = {s.type, file.AppendFile(s.path)};
    }

    mdmp::Header header;
    Zero(&header, sizeof header);
    header.signature = mdmp::kSignature;
    header.version = mdmp::kVersion;
    header.numberOfStreams = static_cast<std::uint32_t>(streams);
    header.streamDirectoryRva = sizeof header;
    header.timeDateStamp = static_cast<std::uint32_t>(time(nullptr));
    // Written last, so a dump broken off earlier still has zeros where the signature belongs and
    // cannot pass for a complete one.
    file.WriteAt(0, &header, sizeof header);
    file.WriteAt(sizeof header, directory, sizeof directory);
    return file.ok();
#endif
}

}  // namespace platform::crash
