#pragma once

// One face the detector found, in camera pixels with rows counted from the
// top of the picture (whatever the frame's own row order).
struct FaceBox {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};
