/*
 * Walks the process's memory map and reports each ELF image found there to a visitor, reading the
 * headers straight from the mapped memory. Each candidate mapping must pass ValidHeader before its
 * program headers are used to work out the image's extent and load bias. The build id, file size,
 * file time and version are then filled in as far as they can be found, and a missing one does not
 * stop the image from being reported.
 */
#include "platform/crash/LoadedImages.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crash/ProcMaps.h"
#include "platform/crash/SafeText.h"

namespace platform::crash {
namespace {

constexpr std::uint64_t kPageSize = 4096;  // program headers align to at least this
constexpr const char kDeletedSuffix[] = " (deleted)";

bool ValidHeader(const ElfW(Ehdr) * header, std::uint64_t mappedBytes) {
    if (mappedBytes < sizeof(ElfW(Ehdr))) return false;
    const unsigned char* id = header->e_ident;
    if (id[EI_MAG0] != ELFMAG0 || id[EI_MAG1] != ELFMAG1 || id[EI_MAG2] != ELFMAG2 || id[EI_MAG3] != ELFMAG3)
        return false;
    // The headers are read through this process's own ElfW types, so an image of the other word
    // size would be misread.
    if (id[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) return false;
    if (header->e_type != ET_EXEC && header->e_type != ET_DYN) return false;
    if (header->e_phentsize != sizeof(ElfW(Phdr)) || header->e_phnum == 0) return false;
    // The whole program header table must lie inside this mapping, because the callers read it in
    // place.
    return header->e_phoff + std::uint64_t{header->e_phnum} * sizeof(ElfW(Phdr)) <= mappedBytes;
}

// The build id from the image's notes, if they lie in the first mapping.
void ReadBuildId(const ElfW(Phdr) * phdrs, int count, std::uint64_t bias, const MapsEntry& first,
                 LoadedImage& image) {
    for (int i = 0; i < count; ++i) {
        if (phdrs[i].p_type != PT_NOTE) continue;
        std::uint64_t at = bias + phdrs[i].p_vaddr;
        const std::uint64_t end = at + phdrs[i].p_memsz;
        // Only the first mapping is known to be readable, so a note segment that reaches outside
        // it is left alone.
        if (at < first.start || end > first.end) continue;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            // Name and descriptor are each padded to four bytes: a size of 18 takes up 20. The
            // next note starts after the padded descriptor.
            const std::uint64_t nameSize = (note->n_namesz + 3u) & ~3u;
            const std::uint64_t descSize = (note->n_descsz + 3u) & ~3u;
            const std::uint64_t desc = at + sizeof(ElfW(Nhdr)) + nameSize;
            // A note that claims to run past its segment ends the search in that segment.
            if (desc + descSize > end) break;
            const char* name = reinterpret_cast<const char*>(at + sizeof(ElfW(Nhdr)));
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && name[0] == 'G' && name[1] == 'N' &&
                name[2] == 'U' && name[3] == '\0') {
                std::size_t n = note->n_descsz < LoadedImage::kMaxBuildId ? note->n_descsz : LoadedImage::kMaxBuildId;
                for (std::size_t k = 0; k < n; ++k) image.buildId[k] = reinterpret_cast<const std::uint8_t*>(desc)[k];
                image.buildIdSize = n;
                return;
            }
            at = desc + descSize;
        }
    }
}

// The file behind a mapping: the path without the kernel's " (deleted)" mark.
void StatImage(const char* path, LoadedImage& image) {
    char file[ProcMaps::kLineCapacity];
    std::size_t n = SafeCopy(file, sizeof file, path);
    const std::size_t suffix = sizeof kDeletedSuffix - 1;
    // "/lib/a.so (deleted)" is looked up as "/lib/a.so".
    if (n > suffix && SafeStartsWith(file + n - suffix, kDeletedSuffix)) file[n - suffix] = '\0';
    struct stat info {};
    if (stat(file, &info) == 0) {
        image.fileSize = info.st_size;
        image.fileTime = info.st_mtime;
    }
}

}  // namespace

