#include "platform/capture/PictureFile.h"

#include <png.h>

#include <cstring>

namespace platform::capture {

bool LoadPictureFile(const std::string& path, Picture* picture, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (error) *error = "cannot read the picture " + path + ": " + image.message;
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxPictureDimension ||
        image.height > kMaxPictureDimension) {
        png_image_free(&image);
        if (error) *error = "the picture " + path + " is empty or larger than the limit";
        return false;
    }
    image.format = PNG_FORMAT_BGR;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        if (error) *error = "cannot decode the picture " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    picture->bgr = std::move(pixels);
    picture->width = static_cast<int>(image.width);
    picture->height = static_cast<int>(image.height);
    return true;
}

}  // namespace platform::capture
