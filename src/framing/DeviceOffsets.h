#pragma once

// Where the framing wants the camera to look, measured on the last frame:
// the target crop's centre from the picture's centre, as shares of the
// picture's height (right and down positive), and its height as a share of
// the largest crop. Only meaningful while a face is followed.
struct DeviceOffsets {
    bool following = false;
    float dx = 0;
    float dy = 0;
    float size = 1;
};
