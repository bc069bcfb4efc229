#include "platform/capture/SimulationFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/media/MediaGuids.h"
#include "support/TempDir.h"

using namespace platform;
using namespace platform::capture;

TEST(SimulationFile, EveryFieldReadsBack) {
    const std::string text = R"({"devices": [
      {"friendly_name": "Cam A", "device_path": "sim:a", "vfw_index": 0, "property_bag": false,
       "category": "crossbar", "kind": "dv_camcorder", "disappear_after_ms": 250,
       "reappear_after_ms": 500, "appear_after_ms": 100,
       "capabilities": [
         {"subtype": "YUY2", "width": 640, "height": 480, "min_frame_interval": 333333, "max_frame_interval": 666666},
         {"subtype": "{11111111-2222-3333-4444-555555555555}", "min_width": 160, "max_width": 640,
          "min_height": 120, "max_height": 480, "granularity_x": 8, "granularity_y": 4,
          "min_frame_interval": 400000, "format_type": "VideoInfo2"}]},
      {"kind": "virtual_camera", "friendly_name": "Vistrelo"}]})";
    std::vector<SimulatedDevice> devices;
    std::string error;
    ASSERT_TRUE(ParseSimulation(text, &devices, &error)) << error;
    ASSERT_EQ(devices.size(), 2u);
    const SimulatedDevice& a = devices[0];
    EXPECT_EQ(a.friendlyName, "Cam A");
    EXPECT_EQ(a.devicePath, "sim:a");
    EXPECT_EQ(a.vfwIndex, 0);
    EXPECT_FALSE(a.propertyBag);
    EXPECT_EQ(a.category, AM_KSCATEGORY_CROSSBAR);
    EXPECT_EQ(a.kind, DeviceKind::DvCamcorder);
    EXPECT_EQ(a.disappearAfterMs, 250u);
    EXPECT_EQ(a.reappearAfterMs, 500u);
    EXPECT_EQ(a.appearAfterMs, 100u);
    ASSERT_EQ(a.capabilities.size(), 2u);
    EXPECT_EQ(a.capabilities[0].subtype, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(a.capabilities[0].minWidth, 640);
    EXPECT_EQ(a.capabilities[0].maxHeight, 480);
    EXPECT_EQ(a.capabilities[0].maxFrameInterval, 666666);
    EXPECT_EQ(a.capabilities[1].subtype, MakeGuid("11111111-2222-3333-4444-555555555555"));
    EXPECT_TRUE(a.capabilities[1].videoInfo2);
    EXPECT_EQ(a.capabilities[1].granularityY, 4);
    EXPECT_EQ(a.capabilities[1].maxFrameInterval, 400000) << "the range defaults to the one interval";
    const SimulatedDevice& v = devices[1];
    EXPECT_EQ(v.kind, DeviceKind::VirtualCamera);
    EXPECT_FALSE(v.devicePath.has_value());
    EXPECT_TRUE(v.propertyBag);
    EXPECT_EQ(v.category, CLSID_VideoInputDeviceCategory);
}

