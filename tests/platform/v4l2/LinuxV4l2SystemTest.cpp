// The real system's file-system side, on folders laid out as /dev and sysfs's video4linux class are.
#include "platform/v4l2/CLinuxV4l2System.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/TempDir.h"

using namespace platform::v4l2;
namespace fs = std::filesystem;

TEST(LinuxV4l2System, FindsVideoNodesInNumberOrderWithTheirNamesAndTheLinksThatLeadToThem) {
    test::TempDir dev("v4l2-dev");
    test::TempDir classes("v4l2-class");
    const fs::path root = dev.str();
    for (const char* name : {"video10", "video2", "video0", "videoX", "vbi0", "media0"}) std::ofstream(root / name) << "";
    for (const auto& [node, name] : {std::pair{"video2", "Acme Cam"}, {"video10", "Vistrelo"}}) {
        fs::create_directories(fs::path(classes.str()) / node);
        std::ofstream(fs::path(classes.str()) / node / "name") << name << "\n";
    }
    fs::create_directories(root / "v4l/by-id");
    fs::create_directories(root / "v4l/by-path");
    fs::create_symlink("../../video2", root / "v4l/by-id/usb-Acme_Cam_1234-video-index0");
    fs::create_symlink("../../video2", root / "v4l/by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0");
    fs::create_symlink("../../video10", root / "v4l/by-path/platform-vivid.0-video-index0");

    CLinuxV4l2System system(root.string(), classes.str());
    EXPECT_EQ(system.ListNodes(), (std::vector<V4l2Node>{{(root / "video0").string(), ""},
                                                         {(root / "video2").string(), "Acme Cam"},
                                                         {(root / "video10").string(), "Vistrelo"}}));
    EXPECT_EQ(system.StableLinks((root / "video2").string()),
              (std::vector<std::string>{(root / "v4l/by-id/usb-Acme_Cam_1234-video-index0").string(),
                                        (root / "v4l/by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0").string()}));
    EXPECT_EQ(system.StableLinks((root / "video10").string()),
              (std::vector<std::string>{(root / "v4l/by-path/platform-vivid.0-video-index0").string()}));
    EXPECT_TRUE(system.StableLinks((root / "video0").string()).empty());
    // Plain files are no devices: the ioctl fails with the kernel's own answer, not a crash.
    const int fd = system.Open((root / "video0").string());
    ASSERT_GE(fd, 0);
    int dummy = 0;
    EXPECT_EQ(system.Ioctl(fd, 0xC0000000UL, &dummy), -ENOTTY);
    EXPECT_EQ(system.CountOtherOpeners((root / "video0").string()), -ENOTTY) << "a plain file is no device";
    EXPECT_EQ(system.Close(fd), 0);
    EXPECT_EQ(system.Open((root / "video99").string()), -ENOENT);
}
