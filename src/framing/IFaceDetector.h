#pragma once
// Finds faces in a grey picture. The real one is CascadeFaceDetector (OpenCV);
// tests give a fake that reports what they script.
//
// Thread rule: Detect is called on one thread at a time (the detector thread).
#include <vector>

#include "framing/FaceBox.h"
#include "framing/GreyPicture.h"

class IFaceDetector {
public:
    virtual ~IFaceDetector() = default;
    // The faces found, in the picture's own pixels; none is an empty list.
    virtual std::vector<FaceBox> Detect(const GreyPicture& picture) = 0;
};
