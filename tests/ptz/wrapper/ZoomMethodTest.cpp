// The zoom method: the choice after a device open or a mount notification,
// and what SetZoomMethod accepts and stores.
#include <algorithm>

#include "platform/kernel/DebugTrace.h"
#include "ptz/wrapper/PtzFixture.h"

namespace test {
namespace {

// Gives the words for the test names. Those may not contain a minus sign, so -7 becomes "Minus7",
// and an unknown 3 becomes "Code3".
std::string MethodName(int method) {
    switch (method) {
    case ZOOM_UNSET: return "Unset";
    case ZOOM_IEEE1394: return "FireWire";
    case ZOOM_MOUNT: return "Mount";
    case ZOOM_DIGITAL: return "Digital";
    default: return method < 0 ? "Minus" + std::to_string(-method) : "Code" + std::to_string(method);
    }
}

std::string Digits(const char* version) {
    std::string out;
    for (const char* p = version; *p; ++p)
        if (*p != '.') out += *p;
    return out;
}

struct ChoiceCase {
    ZoomMethod stored;
    bool fireWire;
    const char* mountVersion;  // "" for no ready mount
    ZoomMethod method;
    platform::WPARAM choiceNeeded;
    bool digital;  // the next zoom changes the digital factor
};

// With nothing stored, a single available device is taken, none means digital, and two leave the
// method unset and ask the user. A stored method is kept even when its device is missing; the
// layer then asks as well, and zooming works digitally meanwhile. Version 2.0 has no camcorder
// port and counts as no mount.
const ChoiceCase kChoices[] = {
    {ZOOM_UNSET, false, "", ZOOM_DIGITAL, 0, true},
    {ZOOM_UNSET, true, "", ZOOM_IEEE1394, 0, false},
    {ZOOM_UNSET, false, "1.8", ZOOM_MOUNT, 0, false},
    {ZOOM_UNSET, true, "1.8", ZOOM_UNSET, 1, true},  // both: the user must choose
    {ZOOM_UNSET, false, "2.0", ZOOM_DIGITAL, 0, true},
    {ZOOM_IEEE1394, false, "", ZOOM_IEEE1394, 1, true},
    {ZOOM_IEEE1394, true, "1.7", ZOOM_IEEE1394, 0, false},
    {ZOOM_MOUNT, false, "", ZOOM_MOUNT, 1, true},
    {ZOOM_MOUNT, true, "1.9", ZOOM_MOUNT, 0, false},
    {ZOOM_DIGITAL, true, "1.9", ZOOM_DIGITAL, 0, true},
};

class ZoomMethodChoice : public PtzFixture, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ZoomMethodChoice, FollowsTheStoredMethodAndTheDevices) {
    const ChoiceCase& c = GetParam();
    if (c.fireWire) AddCamcorder();
    StartWith({1, 1, c.stored});
    // The mount comes first, so the opening of the device makes the final choice with both sources
    // known.
    if (*c.mountVersion) MountReady(c.mountVersion);
    ptz->SetZoomDevice(c.fireWire ? kDvRecord : kWebcamRecord);
    EXPECT_EQ(ptz->GetZoomMethod(), c.method);
    DrainPosts();
    // Must stop the test, since back() on an empty vector is undefined. The last post is the one
    // compared, because the mount's notification may have posted an earlier one.
    ASSERT_FALSE(choices.empty());
    EXPECT_EQ(choices.back().message, platform::WM_PTZ_CHANGED);
    EXPECT_EQ(choices.back().wParam, c.choiceNeeded);
    EXPECT_EQ(ptz->HasDeviceZoom(), !c.digital);
    ptz->ZoomStart(1);
    ptz->ZoomStop();
    // The factor starts at 1.0, so a single step in is enough to show whether the zoom was
    // digital.
    EXPECT_EQ(Zoom() > 1.0f, c.digital);
    ZoomSettings stored{};
    LoadZoomSettings(stored);
    EXPECT_EQ(stored.zoom_method, c.stored) << "the choice itself stores nothing";
}

INSTANTIATE_TEST_SUITE_P(Rules, ZoomMethodChoice, ::testing::ValuesIn(kChoices), [](const auto& info) {
    const ChoiceCase& c = info.param;
    // The version is part of the name because two rows differ in nothing else:
    // "StoredUnsetWithMount18" and "StoredUnsetWithMount20".
    return "Stored" + MethodName(c.stored) + (c.fireWire ? "WithFireWire" : "") +
           (*c.mountVersion ? "WithMount" + Digits(c.mountVersion) : "");
});

struct SetCase {
    // An int, so that rows can hold numbers that are no zoom method, such as 3 and -7.
    int method;
    bool fireWire;
    bool mount;
    bool accepted;
};

const SetCase kSets[] = {
    {ZOOM_IEEE1394, false, false, false}, {ZOOM_IEEE1394, true, false, true}, {ZOOM_MOUNT, false, false, false},
    {ZOOM_MOUNT, false, true, true},      {ZOOM_DIGITAL, false, false, true}, {ZOOM_DIGITAL, true, true, true},
    {ZOOM_UNSET, true, true, false},      {3, true, true, false},             {-7, false, false, false},
};

class SetZoomMethod : public PtzFixture, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetZoomMethod, AcceptsOnlyAnAvailableMethodAndAlwaysStoresTheSteps) {
    const SetCase& c = GetParam();
    if (c.fireWire) AddCamcorder();
    // A stored digital method is left alone when devices appear, so the method is still digital
    // when SetZoomMethod is called.
    StartWith({1, 1, ZOOM_DIGITAL});
    if (c.mount) MountReady("1.8");
    if (c.fireWire) ptz->SetZoomDevice(kDvRecord);
    ASSERT_EQ(ptz->GetZoomMethod(), ZOOM_DIGITAL);
    // Set to values other than the stored 1 and 1. Both must be in the store afterwards even when
    // the method is refused.
    ptz->SetDigitalZoomStep(4);
    ptz->SetOpticalZoomStep(7);
    std::vector<std::string> trace;
    platform::SetDebugTraceSink([&](const std::string& line) { trace.push_back(line); });
    EXPECT_EQ(ptz->SetZoomMethod(static_cast<ZoomMethod>(c.method)), c.accepted);
    platform::SetDebugTraceSink({});
    // A refused method leaves the digital one in use and in the store.
    const ZoomMethod expected = c.accepted ? static_cast<ZoomMethod>(c.method) : ZOOM_DIGITAL;
    EXPECT_EQ(ptz->GetZoomMethod(), expected);
    ZoomSettings stored{};
    LoadZoomSettings(stored);
    EXPECT_EQ(stored.digital_step, 4);
    EXPECT_EQ(stored.optical_step, 7);
    EXPECT_EQ(stored.zoom_method, expected);
    // Searched for and not compared as a whole list, so other trace lines do not matter. The line
    // must appear for an accepted FireWire method and be absent otherwise.
    const bool traced = std::find(trace.begin(), trace.end(), "set_optical_zoom_method : ieee1394\n") != trace.end();
    EXPECT_EQ(traced, c.accepted && c.method == ZOOM_IEEE1394);
}

INSTANTIATE_TEST_SUITE_P(Rules, SetZoomMethod, ::testing::ValuesIn(kSets), [](const auto& info) {
    const SetCase& c = info.param;
    return MethodName(c.method) + (c.fireWire ? "WithFireWire" : "") + (c.mount ? "WithMount" : "");
});

}  // namespace
}  // namespace test
