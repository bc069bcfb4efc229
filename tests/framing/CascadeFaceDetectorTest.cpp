// The real detector on the packaged photograph: the face is found at three
// places and sizes in a 640 x 480 frame, through the same grey copy that the
// frame path makes, and nothing is found in pictures without a face.
#include "framing/CascadeFaceDetector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framing/FacePictures.h"
#include "framing/GreyDownscale.h"
#include "platform/capture/CTestPattern.h"

namespace test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::unique_ptr<CascadeFaceDetector> MakeDetector() {
    std::string error;
    auto detector = CascadeFaceDetector::Create(kFrontalFaceCascade, error);
    EXPECT_TRUE(detector) << error;
    return detector;
}

std::vector<FaceBox> DetectInFrame(CascadeFaceDetector& detector, const BgrFrame& frame) {
    GreyPicture grey;
    DownscaleToGrey(frame.bytes.data(), frame.width, frame.height, platform::FramePixels::Bgr24BottomUp,
                    DetectorScaleFor(frame.height), grey);
    std::vector<FaceBox> faces = detector.Detect(grey);
    const auto scale = static_cast<float>(grey.scale);
    for (FaceBox& f : faces) f = {f.x * scale, f.y * scale, f.width * scale, f.height * scale};
    return faces;
}

struct Placement {
    const char* name;
    int x, y, size;
};

class AstronautPlaced : public testing::TestWithParam<Placement> {};

TEST_P(AstronautPlaced, TheFaceIsFoundWhereThePortraitPutsIt) {
    const Placement& p = GetParam();
    auto detector = MakeDetector();
    ASSERT_TRUE(detector);
    const BgrFrame frame = FrameWithPicture(kAstronautFile, kWidth, kHeight, p.x, p.y, p.size);
    ASSERT_FALSE(frame.bytes.empty());
    const std::vector<FaceBox> faces = DetectInFrame(*detector, frame);
    ASSERT_EQ(faces.size(), 1u) << "one face, no false finds around it";
    const FaceBox expected = AstronautFaceAt(p.x, p.y, p.size);
    const FaceBox& found = faces[0];
    const float tolerance = expected.height * 0.25f;
    EXPECT_NEAR(found.x + found.width / 2, expected.x + expected.width / 2, tolerance);
    EXPECT_NEAR(found.y + found.height / 2, expected.y + expected.height / 2, tolerance);
    EXPECT_NEAR(found.height, expected.height, expected.height * 0.3f);
}

INSTANTIATE_TEST_SUITE_P(Detector, AstronautPlaced,
                         testing::Values(Placement{"LargeAtTheTopLeft", 0, 0, 480},
                                         Placement{"MiddleSizeRightOfCentre", 200, 40, 420},
                                         Placement{"SmallerLowerLeft", 40, 100, 380}),
                         [](const testing::TestParamInfo<Placement>& info) { return info.param.name; });

TEST(CascadeFaceDetector, FindsNothingInPicturesWithoutAFace) {
    auto detector = MakeDetector();
    ASSERT_TRUE(detector);
    const BgrFrame coffee = FrameWithPicture(kCoffeeFile, kWidth, kHeight, 0, 0, 480);
    ASSERT_FALSE(coffee.bytes.empty());
    EXPECT_TRUE(DetectInFrame(*detector, coffee).empty()) << "a cup of coffee";

    BgrFrame pattern{std::vector<std::uint8_t>(kWidth * kHeight * 3), kWidth, kHeight};
    platform::capture::CTestPattern().Render(pattern.bytes.data(), kWidth, kHeight, 17);
    EXPECT_TRUE(DetectInFrame(*detector, pattern).empty()) << "the simulated cameras' test pattern";

    const BgrFrame grey = FrameWithPicture(kCoffeeFile, kWidth, kHeight, kWidth, kHeight, 1);  // nothing drawn
    EXPECT_TRUE(DetectInFrame(*detector, grey).empty()) << "a plain grey frame";
}

TEST(CascadeFaceDetector, AMissingCascadeIsAnErrorThatNamesTheFile) {
    std::string error;
    EXPECT_FALSE(CascadeFaceDetector::Create("/nonexistent/cascade.xml", error));
    EXPECT_NE(error.find("/nonexistent/cascade.xml"), std::string::npos) << error;
}

TEST(CascadeFaceDetector, APictureSmallerThanTheSmallestFaceFindsNothing) {
    auto detector = MakeDetector();
    ASSERT_TRUE(detector);
    GreyPicture tiny{std::vector<std::uint8_t>(16 * 16, 128), 16, 16, 1};
    EXPECT_TRUE(detector->Detect(tiny).empty());
}

}  // namespace
}  // namespace test
