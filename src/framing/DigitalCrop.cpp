#include "framing/DigitalCrop.h"

#include <cmath>

namespace {

// The scaler crops the camera picture first (and pans in camera pixels) only
// when the enlarged picture overflows the output both ways; otherwise it
// scales the whole picture and pans in scaled pixels.
bool CropsFirst(float zoom, const FrameSizes& s) {
    return static_cast<int>(static_cast<float>(s.cameraWidth) * zoom) > s.outputWidth &&
           static_cast<int>(static_cast<float>(s.cameraHeight) * zoom) > s.outputHeight;
}

}  // namespace

DigitalView CropToView(const CropWindow& crop, const FrameSizes& sizes) {
    DigitalView view;
    if (crop.height <= 0 || sizes.outputHeight <= 0) return view;
    view.zoom = static_cast<float>(sizes.outputHeight) / crop.height;
    const float unit = CropsFirst(view.zoom, sizes) ? 1.0f : view.zoom;
    view.panX = static_cast<std::int32_t>(std::lround((crop.centreX - sizes.cameraWidth / 2.0f) * unit));
    // The crop counts rows from the top; the pan offset is positive upward.
    view.panY = static_cast<std::int32_t>(std::lround((sizes.cameraHeight / 2.0f - crop.centreY) * unit));
    return view;
}

CropWindow ViewToCrop(const DigitalView& view, const FrameSizes& sizes) {
    CropWindow crop;
    if (view.zoom <= 0) return crop;
    const float unit = CropsFirst(view.zoom, sizes) ? 1.0f : view.zoom;
    crop.height = static_cast<float>(sizes.outputHeight) / view.zoom;
    crop.centreX = sizes.cameraWidth / 2.0f + static_cast<float>(view.panX) / unit;
    crop.centreY = sizes.cameraHeight / 2.0f - static_cast<float>(view.panY) / unit;
    return crop;
}
