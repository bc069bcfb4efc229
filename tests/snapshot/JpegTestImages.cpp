/*
 * Builds repeatable test pictures and reads JPEG streams back through libjpeg. The generators give
 * tightly packed top-down RGB, and AsGrabbedFrame turns that into bottom-up BGR. A decoding error
 * leaves the library by longjmp and lands in Decode, which frees the decompressor and reports
 * failure in the result.
 */
#include "snapshot/JpegTestImages.h"

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include <jpeglib.h>

namespace test {
namespace {

// The library's struct must stay the first member: OnDecodeError gets a pointer to it and casts
// that to the whole DecodeError.
struct DecodeError {
    jpeg_error_mgr standard;
    std::jmp_buf recovery;
};

// libjpeg requires that error_exit does not return; its default handler would end the test
// process.
[[noreturn]] void OnDecodeError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<DecodeError*>(info->err)->recovery, 1);
}

void Silence(j_common_ptr) {}

struct DecodeJob {
    jpeg_decompress_struct info;
    DecodeError error;
    DecodedJpeg result;
};

// The state lives in the caller's job and not in locals, because locals changed after setjmp have
// no reliable value after a longjmp.
void Decode(DecodeJob* const job, const std::vector<std::uint8_t>& bytes) {
    job->info.err = jpeg_std_error(&job->error.standard);
    job->error.standard.error_exit = OnDecodeError;
    job->error.standard.output_message = Silence;
    // Must come before the first library call that can fail, since the handler jumps here.
    if (setjmp(job->error.recovery) != 0) {
        jpeg_destroy_decompress(&job->info);
        job->result.ok = false;
        return;
    }
    jpeg_create_decompress(&job->info);
    jpeg_mem_src(&job->info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&job->info, TRUE);
    jpeg_start_decompress(&job->info);
    job->result.width = job->info.output_width;
    job->result.height = job->info.output_height;
    job->result.components = job->info.output_components;
    const std::size_t rowBytes = std::size_t(job->result.width) * job->result.components;
    job->result.pixels.resize(rowBytes * job->result.height);
    // jpeg_read_scanlines advances output_scanline itself, so the row address is worked out anew
    // on each pass.
    while (job->info.output_scanline < job->info.output_height) {
        JSAMPROW row = job->result.pixels.data() + job->info.output_scanline * rowBytes;
        jpeg_read_scanlines(&job->info, &row, 1);
    }
    jpeg_finish_decompress(&job->info);
    jpeg_destroy_decompress(&job->info);
    job->result.ok = true;
}

}  // namespace

std::vector<std::uint8_t> SmoothRgb(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
            // A one-pixel side would divide by zero without the max. At width 5, x = 2 gives 40 +
            // 160 * 2 / 4 = 120.
            p[0] = static_cast<std::uint8_t>(40 + 160 * x / std::max(1u, width - 1));
            p[1] = static_cast<std::uint8_t>(30 + 180 * y / std::max(1u, height - 1));
            p[2] = static_cast<std::uint8_t>(200 - 120 * (x + y) / std::max(1u, width + height - 2));
        }
    }
    return rgb;
}

std::vector<std::uint8_t> NoisyRgb(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    std::minstd_rand random(seed);
    for (auto& b : rgb) {
        b = static_cast<std::uint8_t>(random() >> 8);
    }
    return rgb;
}

std::vector<std::uint8_t> AsGrabbedFrame(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                         std::uint32_t height) {
    std::vector<std::uint8_t> frame(rgb.size());
    const std::size_t rowBytes = std::size_t(width) * 3;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* from = &rgb[y * rowBytes];
        // Rows are mirrored: at height 3, row 0 goes to row 2.
        std::uint8_t* to = &frame[(height - 1 - y) * rowBytes];
        for (std::uint32_t x = 0; x < width; ++x) {
            to[x * 3] = from[x * 3 + 2];
            to[x * 3 + 1] = from[x * 3 + 1];
            to[x * 3 + 2] = from[x * 3];
        }
    }
    return frame;
}

DecodedJpeg DecodeJpeg(const std::vector<std::uint8_t>& bytes) {
    DecodeJob job{};
    Decode(&job, bytes);
    return job.result;
}

// A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test
