// A simulated webcam that moves itself: the controls of each form, what
// writing them does, speeds on a test clock, and the view that results.
#include "platform/capture/SimulatedCameraMotion.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <atomic>
#include <cerrno>

using namespace platform::capture;

namespace {

SimulatedMotionOptions Options(MotionForm form) {
    SimulatedMotionOptions options;
    options.form = form;
    options.pan = SimulatedMotionAxis{-36000, 36000, 3600, 0};
    options.zoom = SimulatedMotionAxis{100, 500, 10, 100};
    options.magnification = 3.0;
    return options;
}

TEST(SimulatedCameraMotion, EachFormOffersItsOwnControlsAndMovesTheCamera) {
    struct Case {
        MotionForm form;
        std::uint32_t panId, zoomId;
        std::int32_t panMin, panMax;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {MotionForm::Absolute, V4L2_CID_PAN_ABSOLUTE, V4L2_CID_ZOOM_ABSOLUTE, -36000, 36000, 0},
        {MotionForm::Relative, V4L2_CID_PAN_RELATIVE, V4L2_CID_ZOOM_RELATIVE, -72000, 72000, V4L2_CTRL_FLAG_WRITE_ONLY},
        {MotionForm::Speed, V4L2_CID_PAN_SPEED, V4L2_CID_ZOOM_CONTINUOUS, -SimulatedCameraMotion::kMaxSpeed,
         SimulatedCameraMotion::kMaxSpeed, 0},
    };
    for (const Case& c : cases) {
        std::atomic<std::uint64_t> now{1000};
        SimulatedCameraMotion motion(Options(c.form), [&] { return now.load(); });
        const auto controls = motion.Controls();
        ASSERT_EQ(controls.size(), 2u) << "no tilt was declared";
        // Listed by id, as the kernel enumerates them.
        const bool panFirst = c.panId < c.zoomId;
        const auto& pan = controls[panFirst ? 0 : 1];
        EXPECT_EQ(pan.id, c.panId);
        EXPECT_EQ(pan.minimum, c.panMin);
        EXPECT_EQ(pan.maximum, c.panMax);
        EXPECT_EQ(pan.flags, c.flags);
        EXPECT_EQ(controls[panFirst ? 1 : 0].id, c.zoomId);

        EXPECT_EQ(motion.SetControl(V4L2_CID_TILT_ABSOLUTE, 0), EINVAL) << "an axis it lacks";
        EXPECT_EQ(motion.SetControl(c.panId, c.panMax + 1), ERANGE);
        EXPECT_EQ(motion.Position(MotionAxis::Pan), 0) << "a refused value moves nothing";
        ASSERT_EQ(motion.SetControl(c.panId, c.form == MotionForm::Speed ? 2 : 7200), 0);
        if (c.form == MotionForm::Speed) {
            // Two steps of 3600 every 100 ms: 7200 after 100 ms, held at the end.
            now += 100;
            EXPECT_EQ(motion.Position(MotionAxis::Pan), 7200);
            now += 10000;
            EXPECT_EQ(motion.Position(MotionAxis::Pan), 36000);
            ASSERT_EQ(motion.SetControl(c.panId, 0), 0);
            now += 1000;
            EXPECT_EQ(motion.Position(MotionAxis::Pan), 36000);
        } else {
            EXPECT_EQ(motion.Position(MotionAxis::Pan), 7200);
            if (c.form == MotionForm::Relative) {
                EXPECT_EQ(motion.SetControl(c.panId, 72000), 0);
                EXPECT_EQ(motion.Position(MotionAxis::Pan), 36000) << "a relative move stops at the end";
            }
        }
        if (c.form != MotionForm::Absolute) {
            EXPECT_EQ(motion.SetControl(V4L2_CID_PAN_ABSOLUTE, 0), EINVAL) << "only the declared form is offered";
        }
    }
}

TEST(SimulatedCameraMotion, TheViewFollowsZoomPanAndTilt) {
    SimulatedMotionOptions options = Options(MotionForm::Absolute);
    options.tilt = SimulatedMotionAxis{-18000, 18000, 3600, 0};
    SimulatedCameraMotion motion(options);
    SimulatedCameraMotion::View view = motion.CurrentView();
    EXPECT_DOUBLE_EQ(view.magnification, 1.0);
    EXPECT_DOUBLE_EQ(view.panShare, 0.0);
    ASSERT_EQ(motion.SetControl(V4L2_CID_ZOOM_ABSOLUTE, 300), 0);
    ASSERT_EQ(motion.SetControl(V4L2_CID_PAN_ABSOLUTE, 18000), 0);
    ASSERT_EQ(motion.SetControl(V4L2_CID_TILT_ABSOLUTE, -18000), 0);
    view = motion.CurrentView();
    EXPECT_DOUBLE_EQ(view.magnification, 2.0) << "half way to a magnification of 3";
    EXPECT_DOUBLE_EQ(view.panShare, 0.25);
    EXPECT_DOUBLE_EQ(view.tiltShare, -0.5);
}

}  // namespace
