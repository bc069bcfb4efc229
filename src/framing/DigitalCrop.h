#pragma once
// Converts between a crop of the camera picture and the digital window that
// shows it through the scaler: the zoom factor makes the output's height
// span the crop's height, and the pan offsets move the window's centre onto
// the crop's, in the scaler's own units.
#include "framing/CropWindow.h"
#include "framing/DigitalView.h"

struct FrameSizes {
    int cameraWidth = 0;
    int cameraHeight = 0;
    int outputWidth = 0;
    int outputHeight = 0;
};

DigitalView CropToView(const CropWindow& crop, const FrameSizes& sizes);
CropWindow ViewToCrop(const DigitalView& view, const FrameSizes& sizes);
