// The framing controller over a table of face tracks, as the detector would
// report them every third frame at 30 frames a second: it follows within a
// bounded number of frames, stands still inside the dead band, never moves
// faster than its limits and never crops outside the frame.
#include "framing/FramingController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr float kAspect = 4.0f / 3.0f;
constexpr float kMinHeight = kFrameHeight / 3.0f;
constexpr std::uint32_t kFrameMs = 33;
constexpr int kDetectEvery = 3;
constexpr std::uint32_t kStartMs = 0xFFFFF000u;  // the tick wraps during every track
constexpr float kEpsilon = 1e-3f;

const CropWindow kUserFraming{320, 240, 480};

FaceBox Face(float centreX, float centreY, float size) { return {centreX - size / 2, centreY - size / 2, size, size}; }

// What a checkpoint asks of the crop at its frame.
enum class Expect {
    FramesFaces,   // every counted face inside, the group centred across, the crop sized for it
    StillSince,    // unchanged since the checkpoint's reference frame
    AtUser,        // back at the user's framing
};

struct Checkpoint {
    int frame;
    Expect expect;
    int since = 0;  // StillSince only
};

struct Track {
    std::string name;
    int frames;
    // The faces of a detection at this frame (empty: no face in view).
    std::function<std::vector<FaceBox>(int frame)> faces;
    std::vector<Checkpoint> checks;
};

std::vector<Track> Tracks() {
    return {
        {"Still", 300, [](int) { return std::vector{Face(200, 180, 80)}; },
         {{90, Expect::FramesFaces}, {300, Expect::StillSince, 150}}},
        {"SlowDrift", 360,
         [](int f) { return std::vector{Face(200 + f * 0.6f, 200, 80)}; },  // 18 px a second to the right
         {{120, Expect::FramesFaces}, {240, Expect::FramesFaces}, {360, Expect::FramesFaces}}},
        {"Jump", 300,
         [](int f) { return std::vector{f < 120 ? Face(200, 200, 80) : Face(440, 260, 80)}; },
         {{100, Expect::FramesFaces}, {210, Expect::FramesFaces}}},
        {"PixelNoise", 330,
         [](int f) {
             const float wobble = static_cast<float>((f / kDetectEvery * 5) % 7 - 3);  // -3..3 px, size too
             return std::vector{Face(320 + wobble, 200 - wobble, 80 + wobble)};
         },
         {{90, Expect::FramesFaces}, {330, Expect::StillSince, 150}}},
        {"LostAndBack", 900,
         [](int f) {
             if (f >= 150 && f < 600) return std::vector<FaceBox>{};
             return std::vector{Face(220, 200, 70)};
         },
         // Lost at 150: the crop stays put for the hold (3 s = 90 frames),
         // then eases back, and follows again once the face is back at 600.
         {{147, Expect::FramesFaces},
          {150 + 86, Expect::StillSince, 151},
          {595, Expect::AtUser},
          {800, Expect::FramesFaces}}},
        {"TwoFaces", 240,
         [](int) { return std::vector{Face(180, 220, 70), Face(420, 200, 80)}; },
         {{150, Expect::FramesFaces}}},
        {"SmallFalseFindBesideTheFace", 240,
         [](int) { return std::vector{Face(300, 200, 90), Face(600, 60, 20)}; },
         {{150, Expect::FramesFaces}}},
        {"FaceAtTheEdgeKeepsTheCropInside", 260,
         [](int) { return std::vector{Face(20, 20, 40)}; },
         {{260, Expect::StillSince, 200}}},
    };
}

bool Same(const CropWindow& a, const CropWindow& b) {
    return a.centreX == b.centreX && a.centreY == b.centreY && a.height == b.height;
}

// The faces that decide the framing: those not much smaller than the largest.
std::vector<FaceBox> Counted(const std::vector<FaceBox>& faces) {
    float largest = 0;
    for (const FaceBox& f : faces) largest = std::max(largest, f.height);
    std::vector<FaceBox> out;
    for (const FaceBox& f : faces)
        if (f.height >= largest * kGroupMinFaceShare) out.push_back(f);
    return out;
}

void ExpectFramesFaces(const CropWindow& crop, const std::vector<FaceBox>& faces, const std::string& where) {
    const std::vector<FaceBox> counted = Counted(faces);
    ASSERT_FALSE(counted.empty()) << where;
    const float width = crop.height * kAspect;
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f, largest = 0;
    for (const FaceBox& f : counted) {
        EXPECT_GE(f.x, crop.centreX - width / 2) << where;
        EXPECT_LE(f.x + f.width, crop.centreX + width / 2) << where;
        EXPECT_GE(f.y, crop.centreY - crop.height / 2) << where;
        EXPECT_LE(f.y + f.height, crop.centreY + crop.height / 2) << where;
        left = std::min(left, f.x), right = std::max(right, f.x + f.width);
        top = std::min(top, f.y), bottom = std::max(bottom, f.y + f.height);
        largest = std::max(largest, f.height);
    }
    // Centred across, with head room above: the group's middle a little above
    // the crop's, both within the start band plus a little for a drift.
    const float band = (kPositionStartBand + 0.02f) * crop.height;
    EXPECT_NEAR((left + right) / 2, crop.centreX, band) << where;
    const float faceLevel = ((top + bottom) / 2 - (crop.centreY - crop.height / 2)) / crop.height;
    EXPECT_NEAR(faceLevel, kFaceLevelFromTop, kPositionStartBand + 0.02f) << where;
    // Sized for the faces: a head-and-shoulders picture, not the whole room.
    EXPECT_GE(crop.height, largest * kCropHeightPerFace * (1 - kSizeStartBand - 0.02f)) << where;
    EXPECT_LE(crop.height, std::max(largest * kCropHeightPerFace, (bottom - top + 2 * largest)) * 1.5f) << where;
}

