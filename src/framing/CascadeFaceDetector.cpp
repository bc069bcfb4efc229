#include "framing/CascadeFaceDetector.h"

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

struct CascadeFaceDetector::Cascade {
    cv::CascadeClassifier classifier;
};

std::unique_ptr<CascadeFaceDetector> CascadeFaceDetector::Create(const std::string& cascadePath, std::string& error) {
    auto cascade = std::make_unique<Cascade>();
    try {
        if (!cascade->classifier.load(cascadePath)) {
            error = "cannot load the face cascade " + cascadePath;
            return nullptr;
        }
    } catch (const cv::Exception& e) {
        error = "cannot load the face cascade " + cascadePath + ": " + e.what();
        return nullptr;
    }
    // OpenCV would spread the search over worker threads of its own, beyond
    // the detector thread's share of the processor.
    cv::setNumThreads(0);
    return std::unique_ptr<CascadeFaceDetector>(new CascadeFaceDetector(std::move(cascade)));
}

CascadeFaceDetector::CascadeFaceDetector(std::unique_ptr<Cascade> cascade) : m_cascade(std::move(cascade)) {}

CascadeFaceDetector::~CascadeFaceDetector() = default;

std::vector<FaceBox> CascadeFaceDetector::Detect(const GreyPicture& picture) {
    std::vector<FaceBox> faces;
    if (picture.width < kCascadeMinFacePixels || picture.height < kCascadeMinFacePixels) return faces;
    // OpenCV only reads the picture; the header just lends it our buffer.
    const cv::Mat grey(picture.height, picture.width, CV_8UC1, const_cast<std::uint8_t*>(picture.pixels.data()),
                       static_cast<std::size_t>(picture.width));
    std::vector<cv::Rect> found;
    try {
        m_cascade->classifier.detectMultiScale(grey, found, kCascadeScaleStep, kCascadeMinNeighbours, 0,
                                               cv::Size(kCascadeMinFacePixels, kCascadeMinFacePixels));
    } catch (const cv::Exception&) {
        return faces;
    }
    faces.reserve(found.size());
    for (const cv::Rect& r : found)
        faces.push_back({static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                         static_cast<float>(r.height)});
    return faces;
}
