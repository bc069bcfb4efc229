/*
 * Writes the readable part of a crash log into a CrashLogBuffer: first the facts about time,
 * program and machine, then one block per loaded image. WriteSystemInfo only formats values its
 * caller has already gathered. WriteModuleList hands WriteModule to ForEachLoadedImage as a
 * callback and passes the buffer, zone offset and running number along in a ModuleListState. Both
 * take their time text from FormatLogTime.
 */
#include "platform/crash/SystemInfoLog.h"

#include "platform/crash/LoadedImages.h"
#include "platform/crash/SafeText.h"

namespace platform::crash {
namespace {

constexpr std::size_t kTimeTextCapacity = 64;

// Clamps to the largest int instead of wrapping, because the log lines print these counts with %d.
int AsInt(std::uint64_t value) { return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value); }

// Carries what WriteModule needs through the callback's untyped context pointer. It lives on
// WriteModuleList's stack, so it is valid only during that walk.
struct ModuleListState {
    CrashLogBuffer* log;
    long utcOffset;
    int number;
};

bool WriteModule(const LoadedImage& image, void* context) {
    auto& state = *static_cast<ModuleListState*>(context);
    CrashLogBuffer& log = *state.log;
    char fileTime[kTimeTextCapacity] = "";
    // A negative fileSize marks a file without usable data: the time then stays empty and the size
    // is printed as 0.
    if (image.fileSize >= 0) FormatLogTime(fileTime, sizeof fileTime, image.fileTime, state.utcOffset);
    // The increment comes first, so numbering starts at 1 and the final value is also the count of
    // modules.
    log.Appendf("Module %d\r\n", ++state.number);
    log.Append(image.path);
    log.Append("\r\n");
    log.Appendf("Image Base: 0x%08llx  Image Size: 0x%08llx\r\n", static_cast<unsigned long long>(image.base),
                static_cast<unsigned long long>(image.size));
    log.Appendf("Checksum:   0x%08x  Time Stamp: 0x%08x\r\n", image.BuildIdWord(),
                static_cast<unsigned>(image.fileTime));
    log.Appendf("File Size:  %-10lld  File Time:  %s\r\n", static_cast<long long>(image.fileSize < 0 ? 0 : image.fileSize),
                fileTime);
    log.Append("Version Information:\r\n");
    // ELF images carry no company, product or description record.
    log.Append("   Company:    \r\n");
    log.Append("   Product:    \r\n");
    log.Append("   FileDesc:   \r\n");
    const std::uint16_t* v = image.version;
    // The same four numbers fill both version lines, as the image supplies a single version.
    log.Appendf("   FileVer:    %d.%d.%d.%d\r\n", v[0], v[1], v[2], v[3]);
    log.Appendf("   ProdVer:    %d.%d.%d.%d\r\n", v[0], v[1], v[2], v[3]);
    log.Append("\r\n");
    return true;
}

}  // namespace

std::size_t FormatLogTime(char* out, std::size_t capacity, std::int64_t seconds, long utcOffsetSeconds) {
    // The offset is added before the split into fields, so a shift over midnight also changes the
    // date: 23:30 UTC with an offset of 3600 becomes 00:30 on the next day.
    const CalendarTime t = SafeCalendar(seconds + utcOffsetSeconds);
    return SafeFormat(out, capacity, "%d/%d/%d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute,
                      t.second / 2 * 2);
}

void WriteSystemInfo(CrashLogBuffer& log, const SystemFacts& facts, const MemoryFacts& memory,
                     std::int64_t nowSeconds) {
    char now[kTimeTextCapacity];
    // Uses the offset stored in facts, so no time zone lookup happens here.
    FormatLogTime(now, sizeof now, nowSeconds, facts.utcOffsetSeconds);
    log.Appendf("Error occurred at %s.\r\n", now);
    log.Appendf("%s, run by %s.\r\n", facts.programPath, facts.userName);
    char system[CrashLogBuffer::kLineLimit];
    facts.FormatSystemLine(system, sizeof system);
    log.Append(system);
    log.Append("\r\n");
    log.Appendf("%d processor(s), type %d.\r\n", facts.processorCount, facts.processorType);
    log.Appendf("%d%% memory in use.\r\n", memory.percentInUse);
    // Sizes round up to whole megabytes: 16000000000 bytes are 15258.8 MBytes and print as 15259.
    log.Appendf("%d MBytes physical memory.\r\n", AsInt(MBytesRoundedUp(memory.physicalTotal)));
    log.Appendf("%d MBytes physical memory free.\r\n", AsInt(MBytesRoundedUp(memory.physicalFree)));
    log.Appendf("%d MBytes paging file.\r\n", AsInt(MBytesRoundedUp(memory.pagingTotal)));
    log.Appendf("%d MBytes paging file free.\r\n", AsInt(MBytesRoundedUp(memory.pagingFree)));
    log.Appendf("%d MBytes user address space.\r\n", AsInt(MBytesRoundedUp(memory.addressSpaceTotal)));
    log.Appendf("%d MBytes user address space free.\r\n", AsInt(MBytesRoundedUp(memory.addressSpaceFree)));
}

int WriteModuleList(CrashLogBuffer& log, long utcOffsetSeconds) {
    ModuleListState state{&log, utcOffsetSeconds, 0};
    ForEachLoadedImage(WriteModule, &state);
    return state.number;
}

}  // namespace platform::crash
