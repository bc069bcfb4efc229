/*
 * Builds a two-colour picture and encodes it for the converter tests. Encode first turns the blue,
 * green, red rows into I420 planes; NV12 and YUY2 are rearranged from those planes, while JPEG is
 * compressed straight from the original rows. A subtype without an encoder ends in an exception.
 */
#include "platform/media/TestPictures.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

#include "platform/media/MediaGuids.h"

namespace test {

std::vector<std::uint8_t> RedOverBlueTopDown(int width, int height) {
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bgr[(static_cast<std::size_t>(y) * width + x) * 3];
            // The halving rounds down, so with an odd height the middle row is blue: of 5 rows, 0
            // and 1 are red and 2 to 4 blue.
            const bool top = y < height / 2;
            p[0] = top ? 0 : 255;  // blue
            p[1] = 0;
            p[2] = top ? 255 : 0;  // red
        }
    return bgr;
}

std::vector<std::uint8_t> Encode(const platform::GUID& subtype, const std::vector<std::uint8_t>& bgr, int w, int h) {
    // Chroma has half the width and height, rounded up so that an odd last column or row keeps its
    // colour. A 5 x 3 picture has 3 x 2 chroma planes and 15 + 2 * 6 = 27 bytes in all.
    const int hw = (w + 1) / 2, hh = (h + 1) / 2;
    std::vector<std::uint8_t> i420(static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>(hw) * hh);
    std::uint8_t* y = i420.data();
    std::uint8_t* u = y + static_cast<std::size_t>(w) * h;
    std::uint8_t* v = u + static_cast<std::size_t>(hw) * hh;
    // RGB24 in libyuv means blue, green, red in memory, which is the layout of the input.
    libyuv::RGB24ToI420(bgr.data(), w * 3, y, w, u, hw, v, hw, w, h);
    if (subtype == platform::MEDIASUBTYPE_I420) return i420;
    if (subtype == platform::MEDIASUBTYPE_NV12) {
        std::vector<std::uint8_t> nv12(static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>(hw) * hh);
        libyuv::I420ToNV12(y, w, u, hw, v, hw, nv12.data(), w, nv12.data() + static_cast<std::size_t>(w) * h, hw * 2,
                           w, h);
        return nv12;
    }
    if (subtype == platform::MEDIASUBTYPE_YUY2) {
        // Two pixels share four bytes, so a row of 5 pixels takes 3 * 4 = 12 bytes.
        std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(hw) * 4 * h);
        libyuv::I420ToYUY2(y, w, u, hw, v, hw, yuy2.data(), hw * 4, w, h);
        return yuy2;
    }
    if (subtype == platform::MEDIASUBTYPE_MJPG) {
        jpeg_compress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        // Starting from a null pointer makes libjpeg allocate the output itself. It may move the
        // buffer while it grows, so the pointer is read only after the finish call, and the memory
        // is released with free.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = static_cast<JDIMENSION>(w);
        info.image_height = static_cast<JDIMENSION>(h);
        info.input_components = 3;
        // Must be set before jpeg_set_defaults, which picks the JPEG colour space from it.
        info.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        // Each write call advances next_scanline, which is what ends the loop.
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<std::uint8_t*>(&bgr[static_cast<std::size_t>(info.next_scanline) * w * 3]);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        std::vector<std::uint8_t> jpeg(out, out + size);
        jpeg_destroy_compress(&info);
        std::free(out);
        return jpeg;
    }
    throw std::invalid_argument("no encoder for this subtype");
}

}  // namespace test
