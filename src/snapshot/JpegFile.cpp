#include "snapshot/JpegFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/message/MessageBox.h"
#include "platform/sys/Sys.h"

namespace snapshot {
namespace {

// Rows handed to libjpeg per call: one row of 4:2:0 blocks (16 rows), what it
// takes in at once.
constexpr JDIMENSION kRowsPerWrite = 16;

// libjpeg hands our callbacks its own structs; ours start with them.
struct ErrorManager {
    jpeg_error_mgr standard;
    std::jmp_buf recovery;  // where a fatal library error returns to
    int systemError;        // errno of the failed file write behind a fatal error, or 0
};

struct Destination {
    jpeg_destination_mgr standard;
    JOCTET* block;
    int file;  // the temporary file's descriptor, or -1
    unsigned char* memoryStart;
    unsigned char* memoryPosition;
    std::size_t memoryCapacity;
    bool memoryOverflow;  // the stream outgrew the memory target; nothing more is copied
};

// Everything the recovery point's cleanup reads. It lives in the caller's frame,
// outside the function that sets the recovery point, and that function only
// reaches it through a pointer it never changes, so nothing it needs after a
// jump is held in a register that the jump could have left stale.
struct Job {
    jpeg_compress_struct compressor;
    ErrorManager error;
    Destination destination;
    const char* path;
    // The stream goes to this name beside `path` and is renamed over it only
    // when it is whole, so a full disk never leaves a cut or empty picture.
    char temporary[kJpegTemporaryNameSize];
    const unsigned char* firstRow;  // the top row of the picture
    std::ptrdiff_t rowStride;       // negative for a bottom-up frame
    std::uint32_t width;
    std::uint32_t height;
    J_COLOR_SPACE colourSpace;
    int components;
    int quality;
    bool fileWritten;  // the file is whole under its own name
};

void ShowLibraryMessage(j_common_ptr compressor, const char* caption, platform::UINT style) {
    char text[JMSG_LENGTH_MAX];
    (*compressor->err->format_message)(compressor, text);
    platform::MessageBox(nullptr, text, caption, style);
}

// The box is shown by a function of its own, so that its strings are gone
// before the jump: the jump runs no destructors. A failed file write adds the
// system's reason to the library's text (whose "out of disk space?" is only a guess).
void ShowFatalMessage(j_common_ptr compressor, int systemError) {
    char text[JMSG_LENGTH_MAX];
    (*compressor->err->format_message)(compressor, text);
    std::string shown = text;
    if (systemError != 0) shown += std::string("\n") + std::strerror(systemError);
    platform::MessageBox(nullptr, shown, kJpegFatalCaption, platform::MB_OK | platform::MB_ICONERROR);
}

[[noreturn]] void OnFatalError(j_common_ptr compressor) {
    auto* manager = reinterpret_cast<ErrorManager*>(compressor->err);
    ShowFatalMessage(compressor, manager->systemError);
    std::longjmp(manager->recovery, 1);
}

// Warnings only; the core has no notion of the active window, so the presenter
// picks the owner.
void OnLibraryMessage(j_common_ptr compressor) {
    ShowLibraryMessage(compressor, kJpegWarningCaption, platform::MB_OK);
}

Destination* DestinationOf(j_compress_ptr compressor) {
    // compressor->dest points at `standard`, the first member of Destination, so both have the
    // same address. Moving that member would break the cast.
    return reinterpret_cast<Destination*>(compressor->dest);
}

// libjpeg calls this from jpeg_start_compress, before it produces any output. The block comes from
// the image pool, so no cleanup path has to free it.
void InitDestination(j_compress_ptr compressor) {
    Destination* d = DestinationOf(compressor);
    d->block = static_cast<JOCTET*>((*compressor->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE, kJpegBlockSize * sizeof(JOCTET)));
    d->standard.next_output_byte = d->block;
    d->standard.free_in_buffer = kJpegBlockSize;
}

// Writes all of `count` bytes; false with errno set when the system refuses.
bool WriteAll(int file, const JOCTET* bytes, std::size_t count) {
    const auto written = platform::sys::WriteAll(file, bytes, count, "snapshot");
    if (!written) errno = written.error();
    return written.ok();
}

[[noreturn]] void FailFileWrite(j_compress_ptr compressor, int error) {
    reinterpret_cast<ErrorManager*>(compressor->err)->systemError = error;
    ERREXIT(compressor, JERR_FILE_WRITE);
    std::abort();  // ERREXIT does not return
}

void Deliver(j_compress_ptr compressor, std::size_t count) {
    Destination* d = DestinationOf(compressor);
    if (d->file >= 0 && !WriteAll(d->file, d->block, count)) FailFileWrite(compressor, errno);
    if (d->memoryStart != nullptr && !d->memoryOverflow) {
        const std::size_t used = static_cast<std::size_t>(d->memoryPosition - d->memoryStart);
        if (count > d->memoryCapacity - used) {
            d->memoryOverflow = true;
        } else {
            std::memcpy(d->memoryPosition, d->block, count);
            d->memoryPosition += count;
        }
    }
}

boolean EmptyOutputBuffer(j_compress_ptr compressor) {
    // libjpeg calls this when the block is full and expects the whole of it to be written,
    // whatever free_in_buffer says at that moment.
    Deliver(compressor, kJpegBlockSize);
    Destination* d = DestinationOf(compressor);
    d->standard.next_output_byte = d->block;
    d->standard.free_in_buffer = kJpegBlockSize;
    // TRUE says the block was consumed; FALSE would ask the library to suspend, which the row loop
    // is not built for.
    return TRUE;
}

void TermDestination(j_compress_ptr compressor) {
    Destination* d = DestinationOf(compressor);
    const std::size_t count = kJpegBlockSize - d->standard.free_in_buffer;
    if (count > 0) {
        Deliver(compressor, count);
    }
    // A file system that takes the bytes into its cache can still fail to
    // store them; the picture counts as written only once they are on disk.
    if (d->file >= 0 && fsync(d->file) != 0) FailFileWrite(compressor, errno);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates the temporary file beside job->path: a hidden name that no other
// writer (another process, an earlier attempt) holds. -1 with errno set.
int CreateTemporary(Job* job) {
    const std::string stem = FolderOf(job->path) + "." + NameOf(job->path) + ".tmp-" + std::to_string(getpid()) + "-";
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < kJpegTemporaryAttempts; ++attempt) {
        const std::string name = stem + std::to_string(serial++);
        if (name.size() >= sizeof job->temporary) {
            errno = ENAMETOOLONG;
            return -1;
        }
        auto file = platform::sys::Open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file) {
            std::memcpy(job->temporary, name.c_str(), name.size() + 1);
            // The job keeps the plain number: the library's error exit jumps
            // past any owner on the stack, and DiscardFile closes it instead.
            return file->release();
        }
        if (file.error() != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// After a failure: the temporary file goes, and nothing is left under either name.
void DiscardFile(Job* job) {
    if (job->destination.file >= 0) {
        platform::sys::Fd(job->destination.file).reset();
        job->destination.file = -1;
    }
    if (job->temporary[0] != '\0') {
        (void)platform::sys::Unlink(job->temporary);
        job->temporary[0] = '\0';
    }
}

void ShowFileError(const char* format, const char* path, int error) {
    std::string text = format;
    text.replace(text.find("%s"), 2, path);
    text += std::strerror(error);
    platform::MessageBox(nullptr, text, kJpegFileCaption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// The whole stream is in the temporary file: it takes the path's name,
// replacing a file there. False (and shown) when that fails.
bool CommitFile(Job* job) {
    platform::sys::Fd file(job->destination.file);
    job->destination.file = -1;
    // EINTR from close still closed the file, and what was written stays written.
    if (const auto closed = platform::sys::Close(std::move(file), job->path);
        !closed && closed.error() != EINTR) {
        ShowFileError(kJpegCantWriteFormat, job->path, closed.error());
        DiscardFile(job);
        return false;
    }
    if (const auto renamed = platform::sys::Rename(job->temporary, job->path); !renamed) {
        ShowFileError(kJpegCantWriteFormat, job->path, renamed.error());
        DiscardFile(job);
        return false;
    }
    job->temporary[0] = '\0';
    return true;
}

std::size_t CompressWithRecovery(Job* const job) {
    jpeg_compress_struct* const compressor = &job->compressor;
    compressor->err = jpeg_std_error(&job->error.standard);
    job->error.standard.error_exit = OnFatalError;
    job->error.standard.output_message = OnLibraryMessage;
    job->destination.file = -1;
    if (setjmp(job->error.recovery) != 0) {
        jpeg_destroy_compress(compressor);
        DiscardFile(job);
        return 0;
    }

    jpeg_create_compress(compressor);
    if (job->path != nullptr) {
        job->destination.file = CreateTemporary(job);
        if (job->destination.file < 0) {
            const int error = errno;
            jpeg_destroy_compress(compressor);
            ShowFileError(kJpegCantOpenFormat, job->path, error);
            return 0;
        }
    }

    job->destination.standard.init_destination = InitDestination;
    job->destination.standard.empty_output_buffer = EmptyOutputBuffer;
    job->destination.standard.term_destination = TermDestination;
    compressor->dest = &job->destination.standard;

    compressor->image_width = job->width;
    compressor->image_height = job->height;
    compressor->input_components = job->components;
    compressor->in_color_space = job->colourSpace;
    jpeg_set_defaults(compressor);
    jpeg_set_quality(compressor, job->quality, TRUE);
    jpeg_start_compress(compressor, TRUE);

    // Rows go in a batch at a time: libjpeg takes as many as it can per call.
    JSAMPROW rows[kRowsPerWrite];
    while (compressor->next_scanline < compressor->image_height) {
        const JDIMENSION first = compressor->next_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(kRowsPerWrite, compressor->image_height - first);
        for (JDIMENSION i = 0; i < count; ++i) {
            // libjpeg only reads the rows, whatever its prototype says.
            rows[i] = const_cast<JSAMPROW>(job->firstRow + static_cast<std::ptrdiff_t>(first + i) * job->rowStride);
        }
        jpeg_write_scanlines(compressor, rows, count);
    }

    jpeg_finish_compress(compressor);
    jpeg_destroy_compress(compressor);
    if (job->path != nullptr) {
        if (!CommitFile(job)) return 0;
        job->fileWritten = true;
    }
    std::size_t result = 0;
    if (job->destination.memoryStart != nullptr && !job->destination.memoryOverflow) {
        result = static_cast<std::size_t>(job->destination.memoryPosition - job->destination.memoryStart);
    }
    return result;
}

// Luma by the writer's own weights, truncated, so a grayscale file is the same
// whichever libjpeg build encodes it.
unsigned char* MakeGray(const unsigned char* image, std::uint32_t width, std::uint32_t height) {
    // Widened before multiplying, so the product is not limited to 32 bits.
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    auto* gray = static_cast<unsigned char*>(std::malloc(pixels));
    if (gray == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char* p = image + i * 3;
        // Pure red (255, 0, 0) gives 76.245 and is stored as 76.
        gray[i] = static_cast<unsigned char>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
    }
    return gray;
}

// Fills what both entry points share. The row layout and colour space are left to the caller, and
// the open file and overflow flag rely on the Job having been zeroed.
void PrepareJob(Job* job, const char* path, unsigned char* memory, std::size_t memoryCapacity,
                std::uint32_t width, std::uint32_t height, int quality) {
    job->path = path;
    job->destination.memoryStart = memory;
    job->destination.memoryPosition = memory;
    job->destination.memoryCapacity = memory != nullptr ? memoryCapacity : 0;
    job->width = width;
    job->height = height;
    job->quality = quality;
}

}  // namespace

std::size_t WriteJpeg(const char* path, unsigned char* memory, std::size_t memoryCapacity,
                      const unsigned char* image, std::uint32_t width, std::uint32_t height,
                      int colour, int quality, bool* fileWritten) {
    if (fileWritten != nullptr) *fileWritten = false;
    if (image == nullptr || width == 0 || height == 0) {
        return 0;
    }
    unsigned char* gray = nullptr;
    if (colour == 0) {
        gray = MakeGray(image, width, height);
        if (gray == nullptr) {
            platform::MessageBox(nullptr, kJpegMemoryErrorText, kJpegFileCaption, platform::MB_OK);
            return 0;
        }
    }

    Job job{};
    PrepareJob(&job, path, memory, memoryCapacity, width, height, quality);
    if (colour != 0) {
        job.firstRow = image;
        job.rowStride = static_cast<std::ptrdiff_t>(width) * 3;
        job.components = 3;
        job.colourSpace = JCS_RGB;
    } else {
        job.firstRow = gray;
        job.rowStride = static_cast<std::ptrdiff_t>(width);
        job.components = 1;
        job.colourSpace = JCS_GRAYSCALE;
    }
    const std::size_t result = CompressWithRecovery(&job);
    std::free(gray);
    if (fileWritten != nullptr) *fileWritten = job.fileWritten;
    return result;
}

std::size_t WriteJpegFromFrame(const char* path, unsigned char* memory, std::size_t memoryCapacity,
                               const unsigned char* frame, std::uint32_t width,
                               std::uint32_t height, int quality, bool* fileWritten) {
    if (fileWritten != nullptr) *fileWritten = false;
    if (frame == nullptr || width == 0 || height == 0) {
        return 0;
    }
    Job job{};
    PrepareJob(&job, path, memory, memoryCapacity, width, height, quality);
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * 3;
    // The frame's last row in memory is the top of the picture.
    job.firstRow = frame + static_cast<std::ptrdiff_t>(height - 1) * rowBytes;
    job.rowStride = -rowBytes;
    job.components = 3;
    job.colourSpace = JCS_EXT_BGR;
    const std::size_t result = CompressWithRecovery(&job);
    if (fileWritten != nullptr) *fileWritten = job.fileWritten;
    return result;
}

int FlipRows(unsigned char* image, std::uint32_t bytesPerRow, std::uint32_t rows) {
    if (image == nullptr) {
        return 0;
    }
    // There is nothing to exchange, and this counts as success. It also keeps rows - 1 from
    // wrapping at 0 rows, and avoids malloc(0), which may return null and look like a failure.
    if (bytesPerRow == 0 || rows < 2) {
        return 1;
    }
    auto* temporary = static_cast<unsigned char*>(std::malloc(bytesPerRow));
    if (temporary == nullptr) {
        return 0;
    }
    const std::size_t rowBytes = bytesPerRow;
    // With 5 rows this exchanges 0 with 4 and 1 with 3, then stops as both indexes meet at 2.
    for (std::size_t top = 0, bottom = rows - 1u; top < bottom; ++top, --bottom) {
        unsigned char* a = image + top * rowBytes;
        unsigned char* b = image + bottom * rowBytes;
        std::memcpy(temporary, a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, temporary, rowBytes);
    }
    std::free(temporary);
    return 1;
}

int SwapRedBlue(unsigned char* image, std::uint32_t width, std::uint32_t height) {
    if (image == nullptr) {
        return 0;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    // Pixels are taken as tightly packed, with no padding at row ends. The bytes 10, 20, 30 become
    // 30, 20, 10, and a second call restores them.
    for (unsigned char* p = image; p != image + pixels * 3; p += 3) {
        const unsigned char first = p[0];
        p[0] = p[2];
        p[2] = first;
    }
    return 1;
}

}  // namespace snapshot
