// The command layer against a private tools/swivelrig-service: the mount's
// notification reaches the control window through the real client, makes
// the mount ready with its version, and the relayed camcorder commands and
// moves arrive at the service in the order they were given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mount/MountClient.h"
#include "mount/SwivelrigServiceProcess.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "support/TempDir.h"

namespace {

// The service's log of mount commands as the texts the layer sent: the
// command, then "=" and the param when there is one.
std::vector<std::string> MountTexts(const test::SwivelrigServiceProcess& service) {
    static const std::vector<std::string> kIgnored{"get_device_count", "get_device_id", "get_device_description",
                                                   "register_client", "register_client_send_device_description"};
    std::vector<std::string> texts;
    for (const auto& request : service.Requests()) {
        const std::string command = request.value("command", "");
        if (std::find(kIgnored.begin(), kIgnored.end(), command) != kIgnored.end()) continue;
        const std::string param = request.value("param", "");
        texts.push_back(param.empty() ? command : command + "=" + param);
    }
    return texts;
}

// Thread rule: the test thread.
// Lock rule: none.
class PtzService : public ::testing::Test {
protected:
    void TearDown() override {
        ptz.Stop();
        ReleaseMountClient();
        g_swivelrig_ready = 0;
        g_swivelrig_version.Set("");
    }

    test::SwivelrigServiceProcess service;
    PanTiltZoomWrapper ptz;
};

TEST_F(PtzService, AMountWithACamcorderPortZoomsThroughTheService) {
    ASSERT_TRUE(service.Start({"--mount", "3:1.9:Rig Nine"})) << service.Stderr();
    ASSERT_TRUE(CreateMountClient("Vistrelo"));
    ASSERT_TRUE(ptz.Start());
    ASSERT_TRUE(test::WaitUntil([&] { return ptz.IsMountZoomActive(); })) << "the notification made the mount ready";
    EXPECT_EQ(g_swivelrig_ready.load(), 1);
    EXPECT_EQ(g_swivelrig_version.Get(), "1.9");
    EXPECT_EQ(g_swivelrig->GetUsedHandle(), 3);

    ptz.ZoomStart(1);
    ptz.ZoomStopAfterOneStep();
    ptz.SetAutoFocus(true);
    ptz.SetRecord(true);
    ptz.PanLeft(5);  // no digital room before the first frame: the mount moves
    ASSERT_TRUE(test::WaitUntil([&] { return MountTexts(service).size() >= 5; }));
    EXPECT_EQ(MountTexts(service),
              (std::vector<std::string>{"zoom=in", "zoom=stop_after_1_step", "LANC_toggle_auto_focus",
                                        "LANC_toggle_record", "move_by=2.000000,0.000000"}));
}

// While the service restarts (about 1.5 s) the mount cannot hear: it is not
// ready, so pan steps stay digital and the pad and the remote status show no
// mount, until the new service's notification makes it ready again.
TEST_F(PtzService, AMountIsNotReadyWhileItsServiceRestarts) {
    const std::vector<std::string> mounts{"--mount", "3:1.8:Rig Eight"};
    ASSERT_TRUE(service.Start(mounts)) << service.Stderr();
    ASSERT_TRUE(CreateMountClient("Vistrelo"));
    ASSERT_TRUE(ptz.Start());
    // Ready first, then its zoom once its description was read.
    ASSERT_TRUE(test::WaitUntil([&] { return ptz.CanPanTilt() && ptz.IsMountZoomActive(); }));

    EXPECT_EQ(service.Terminate(), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return !ptz.CanPanTilt() && !ptz.IsMountZoomActive(); }))
        << "the mount stayed ready without its service";
    EXPECT_EQ(g_swivelrig_ready.load(), 0);

    ASSERT_TRUE(service.Start(mounts)) << service.Stderr();
    ASSERT_TRUE(test::WaitUntil([&] { return ptz.CanPanTilt() && ptz.IsMountZoomActive(); }));
    const std::size_t before = MountTexts(service).size();
    ptz.PanLeft(5);  // no digital room before the first frame: the mount moves again
    ASSERT_TRUE(test::WaitUntil([&] { return MountTexts(service).size() > before; }));
    EXPECT_EQ(MountTexts(service).back(), "move_by=2.000000,0.000000");
}

}  // namespace
