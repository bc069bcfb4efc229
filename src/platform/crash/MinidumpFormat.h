/*
 * Describes how a dump is stitched together: Header points to an array of Directory entries, and
 * each entry gives a stream's type, size and position through a LocationDescriptor. Lists,
 * contexts, stacks and names are reached the same way, by 32-bit offsets counted from the start of
 * the file and never by pointers. The records hold plain fixed-width integers without padding, so
 * a writer can clear one, fill it and write its bytes unchanged. A changed field shows up as a
 * failed size or offset check at compile time.
 */
#pragma once
// The byte layout of the minidump file format (little-endian, packed), as far
// as our dumps use it: header, stream directory, thread, module, memory,
// exception, system and misc records, the x86-64 thread context, and the
// stream numbers of the Linux streams that public readers understand.
// Every record's size is pinned below, since readers parse these bytes.
#include <cstddef>
#include <cstdint>

namespace platform::crash::mdmp {

// Stored lowest byte first, so the file begins with the bytes 4D 44 4D 50, the letters in reading
// order.
constexpr std::uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr std::uint32_t kVersion = 0xA793;

// Values for Directory::streamType; that field is a plain 32-bit integer, so these numbers go into
// the file as they stand.
enum StreamType : std::uint32_t {
    kThreadListStream = 3,
    kModuleListStream = 4,
    kMemoryListStream = 5,
    kExceptionStream = 6,
    kSystemInfoStream = 7,
    kMiscInfoStream = 15,
    kLinuxCpuInfo = 0x47670003,
    kLinuxProcStatus = 0x47670004,
    kLinuxCmdLine = 0x47670006,
    kLinuxAuxv = 0x47670008,
    kLinuxMaps = 0x47670009,
};

constexpr std::uint16_t kArchitectureAmd64 = 9;
constexpr std::uint32_t kPlatformLinux = 0x8201;
// Leads the data that Module::cvRecord points to. The raw id follows directly, so its length is
// dataSize minus 4: a 20-byte id is announced as 24.
constexpr std::uint32_t kCvSignatureElfBuildId = 0x4270454C;  // "LEpB": an ELF build id follows
// Set in MiscInfo::flags1 to declare processId filled; the time fields have no flag here.
constexpr std::uint32_t kMiscInfoProcessId = 0x00000001;

// Context flags of the x86-64 context: the architecture bit and what is filled.
constexpr std::uint32_t kContextAmd64 = 0x00100000;
// Each group carries the architecture bit, so or-ing groups together keeps it: control, integer
// and segments give 0x100007, and floating point makes it 0x10000F.
constexpr std::uint32_t kContextControl = kContextAmd64 | 0x1;
constexpr std::uint32_t kContextInteger = kContextAmd64 | 0x2;
constexpr std::uint32_t kContextSegments = kContextAmd64 | 0x4;
constexpr std::uint32_t kContextFloatingPoint = kContextAmd64 | 0x8;

#pragma pack(push, 1)

// Size first, then position. Brace initialisers elsewhere rely on this order, and swapping the
// fields would compile silently.
struct LocationDescriptor {
    std::uint32_t dataSize;
    std::uint32_t rva;
};

struct Header {
    std::uint32_t signature;
    std::uint32_t version;
    std::uint32_t numberOfStreams;
    std::uint32_t streamDirectoryRva;
    std::uint32_t checkSum;
    std::uint32_t timeDateStamp;
    std::uint64_t flags;
};

struct Directory {
    std::uint32_t streamType;
    LocationDescriptor location;
};

// The address is where the bytes lived in the process; the nested location is where their copy
// lies in the file.
struct MemoryDescriptor {
    std::uint64_t startOfMemoryRange;
    LocationDescriptor memory;
};

struct Thread {
    std::uint32_t threadId;
    std::uint32_t suspendCount;
    std::uint32_t priorityClass;
    std::uint32_t priority;
    std::uint64_t teb;
    MemoryDescriptor stack;
    LocationDescriptor threadContext;
};

struct FixedFileInfo {
    std::uint32_t signature;
    std::uint32_t structVersion;
    std::uint32_t fileVersionMs, fileVersionLs;
    std::uint32_t productVersionMs, productVersionLs;
    std::uint32_t fileFlagsMask, fileFlags, fileOs, fileType, fileSubtype;
    std::uint32_t fileDateMs, fileDateLs;
};

// Packing matters here: the fields add up to 108 bytes, but natural alignment would move reserved0
// from offset 92 to 96 and stretch the record to 112, shifting all later array entries.
struct Module {
    std::uint64_t baseOfImage;
    std::uint32_t sizeOfImage;
    std::uint32_t checkSum;
    std::uint32_t timeDateStamp;
    std::uint32_t moduleNameRva;
    FixedFileInfo versionInfo;
    LocationDescriptor cvRecord;
    LocationDescriptor miscRecord;
    std::uint64_t reserved0;
    std::uint64_t reserved1;
};

constexpr int kExceptionMaximumParameters = 15;

struct ExceptionRecord {
    std::uint32_t exceptionCode;   // the signal number
    std::uint32_t exceptionFlags;  // its si_code
    std::uint64_t exceptionRecord;
    std::uint64_t exceptionAddress;  // the faulting address
    std::uint32_t numberParameters;
    std::uint32_t unusedAlignment;
    std::uint64_t exceptionInformation[kExceptionMaximumParameters];
};

// The embedded record takes 152 bytes, 120 of them parameters; with two 4-byte fields before it
// and an 8-byte location after it the total is 168.
struct ExceptionStream {
    std::uint32_t threadId;
    std::uint32_t alignment;
    ExceptionRecord exceptionRecord;
    LocationDescriptor threadContext;
};

struct SystemInfo {
    std::uint16_t processorArchitecture;
    std::uint16_t processorLevel;
    std::uint16_t processorRevision;
    std::uint8_t numberOfProcessors;
    std::uint8_t productType;
    std::uint32_t majorVersion;
    std::uint32_t minorVersion;
    std::uint32_t buildNumber;
    std::uint32_t platformId;
    std::uint32_t csdVersionRva;
    std::uint16_t suiteMask;
    std::uint16_t reserved2;
    std::uint32_t vendorId[3];
    std::uint32_t versionInformation;
    std::uint32_t featureInformation;
    std::uint32_t amdExtendedCpuFeatures;
};

struct MiscInfo {
    std::uint32_t sizeOfInfo;
    std::uint32_t flags1;
    std::uint32_t processId;
    std::uint32_t processCreateTime;
    std::uint32_t processUserTime;
    std::uint32_t processKernelTime;
};

// The x86-64 thread context; the floating-point area is the FXSAVE image.
struct ContextAmd64 {
    // Six 8-byte slots put contextFlags at offset 48, which the checks below confirm.
    std::uint64_t p1Home, p2Home, p3Home, p4Home, p5Home, p6Home;
    std::uint32_t contextFlags;
    std::uint32_t mxCsr;
    std::uint16_t segCs, segDs, segEs, segFs, segGs, segSs;
    std::uint32_t eflags;
    std::uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    std::uint64_t rip;
    std::uint8_t fltSave[512];
    std::uint8_t vectorRegister[26 * 16];
    std::uint64_t vectorControl;
    std::uint64_t debugControl;
    std::uint64_t lastBranchToRip, lastBranchFromRip, lastExceptionToRip, lastExceptionFromRip;
};

#pragma pack(pop)

// These sizes are also the strides and stream lengths a writer computes with sizeof, so a mismatch
// would misplace every entry after the first.
static_assert(sizeof(Header) == 32);
static_assert(sizeof(Directory) == 12);
static_assert(sizeof(MemoryDescriptor) == 16);
static_assert(sizeof(Thread) == 48);
static_assert(sizeof(Module) == 108);
static_assert(sizeof(ExceptionStream) == 168);
static_assert(sizeof(SystemInfo) == 56);
static_assert(sizeof(MiscInfo) == 24);
static_assert(sizeof(ContextAmd64) == 1232);
// A total size alone would not notice two swapped fields, so the positions of the key registers
// are pinned as well.
static_assert(offsetof(ContextAmd64, contextFlags) == 48);
static_assert(offsetof(ContextAmd64, rax) == 120);
static_assert(offsetof(ContextAmd64, rip) == 248);
static_assert(offsetof(ContextAmd64, fltSave) == 256);

}  // namespace platform::crash::mdmp
