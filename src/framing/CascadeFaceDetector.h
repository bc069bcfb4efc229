#pragma once
// The face detector: OpenCV's cascade classifier with a frontal-face cascade
// of Debian's opencv-data. It runs on the calling thread only (OpenCV's own
// worker threads are turned off), so the detector thread's processor time is
// all of its cost.
//
// Thread rule: one thread at a time. Error model: Create gives none and a reason when the cascade cannot be loaded.
#include <memory>
#include <string>

#include "framing/IFaceDetector.h"

// Where Debian's opencv-data puts the cascade we use.
inline constexpr const char* kFrontalFaceCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
// Search parameters: each scale step 1.2 times the last, a find confirmed by
// 3 neighbours, faces no smaller than this many pixels of the grey copy
// (64 camera pixels at 640 x 480: a person at a desk is well above it).
inline constexpr double kCascadeScaleStep = 1.2;
inline constexpr int kCascadeMinNeighbours = 3;
inline constexpr int kCascadeMinFacePixels = 32;

class CascadeFaceDetector : public IFaceDetector {
public:
    static std::unique_ptr<CascadeFaceDetector> Create(const std::string& cascadePath, std::string& error);
    ~CascadeFaceDetector() override;

    std::vector<FaceBox> Detect(const GreyPicture& picture) override;

private:
    struct Cascade;
    explicit CascadeFaceDetector(std::unique_ptr<Cascade> cascade);
    std::unique_ptr<Cascade> m_cascade;
};
