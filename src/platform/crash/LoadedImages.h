#pragma once
// The loaded ELF images of this process, found the way the crash report walks
// the address space: every file mapping that starts a file (offset 0) above
// the last image found and begins with a valid ELF header counts as an image.
// Base and size come from its program headers, the build id from its
// PT_NOTE segment, the file's size and modification time from stat, and the
// version from a library name of the form "libx.so.1.2.3" (zeros otherwise;
// ELF images carry no version record of their own).
//
// Thread rule: no shared state besides the caller's object; async-signal-safe
// (reads /proc/self/maps and this process's own memory).
#include <cstddef>
#include <cstdint>

namespace platform::crash {

struct LoadedImage {
    static constexpr std::size_t kMaxBuildId = 32;

    std::uint64_t base = 0;  // lowest mapped address of the image
    std::uint64_t size = 0;  // from the lowest to the highest loaded byte, page-rounded
    const char* path = "";   // valid during the callback only
    std::uint8_t buildId[kMaxBuildId] = {};
    std::size_t buildIdSize = 0;
    std::int64_t fileSize = -1;   // -1 when the file cannot be examined
    std::int64_t fileTime = 0;    // seconds since 1970
    std::uint16_t version[4] = {};  // most significant part first

    // The build id's first four bytes read as one number, which the log
    // shows where a checksum would stand.
    std::uint32_t BuildIdWord() const;
};

// Calls `visit` for every image in address order; false from it stops the
// walk. Returns the number of images visited, or -1 when the maps cannot be read.
using ImageVisitor = bool (*)(const LoadedImage& image, void* context);
int ForEachLoadedImage(ImageVisitor visit, void* context);

// Reads the "libx.so.1.2.3" version of a file name; false when there is none.
bool VersionFromLibraryName(const char* path, std::uint16_t (&version)[4]);

}  // namespace platform::crash
