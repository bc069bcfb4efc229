#pragma once
// The JPEG writer: a 24-bit picture in memory to a baseline JPEG in a file, in
// a caller's memory buffer, or in both at once, on libjpeg's IJG API.
//
// Results follow the writer's own rule: the number of bytes placed in the
// memory target, so 0 both for "written to a file only" and for any failure.
// What went wrong is told to the user by a message box (platform::MessageBox).
//
// Thread rule: any thread; every call keeps its compressor, error manager and
// destination to itself. Lock rule: none.
#include <cstddef>
#include <cstdint>

namespace snapshot {

constexpr std::size_t kJpegBlockSize = 4096;  // the destination's output block
constexpr int kSnapshotJpegQuality = 75;
constexpr int kRemoteJpegQuality = 80;

constexpr const char* kJpegFileCaption = "Jpegfile";
constexpr const char* kJpegFatalCaption = "JPEG Fatal Error";
constexpr const char* kJpegWarningCaption = "JPEG Error";
constexpr const char* kJpegMemoryErrorText = "Memory error";
// %s: the path; the system's reason follows on the next line.
constexpr const char* kJpegCantOpenFormat = "JpegFile :\nCan't open %s\n";
constexpr const char* kJpegCantWriteFormat = "JpegFile :\nCan't write %s\n";
// The temporary file beside the picture: the longest name, and how many
// names are tried when others are taken.
constexpr std::size_t kJpegTemporaryNameSize = 4096;
constexpr int kJpegTemporaryAttempts = 100;

// path: the file to create or replace, or null for none. The stream goes to a
// hidden temporary file in the same folder that is renamed to `path` once it
// is whole and on disk; after any failure neither name holds a partial file
// and an existing file at `path` stays as it was. memory: the memory target,
// or null for none; it never receives more than memoryCapacity bytes, and a
// stream that does not fit makes the result 0 (a file, if any, is still
// written whole).
// image: rows top-down, each exactly width * 3 bytes in red, green, blue order.
// colour nonzero: a 3-component RGB JPEG; zero: grayscale made from the image.
// quality: libjpeg's 0..100 scale, with baseline tables forced.
// fileWritten, when given: true once the file is whole under `path`, which
// the result cannot tell.
std::size_t WriteJpeg(const char* path, unsigned char* memory, std::size_t memoryCapacity,
                      const unsigned char* image, std::uint32_t width, std::uint32_t height,
                      int colour, int quality, bool* fileWritten = nullptr);

// The same stream as FlipRows + SwapRedBlue + WriteJpeg in colour, straight
// from a grabbed frame (rows bottom-up, blue-green-red bytes), which stays
// untouched. Lets a caller skip the copy and both preparations.
std::size_t WriteJpegFromFrame(const char* path, unsigned char* memory, std::size_t memoryCapacity,
                               const unsigned char* frame, std::uint32_t width,
                               std::uint32_t height, int quality, bool* fileWritten = nullptr);

// Exchanges row r with row rows - 1 - r; the middle row of an odd count stays.
// 1 on success; 0 when image is null or the temporary rows cannot be had.
int FlipRows(unsigned char* image, std::uint32_t bytesPerRow, std::uint32_t rows);

// Exchanges the first and third byte of every 3-byte pixel. 1; 0 when image is null.
int SwapRedBlue(unsigned char* image, std::uint32_t width, std::uint32_t height);

}  // namespace snapshot