TEST(SimulationFile, MalformedFilesAreRefusedWhole) {
    // A valid capability, put in wherever an entry below says CAP, so that the refusal comes from
    // the other key in that entry and not from the capability.
    const std::string cap = R"({"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 333333})";
    // The entries cover wrong JSON shapes, unknown names, wrong value types and numbers out of
    // range. Among the last are reversed ranges (min_width 640 with max_width 320, interval 10 to
    // 5) and a disappear_after_ms of 99999999999, which is more than 32 bits can hold.
    const char* bad[] = {
        "",
        "[]",
        "{\"devices\": 3}",
        "{\"devices\": [ 1 ]}",
        R"({"devices": [{"kind": "webcam"}]})",  // a camera without capabilities
        R"({"devices": [{"kind": "toaster", "capabilities": [CAP]}]})",
        R"({"devices": [{"category": "kitchen", "capabilities": [CAP]}]})",
        R"({"devices": [{"friendly_name": 7, "capabilities": [CAP]}]})",
        R"({"devices": [{"vfw_index": -1, "capabilities": [CAP]}]})",
        R"({"devices": [{"property_bag": "yes", "capabilities": [CAP]}]})",
        R"({"devices": [{"capabilities": [{"subtype": "H264", "width": 1, "height": 1, "min_frame_interval": 1}]}]})",
        R"({"devices": [{"capabilities": [{"subtype": "RGB24", "width": 0, "height": 240, "min_frame_interval": 1}]}]})",
        R"({"devices": [{"capabilities": [{"subtype": "RGB24", "width": 5000, "height": 240, "min_frame_interval": 1}]}]})",
        R"({"devices": [{"capabilities": [{"subtype": "RGB24", "width": 320, "min_frame_interval": 1}]}]})",
        R"({"devices": [{"capabilities": [{"subtype": "RGB24", "min_width": 640, "max_width": 320,
                          "min_height": 1, "max_height": 2, "min_frame_interval": 1}]}]})",
        R"({"devices": [{"capabilities": [{"subtype": "RGB24", "width": 320, "height": 240}]}]})",
        R"({"devices": [{"capabilities": [{"subtype": "RGB24", "width": 320, "height": 240,
                          "min_frame_interval": 10, "max_frame_interval": 5}]}]})",
        R"({"devices": [{"capabilities": [{"subtype": "RGB24", "width": 320.5, "height": 240, "min_frame_interval": 1}]}]})",
        R"({"devices": [{"capabilities": [CAP], "disappear_after_ms": 99999999999}]})",
        R"({"devices": [{"capabilities": [{"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 1,
                          "format_type": "Mpeg2"}]}]})",
    };
    for (const char* raw : bad) {
        std::string text = raw;
        // The search is case-sensitive, so the key "capabilities" is left alone, and the loop ends
        // because the inserted text holds no CAP itself.
        for (std::size_t at; (at = text.find("CAP")) != std::string::npos;) text.replace(at, 3, cap);
        // The list starts with one element so that either clearing it or adding to it on failure
        // would show in the size.
        std::vector<SimulatedDevice> devices(1);
        std::string error;
        EXPECT_FALSE(ParseSimulation(text, &devices, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(devices.size(), 1u) << "a refused file leaves the list alone";
    }
}

TEST(SimulationFile, AMovingPictureKeepsItsFileSizeAndPath) {
    const std::string text = R"({"devices": [{"capabilities": [{"subtype": "RGB24", "width": 320, "height": 240,
        "min_frame_interval": 333333}], "moving_picture": {"file": "/pics/face.png", "size": 200,
        "path": [{"x": -20, "y": 10, "ms": 0}, {"x": 300, "y": 40, "ms": 2500}]}}]})";
    std::vector<SimulatedDevice> devices;
    std::string error;
    ASSERT_TRUE(ParseSimulation(text, &devices, &error)) << error;
    ASSERT_TRUE(devices.at(0).movingPicture);
    const SimulatedMovingPicture& picture = *devices[0].movingPicture;
    EXPECT_EQ(picture.file, "/pics/face.png");
    EXPECT_EQ(picture.size, 200);
    ASSERT_EQ(picture.path.size(), 2u);
    EXPECT_EQ(picture.path[0].x, -20);
    EXPECT_EQ(picture.path[1].y, 40);
    EXPECT_EQ(picture.path[1].ms, 2500u);
}

TEST(SimulationFile, CameraControlsKeepTheirFormRangesAndStart) {
    const std::string text = R"({"devices": [{"capabilities": [{"subtype": "RGB24", "width": 320, "height": 240,
        "min_frame_interval": 333333}], "camera_controls": {"form": "relative",
        "pan": {"min": -36000, "max": 36000, "step": 3600}, "zoom": {"min": 100, "max": 500, "value": 200},
        "magnification": 2.5}}]})";
    std::vector<SimulatedDevice> devices;
    std::string error;
    ASSERT_TRUE(ParseSimulation(text, &devices, &error)) << error;
    ASSERT_TRUE(devices.at(0).motion.has_value());
    const SimulatedMotionOptions& motion = *devices[0].motion;
    EXPECT_EQ(motion.form, MotionForm::Relative);
    ASSERT_TRUE(motion.pan && motion.zoom);
    EXPECT_FALSE(motion.tilt);
    EXPECT_EQ(motion.pan->step, 3600);
    EXPECT_EQ(motion.pan->value, 0) << "the middle of the range unless given";
    EXPECT_EQ(motion.zoom->step, 1);
    EXPECT_EQ(motion.zoom->value, 200);
    EXPECT_DOUBLE_EQ(motion.magnification, 2.5);
}

TEST(SimulationFile, FilesAreReadFromDiskWithAClearReasonOnFailure) {
    test::TempDir dir;
    const std::string path = dir.str() + "/sim.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded below.
    std::ofstream(path) << R"({"devices": [{"capabilities": [{"subtype": "MJPG", "width": 64, "height": 48,
                               "min_frame_interval": 333333}]}]})";
    std::vector<SimulatedDevice> devices;
    std::string error;
    ASSERT_TRUE(LoadSimulationFile(path, &devices, &error)) << error;
    EXPECT_EQ(devices.at(0).capabilities.at(0).subtype, MEDIASUBTYPE_MJPG);
    EXPECT_FALSE(LoadSimulationFile(dir.str() + "/missing.json", &devices, &error));
    // The message has to name the file that could not be read. The earlier load used sim.json, so
    // a leftover text could not match.
    EXPECT_NE(error.find("missing.json"), std::string::npos);
}

