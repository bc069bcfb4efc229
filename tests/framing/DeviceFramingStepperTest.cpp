// The device steps of the auto-framing: at most one pan, one tilt and one
// zoom step per call, in the direction of the wish, sized by the offset up
// to the keys' largest step, and nothing inside the dead band or without a
// face being followed.
#include "framing/DeviceFramingStepper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingMoves : public IFramingMoves {
public:
    void Pan(int step) override { calls.push_back("pan " + std::to_string(step)); }
    void Tilt(int step) override { calls.push_back("tilt " + std::to_string(step)); }
    void ZoomStep(int direction) override { calls.push_back(direction ? "zoom in" : "zoom out"); }
    std::vector<std::string> calls;
};

TEST(DeviceFramingStepper, TurnsTheWishIntoTheCommandLayersSteps) {
    const struct {
        const char* name;
        DeviceOffsets wish;
        std::vector<std::string> calls;
    } cases[] = {
        {"centred and sized", {true, 0.02f, -0.03f, 0.9f}, {}},
        {"not following", {false, 0.5f, 0.5f, 0.2f}, {}},
        {"face to the right", {true, 0.2f, 0, 0.9f}, {"pan 8"}},
        {"face far to the left", {true, -0.9f, 0, 0.9f}, {"pan -20"}},
        {"just past the band", {true, 0.081f, 0, 0.9f}, {"pan 3"}},
        {"face low: tilt down", {true, 0, 0.25f, 0.9f}, {"tilt -10"}},
        {"face high: tilt up", {true, 0, -0.1f, 0.9f}, {"tilt 4"}},
        {"face small: zoom in", {true, 0, 0, 0.5f}, {"zoom in"}},
        {"face fills the picture: zoom out", {true, 0, 0, 1.0f}, {"zoom out"}},
        {"all at once", {true, -0.3f, -0.3f, 0.4f}, {"pan -12", "tilt 12", "zoom in"}},
    };
    for (const auto& c : cases) {
        RecordingMoves moves;
        DeviceFramingStepper stepper(moves);
        stepper.Step(c.wish);
        EXPECT_EQ(moves.calls, c.calls) << c.name;
    }
}

}  // namespace
