#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "store/AppName.h"
#include "platform/registry/Registry.h"
#include "platform/vcam/DeviceInterfaces.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/VcamSegment.h"
#include "support/TempDir.h"

using namespace platform;
using namespace platform::vcam;

namespace {

// Opens without O_CREAT, so the probe cannot create what it looks for. Any failure to open counts
// as absent.
bool SegmentExists(const std::string& name) {
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

TEST(VcamInstall, InstallRegistersACaptureInterfaceAndCreatesTheMemory) {
    InstalledCamera camera;
    EXPECT_FALSE(FindVirtualCamera(&camera));
    ASSERT_EQ(InstallVirtualCamera(), VcamError::None);
    ASSERT_TRUE(FindVirtualCamera(&camera));
    EXPECT_STREQ(kVirtualCameraFriendlyName, AppName);
    EXPECT_EQ(camera.friendlyName, "Vistrelo");
    EXPECT_EQ(camera.devicePath, "vcam:" + SegmentNameForUser());
    EXPECT_EQ(camera.segmentName, SegmentNameForUser());

    std::string name;
    // Index 0 answers and index 1 ends the list, so exactly one capture interface is registered.
    ASSERT_EQ(EnumDeviceInterfaces(KSCATEGORY_CAPTURE, 0, &name), ERROR_SUCCESS);
    EXPECT_EQ(name, "vistrelo-vcam");
    EXPECT_EQ(EnumDeviceInterfaces(KSCATEGORY_CAPTURE, 1, &name), ERROR_NO_MORE_ITEMS);
    HKEY key = nullptr;
    // The key is opened by its full path, which pins where the registration lives independently of
    // the enumeration above.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER,
                           "Software\\Quorvanta\\DeviceInterfaces\\{65E8773D-8F56-11D0-A3B9-00A0C9223196}\\vistrelo-vcam",
                           KEY_READ, &key),
              ERROR_SUCCESS);
    char value[64] = {};
    DWORD type = 0, size = sizeof value;
    ASSERT_EQ(RegQueryValueEx(key, "FriendlyName", &type, reinterpret_cast<std::uint8_t*>(value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(value, "Vistrelo");
    RegCloseKey(key);

    ASSERT_TRUE(SegmentExists(camera.segmentName));
    struct stat info {};
    const int fd = shm_open(camera.segmentName.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &info), 0);
    close(fd);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), kSegmentBytes);
    // Installing again keeps one registration.
    EXPECT_EQ(InstallVirtualCamera(), VcamError::None);
    EXPECT_EQ(EnumDeviceInterfaces(KSCATEGORY_CAPTURE, 1, &name), ERROR_NO_MORE_ITEMS);

    ASSERT_EQ(RemoveVirtualCamera(), VcamError::None);
    EXPECT_FALSE(FindVirtualCamera(&camera));
    EXPECT_FALSE(SegmentExists(SegmentNameForUser()));
    EXPECT_EQ(RemoveVirtualCamera(), VcamError::NotInstalled);
}

TEST(VcamInstall, TheSegmentNameBelongsToTheUserAndTheSession) {
    const std::string name = SegmentNameForUser();
    EXPECT_TRUE(std::regex_match(name, std::regex("/vistrelo-vcam-" + std::to_string(geteuid()) + "-[0-9a-f]{8}")))
        << name;
    test::TempDir other("vistrelo-runtime-other");
    // Copied into a string because setenv may invalidate the pointer that getenv returns.
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", other.str().c_str(), 1);
    EXPECT_NE(SegmentNameForUser(), name);
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    // The same name coming back shows that it is computed from the environment and holds nothing
    // random.
    EXPECT_EQ(SegmentNameForUser(), name);
}

// The prefix is matched in lower case, and what follows needs one leading slash, at least one more
// character and no second slash.
TEST(VcamInstall, OnlyVcamPathsWithOneComponentNameASegment) {
    const std::pair<const char*, const char*> cases[] = {
        {"vcam:/vistrelo-vcam-1-00000000", "/vistrelo-vcam-1-00000000"},
        {"vcam:", ""},
        {"vcam:/", ""},
        {"vcam:relative", ""},
        {"vcam:/a/b", ""},
        {"/dev/video0", ""},
        {"VCAM:/x", ""},
    };
    for (const auto& [path, segment] : cases) EXPECT_EQ(SegmentNameOfPath(path), segment) << path;
}

TEST(VcamInstall, MemoryOpenToOthersOrOfTheWrongSizeIsHandled) {
    const std::string name = SegmentNameForUser();
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // The mode is set afterwards because the umask could strip bits from the one given to
    // shm_open.
    ASSERT_EQ(fchmod(fd, 0644), 0);
    std::unique_ptr<VcamSegment> segment;
    EXPECT_EQ(VcamSegment::Open(name, &segment), VcamError::AccessDenied);
    EXPECT_EQ(InstallVirtualCamera(), VcamError::AccessDenied);

    // A private object of another size (an older layout) is resized and initialised.
    ASSERT_EQ(fchmod(fd, 0600), 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    ASSERT_EQ(VcamSegment::Open(name, &segment), VcamError::None);
    EXPECT_EQ(segment->Control()->magic, kMagic);
    EXPECT_EQ(segment->ReadStatus().driverVersion, kDriverVersion);
    struct stat info {};
    // fd still refers to the object created above, so the new size shows that Open resized it in
    // place and did not replace it.
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), kSegmentBytes);
    close(fd);
    segment.reset();
    shm_unlink(name.c_str());
}

}  // namespace