struct RefusalCase {
    std::string text;
    std::string message;  // the whole reason
};

TEST(SimulationFile, ARefusalNamesTheEntryAndWhy) {
    const std::string cap = R"({"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 333333})";
    const std::string good = R"({"capabilities": [)" + cap + "]}";
    std::string manyDevices = R"({"devices": [)";
    for (int i = 0; i < 5000; ++i) manyDevices += (i ? "," : "") + good;
    manyDevices += "]}";
    const RefusalCase cases[] = {
        {R"({"devices": [)" + good + R"(, {"capabilities": [)" + cap +
             R"(, {"subtype": "RGB24", "width": "640", "height": 480, "min_frame_interval": 1}]}]})",
         "devices[1].capabilities[1]: width must be a whole number, not \"640\""},
        {R"({"devices": [{"capabilities": [{"subtype": "RGB24", "width": 1000000000, "height": 480,
            "min_frame_interval": 1}]}]})",
         "devices[0].capabilities[0]: width is 1000000000, outside 1..4096"},
        {manyDevices, "devices holds 5000 entries, more than 64"},
        {R"({"devices": [{"friendly_name": ")" + std::string(100000, 'n') + R"(", "capabilities": [)" + cap + "]}]}",
         "devices[0]: friendly_name is 100000 characters long, more than 4096"},
        {R"({"devices": [{"kind": "dv_camcorder", "capabilities": [)" + cap +
             R"(], "camcorder": {"focus": {"min": 0, "max": 10, "position": 11}}}]})",
         "devices[0].camcorder.focus: position is 11, outside 0..10"},
        {R"({"devices": [{"kind": ")" + std::string(200, 'k') + R"(", "capabilities": [)" + cap + "]}]}",
         "devices[0]: unknown kind \"" + std::string(39, 'k') + "..."},
        {"{\"devices\": [\n  {\"capabilities\": []},\n  ]}", "not a JSON document: parse error at line 3, column 3"},
        {R"({"devices": [{"capabilities": [{"width": 8e88888}]}]})", "not a JSON document: number overflow"},
        {R"({"devices": [{"capabilities": [)" + cap + R"(], "moving_picture": {"size": 100, "path": [{"x": 0, "y": 0, "ms": 0}]}}]})",
         "devices[0].moving_picture: file is missing"},
        {R"({"devices": [{"capabilities": [)" + cap + R"(], "moving_picture": {"file": "/a.png", "size": 100, "path": []}}]})",
         "devices[0].moving_picture: path needs at least one point"},
        {R"({"devices": [{"capabilities": [)" + cap +
             R"(], "moving_picture": {"file": "/a.png", "size": 100, "path": [{"x": 0, "y": 0, "ms": 500}, {"x": 9, "y": 9, "ms": 500}]}}]})",
         "devices[0].moving_picture.path[1]: ms is 500, not after the point before"},
        {R"({"devices": [{"capabilities": [)" + cap + R"(], "moving_picture": {"file": "/a.png", "size": 0, "path": [{"x": 0, "y": 0, "ms": 0}]}}]})",
         "devices[0].moving_picture: size is 0, outside 1..4096"},
        {R"({"devices": [{"capabilities": [)" + cap + R"(], "camera_controls": {"zoom": {"min": 5, "max": 5}}}]})",
         "devices[0].camera_controls.zoom: the range is empty or reversed (min not below max)"},
        {R"({"devices": [{"capabilities": [)" + cap + R"(], "camera_controls": {"pan": {"min": 0, "max": 9, "value": 10}}}]})",
         "devices[0].camera_controls.pan: value is 10, outside 0..9"},
        {R"({"devices": [{"capabilities": [)" + cap + R"(], "camera_controls": {"form": "warp", "zoom": {"min": 0, "max": 9}}}]})",
         "devices[0].camera_controls: unknown form \"warp\""},
        {R"({"devices": [{"capabilities": [)" + cap + R"(], "camera_controls": {"form": "speed"}}]})",
         "devices[0].camera_controls: needs at least one of pan, tilt and zoom"},
        {R"({"devices": [{"capabilities": [)" + cap + R"(], "camera_controls": {"zoom": {"min": 0, "max": 9}, "magnification": 99}}]})",
         "devices[0].camera_controls: magnification is 99, outside 1..16"},
        {R"({"devices": [{"kind": "dv_camcorder", "capabilities": [)" + cap + R"(], "camera_controls": {"zoom": {"min": 0, "max": 9}}}]})",
         "devices[0]: camera controls need kind webcam"},
    };
    for (const auto& c : cases) {
        std::vector<SimulatedDevice> devices;
        std::string error;
        EXPECT_FALSE(ParseSimulation(c.text, &devices, &error));
        EXPECT_EQ(error.substr(0, c.message.size()), c.message);
    }
}
