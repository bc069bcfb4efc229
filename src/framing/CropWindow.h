#pragma once

// The part of the camera picture that the output shows: its centre and its
// height in camera pixels, rows counted from the top. Its width is the
// height times the output's aspect (width / height).
struct CropWindow {
    float centreX = 0;
    float centreY = 0;
    float height = 0;
};