void PrintTo(const Track& track, std::ostream* os) { *os << track.name; }

class FramingTrack : public testing::TestWithParam<Track> {};

TEST_P(FramingTrack, FollowsHoldsStillAndStaysWithinItsLimits) {
    const Track& track = GetParam();
    FramingController controller;
    controller.SetGeometry({kFrameWidth, kFrameHeight, kAspect, kMinHeight});
    controller.SetUserFraming(kUserFraming);
    controller.Restart(kUserFraming, kStartMs);

    std::vector<CropWindow> path;
    path.push_back(controller.Current());
    for (int frame = 1; frame <= track.frames; ++frame) {
        const std::uint32_t now = kStartMs + static_cast<std::uint32_t>(frame) * kFrameMs;
        if (frame % kDetectEvery == 0) {
            const std::vector<FaceBox> faces = track.faces(frame);
            controller.OnFaces(faces, now);
        }
        const CropWindow crop = controller.Step(now);
        const CropWindow& last = path.back();
        const std::string where = track.name + " frame " + std::to_string(frame);

        // Never outside the frame, never beyond the zoom limits.
        ASSERT_GE(crop.height, kMinHeight - kEpsilon) << where;
        ASSERT_LE(crop.height, kFrameHeight + kEpsilon) << where;
        ASSERT_GE(crop.centreX - crop.height * kAspect / 2, -kEpsilon) << where;
        ASSERT_LE(crop.centreX + crop.height * kAspect / 2, kFrameWidth + kEpsilon) << where;
        ASSERT_GE(crop.centreY - crop.height / 2, -kEpsilon) << where;
        ASSERT_LE(crop.centreY + crop.height / 2, kFrameHeight + kEpsilon) << where;
        // Speed limits: the size by its rate; the centre by its speed, plus
        // what a growing crop pushed off an edge of the frame moves it.
        const float dt = kFrameMs / 1000.0f;
        const float resized = std::fabs(crop.height - last.height);
        ASSERT_LE(resized, kMaxSizeRate * last.height * dt + kEpsilon) << where;
        const float moved = std::hypot(crop.centreX - last.centreX, crop.centreY - last.centreY);
        ASSERT_LE(moved, kMaxPositionSpeed * kFrameHeight * dt + resized * kAspect / 2 + kEpsilon) << where;
        path.push_back(crop);
    }

    for (const Checkpoint& check : track.checks) {
        const std::string where = track.name + " checkpoint at frame " + std::to_string(check.frame);
        const CropWindow& crop = path[static_cast<std::size_t>(check.frame)];
        switch (check.expect) {
        case Expect::FramesFaces:
            ExpectFramesFaces(crop, track.faces(check.frame), where);
            break;
        case Expect::StillSince:
            for (int f = check.since; f <= check.frame; ++f)
                ASSERT_TRUE(Same(path[static_cast<std::size_t>(f)], path[static_cast<std::size_t>(check.since)]))
                    << where << ": moved at frame " << f;
            break;
        case Expect::AtUser:
            EXPECT_NEAR(crop.centreX, kUserFraming.centreX, kPositionStopBand * crop.height) << where;
            EXPECT_NEAR(crop.centreY, kUserFraming.centreY, kPositionStopBand * crop.height) << where;
            EXPECT_NEAR(crop.height, kUserFraming.height, kSizeStopBand * crop.height) << where;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tracks, FramingTrack, testing::ValuesIn(Tracks()),
                         [](const testing::TestParamInfo<Track>& info) { return info.param.name; });

TEST(FramingController, AStallInTheStreamMovesNoFurtherThanOneLongStep) {
    FramingController controller;
    controller.SetGeometry({kFrameWidth, kFrameHeight, kAspect, kMinHeight});
    controller.Restart(kUserFraming, 1000);
    const FaceBox face = Face(150, 150, 80);
    controller.OnFaces(std::span(&face, 1), 1000);
    const CropWindow crop = controller.Step(1000 + 10'000);
    const float limit = kMaxPositionSpeed * kFrameHeight * kMaxStepMs / 1000.0f;
    EXPECT_LE(std::hypot(crop.centreX - kUserFraming.centreX, crop.centreY - kUserFraming.centreY), limit + kEpsilon);
    EXPECT_GT(std::hypot(crop.centreX - kUserFraming.centreX, crop.centreY - kUserFraming.centreY), 0.0f);
}

TEST(FramingController, ANewGeometryPullsTheCropInsideTheSmallerFrame) {
    FramingController controller;
    controller.SetGeometry({kFrameWidth, kFrameHeight, kAspect, kMinHeight});
    controller.Restart({500, 300, 300}, 0);
    controller.SetGeometry({320, 240, 16.0f / 9.0f, 60});
    const CropWindow crop = controller.Current();
    EXPECT_FLOAT_EQ(crop.height, 180.0f) << "the widest 16:9 crop of a 320 x 240 frame";
    EXPECT_FLOAT_EQ(crop.centreX, 160.0f);
    EXPECT_FLOAT_EQ(crop.centreY, 150.0f);
}

}  // namespace