std::uint32_t LoadedImage::BuildIdWord() const {
    std::uint32_t word = 0;
    // The first byte becomes the highest, so 12 34 56 78 gives 0x12345678; an id shorter than four
    // bytes leaves the low bytes zero.
    for (std::size_t i = 0; i < 4 && i < buildIdSize; ++i) word |= std::uint32_t{buildId[i]} << (24 - 8 * i);
    return word;
}

// Reads up to four numbers after the last ".so." of the file name: "/lib/libx.so.1.2.3" gives 1,
// 2, 3, 0. A part that is not a number or is above 65535 makes the whole name fail.
bool VersionFromLibraryName(const char* path, std::uint16_t (&version)[4]) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/') name = p + 1;
    }
    const char* so = nullptr;
    for (const char* p = name; *p; ++p) {
        if (SafeStartsWith(p, ".so.")) so = p + 4;
    }
    if (!so) return false;
    std::uint16_t parts[4] = {};
    const char* p = so;
    for (int i = 0; i < 4; ++i) {
        std::uint64_t value = 0;
        if (!SafeParseUnsigned(&p, &value) || value > 0xFFFF) return false;
        parts[i] = static_cast<std::uint16_t>(value);
        // A space ends the version as well, since the path may still carry the " (deleted)" mark.
        if (*p == '\0' || *p == ' ') break;
        if (*p != '.') return false;
        ++p;
    }
    // Copied only once everything has parsed, so a failed call leaves the caller's array as it
    // was.
    for (int i = 0; i < 4; ++i) version[i] = parts[i];
    return true;
}

int ForEachLoadedImage(ImageVisitor visit, void* context) {
    ProcMaps maps;
    if (!maps.Open()) return -1;
    int count = 0;
    std::uint64_t lastBase = 0;
    bool any = false;
    MapsEntry entry;
    while (maps.Next(entry)) {
        // The ELF header sits at file offset 0, so only a readable mapping of a file's start can
        // introduce an image; names such as "[stack]" fail the slash test.
        if (entry.offset != 0 || entry.path[0] != '/' || !entry.readable) continue;
        if (any && entry.start <= lastBase) continue;
        const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(entry.start);
        if (!ValidHeader(header, entry.end - entry.start)) continue;
        const auto* phdrs = reinterpret_cast<const ElfW(Phdr)*>(entry.start + header->e_phoff);
        // Starting from the largest value and zero, an image without a PT_LOAD segment leaves high
        // below low and is skipped.
        std::uint64_t low = ~std::uint64_t{0}, high = 0;
        for (int i = 0; i < header->e_phnum; ++i) {
            if (phdrs[i].p_type != PT_LOAD) continue;
            const std::uint64_t from = phdrs[i].p_vaddr & ~(kPageSize - 1);
            const std::uint64_t to = phdrs[i].p_vaddr + phdrs[i].p_memsz;
            if (from < low) low = from;
            if (to > high) high = to;
        }
        if (high <= low) continue;
        LoadedImage image;
        image.base = entry.start;
        // Rounded up to whole pages: a low of 0 and a high of 0x2500 give 0x3000.
        image.size = (high - low + kPageSize - 1) & ~(kPageSize - 1);
        image.path = entry.path;
        // The difference is the load bias: 0 for a program linked at 0x400000 and mapped there, or
        // the base address for a library whose lowest segment is at 0.
        ReadBuildId(phdrs, header->e_phnum, entry.start - low, entry, image);
        StatImage(entry.path, image);
        VersionFromLibraryName(entry.path, image.version);
        lastBase = entry.start;
        any = true;
        ++count;
        // The image is counted before the visit, so the one at which the visitor stops is included
        // in the result.
        if (!visit(image, context)) break;
    }
    return count;
}

}  // namespace platform::crash
