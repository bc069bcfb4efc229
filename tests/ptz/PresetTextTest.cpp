// The registry text of a preset: what it writes reads back whole, and a text
// that is not wholly a preset reads as none.
#include <gtest/gtest.h>

#include "ptz/PresetMove.h"
#include "ptz/PtzPreset.h"

namespace {

TEST(PresetText, WhatIsWrittenReadsBack) {
    const PtzPreset presets[] = {
        {},
        {ZOOM_DIGITAL, 2.5f, -120, 35, 0.0f, 0.0f, {}, {}},
        {ZOOM_MOUNT, 1.0f, 0, 0, -12.5f, 30.25f, {}, {}},
        {ZOOM_IEEE1394, 0.1f, 7, -7, 0.0f, 0.0f, {}, {}},
        {ZOOM_IEEE1394, 1.0f, 0, 0, 0.0f, 0.0f, {}, 2750u},
        {ZOOM_CAMERA, 1.0f, 0, 0, 0.0f, 0.0f, {-36000, 18000, 500}, {}},
        {ZOOM_CAMERA, 1.0f, 3, 0, 0.0f, 0.0f, {std::nullopt, std::nullopt, 120}, {}},  // a camera that only zooms
    };
    for (const PtzPreset& preset : presets) {
        const std::string text = EncodePreset(preset);
        const auto read = DecodePreset(text);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(*read, preset) << text;
    }
}

TEST(PresetText, ATextThatIsNotWhollyAPresetReadsAsNone) {
    const char* const texts[] = {
        "",
        "m=2;z=1.5;x=1;y=2;mx=0;my=0;extra=1",
        "m=2;z=1.5;x=1;y=2;mx=0",
        "m=7;z=1.5;x=1;y=2;mx=0;my=0",
        "m=2;z=nan;x=1;y=2;mx=0;my=0",
        "m=2;z=;x=1;y=2;mx=0;my=0",
        "m=2;z=1.5x;x=1;y=2;mx=0;my=0",
        "z=1.5;m=2;x=1;y=2;mx=0;my=0",
        "m=2;z=1.5;x=99999999999;y=2;mx=0;my=0",
        "m=3;z=1;x=0;y=0;mx=0;my=0;cz=5;cp=1",  // the camera's axes out of order
        "m=3;z=1;x=0;y=0;mx=0;my=0;cp=",
        "m=3;z=1;x=0;y=0;mx=0;my=0;cp=1.5",
        "m=0;z=1;x=0;y=0;mx=0;my=0;fz=-5",
    };
    for (const char* text : texts) EXPECT_FALSE(DecodePreset(text).has_value()) << text;
}

TEST(PresetText, ATextOfBeforeTheCameraAxesStillReads) {
    const auto read = DecodePreset("m=2;z=1.5000;x=12;y=-4;mx=0.00;my=0.00");
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->camera.Empty());
    EXPECT_EQ(read->panX, 12);
}

TEST(PresetMoveEase, StartsAndEndsSlowlyAndIsSymmetric) {
    EXPECT_EQ(PresetMove::Ease(-1.0), 0.0);
    EXPECT_EQ(PresetMove::Ease(0.0), 0.0);
    EXPECT_EQ(PresetMove::Ease(1.0), 1.0);
    EXPECT_EQ(PresetMove::Ease(2.0), 1.0);
    EXPECT_DOUBLE_EQ(PresetMove::Ease(0.5), 0.5);
    EXPECT_LT(PresetMove::Ease(0.1), 0.1);
    for (double t : {0.1, 0.25, 0.4}) EXPECT_NEAR(PresetMove::Ease(t) + PresetMove::Ease(1.0 - t), 1.0, 1e-12) << t;
}

TEST(PresetMoveSample, CountsAcrossTheWrapOfTheTickAndEndsOnTheTarget) {
    PresetMove move;
    DigitalPosition at;
    EXPECT_FALSE(move.Sample(0, at)) << "no move yet";
    move.Begin({1.0f, 0, 0}, {2.0f, 100, -100}, 0xFFFFFF00u, 1000);
    ASSERT_TRUE(move.Sample(0xFFFFFF00u + 500, at));  // past zero
    EXPECT_FLOAT_EQ(at.zoom, 1.5f);
    EXPECT_EQ(at.panX, 50);
    EXPECT_EQ(at.panY, -50);
    ASSERT_TRUE(move.Sample(0xFFFFFF00u + 1000, at));
    EXPECT_FLOAT_EQ(at.zoom, 2.0f);
    EXPECT_FALSE(move.Active());
}

}  // namespace
