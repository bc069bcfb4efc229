// Finding the driver by its "FriendlyName" among the capture interfaces, the
// start-up's one-shot reads, and the graph's handle: first against scripted
// handles, then against the installed virtual camera itself.
#include <gtest/gtest.h>

#include <thread>

#include "platform/registry/Registry.h"
#include "platform/testing/FakeDriverDevice.h"
#include "platform/vcam/DeviceInterfaces.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/VcamReader.h"
#include "platform/vcam/VcamSegment.h"
#include "platform/vcam/VcamTestSupport.h"
#include "video/DriverLink.h"
#include "video/VirtualDriver.h"

using namespace platform;
using namespace platform::vcam;

namespace {

// Interfaces are registered as the installer would; opening a path gives a
// scripted handle and records which path was opened.
class DriverLookup : public ::testing::Test {
protected:
    void SetUp() override {
        SetDeviceOpener([this](const std::string& path) -> std::unique_ptr<IDriverDevice> {
            opened.push_back(path);
            if (!openSucceeds) return nullptr;
            return std::make_unique<platform::testing::FakeDriverDevice>(&script);
        });
    }
    void TearDown() override { SetDeviceOpener(nullptr); }

    void Register(const std::string& name, const std::string& friendly, const std::string& path) {
        ASSERT_EQ(RegisterDeviceInterface(KSCATEGORY_CAPTURE, name, friendly, path), ERROR_SUCCESS);
    }
    void SetValue(const std::string& name, const char* value, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(OpenDeviceInterfaceRegKey(KSCATEGORY_CAPTURE, name, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, value, type, static_cast<const std::uint8_t*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::vector<std::string> opened;
    bool openSucceeds = true;
    platform::testing::DriverScript script;
};

// The entries registered before "second" miss in different ways: another name, other case, a
// trailing space, a wrong value type, no value. Opening one of them would mean the comparison is
// too loose; opening "third" would mean the search runs past its first hit.
TEST_F(DriverLookup, TheFirstInterfaceWhoseFriendlyNameMatchesExactlyIsOpened) {
    Register("webcam", "USB Camera", "path-webcam");
    Register("lower", "vistrelo", "path-lower");     // case differs
    Register("longer", "Vistrelo ", "path-longer");  // one byte more
    Register("dword", "Vistrelo", "path-dword");
    const DWORD number = 7;
    SetValue("dword", kFriendlyNameValue, REG_DWORD, &number, sizeof number);  // not a string: skipped
    Register("nameless", "x", "path-nameless");
    HKEY key = nullptr;
    ASSERT_EQ(OpenDeviceInterfaceRegKey(KSCATEGORY_CAPTURE, "nameless", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // Register stores a friendly name for each interface, so one without it is made by deleting
    // the value afterwards.
    ASSERT_EQ(RegDeleteValue(key, kFriendlyNameValue), ERROR_SUCCESS);
    RegCloseKey(key);
    Register("second", "Vistrelo", "path-second");
    Register("third", "Vistrelo", "path-third");

    EXPECT_NE(OpenDriver("Vistrelo"), nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"path-second"});
}

TEST_F(DriverLookup, NoMatchNoDetailOrAFailedOpenGiveNone) {
    EXPECT_EQ(OpenDriver("Vistrelo"), nullptr);  // no interfaces at all
    Register("webcam", "USB Camera", "path-webcam");
    EXPECT_EQ(OpenDriver("Vistrelo"), nullptr);
    EXPECT_TRUE(opened.empty());

    Register("vcam", "Vistrelo", "path-vcam");
    openSucceeds = false;
    EXPECT_EQ(OpenDriver("Vistrelo"), nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"path-vcam"});

    // An interface without a device path cannot be opened.
    HKEY key = nullptr;
    ASSERT_EQ(OpenDeviceInterfaceRegKey(KSCATEGORY_CAPTURE, "vcam", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValue(key, kDevicePathValue), ERROR_SUCCESS);
    RegCloseKey(key);
    // Opening would succeed again, so the null below can come only from the missing path; the
    // count staying at 1 confirms that the opener was not called.
    openSucceeds = true;
    EXPECT_EQ(OpenDriver("Vistrelo"), nullptr);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(DriverLookup, StartUpReadsUseAFreshHandleAndTheTextRule) {
    Register("vcam", "Vistrelo", "path-vcam");
    for (const std::uint32_t version : {140u, 139u, 150u}) {
        // The reply's values start at byte 24, behind the request header, and the version is the
        // first of them. 139 comes back just as 140 and 150 do, so judging the number is left to
        // the caller.
        script.answer = [version](std::uint8_t* b, std::uint32_t) { std::memcpy(b + 24, &version, 4); };
        std::uint32_t read = 0;
        ASSERT_TRUE(ReadDriverVersion("Vistrelo", &read));
        EXPECT_EQ(read, version);
    }
    EXPECT_EQ(opened.size(), 3u);  // one handle per read

    // 1023 characters are the longest text that fits the 1024-byte field with its terminator, so
    // this read must lose nothing.
    const std::string holder(1023, 'u');
    script.answer = [&](std::uint8_t* b, std::uint32_t) { std::memcpy(b + 24, holder.data(), holder.size()); };
    std::string read;
    ASSERT_TRUE(ReadDriverHolder("Vistrelo", &read));
    EXPECT_EQ(read, holder);
    script.returned = 1047;  // short answer: the check is skipped
    EXPECT_FALSE(ReadDriverHolder("Vistrelo", &read));
    // Back to a full-length answer, so that the error result alone makes the next read fail.
    script.returned = -1;
    script.result = vcam::ERROR_GEN_FAILURE;
    std::uint32_t version = 0;
    EXPECT_FALSE(ReadDriverVersion("Vistrelo", &version));
    EXPECT_FALSE(ReadDriverVersion("Other", &version));
    EXPECT_FALSE(ReadDriverHolder("Other", &read));
}

TEST_F(DriverLookup, TheGraphHandleSendsEachOperationsRequest) {
    Register("vcam", "Vistrelo", "path-vcam");
    VirtualDriver driver;
    EXPECT_FALSE(driver.OpenAdmission());  // no handle yet
    EXPECT_FALSE(driver.CloseAdmission());
    EXPECT_FALSE(driver.StoreHolder("me"));
    EXPECT_FALSE(driver.IsVirtualCameraInUse());
    EXPECT_TRUE(script.requests.empty());

    ASSERT_TRUE(driver.AttachDriver("Vistrelo"));
    ASSERT_TRUE(driver.OpenAdmission());
    ASSERT_TRUE(driver.CloseAdmission());
    ASSERT_TRUE(driver.StoreHolder("carol"));
    // The first value of the answer decides: 2 means in use. The next case puts 0 there and 7 in
    // the second value, which must not count.
    script.answer = [](std::uint8_t* b, std::uint32_t) { b[24] = 2; };
    EXPECT_TRUE(driver.IsVirtualCameraInUse());
    script.answer = [](std::uint8_t* b, std::uint32_t) { b[24] = 0; b[28] = 7; };
    EXPECT_FALSE(driver.IsVirtualCameraInUse());
    script.result = vcam::ERROR_GEN_FAILURE;
    EXPECT_FALSE(driver.IsVirtualCameraInUse());

    // Two admission changes, one holder and three usage queries make 6. The failed query counts
    // too, because the fake records a request before it looks at the scripted result.
    ASSERT_EQ(script.requests.size(), 6u);
    // Reads the 32-bit value at a byte offset of the n-th request: 16 is the property, 20 the
    // operation, 24 onwards the values.
    const auto field = [&](std::size_t n, std::size_t offset) {
        std::uint32_t v;
        std::memcpy(&v, script.requests[n].data() + offset, 4);
        return v;
    };
    // admission open: property 0, set, the shared triple
    EXPECT_EQ(script.requests[0].size(), 40u);
    EXPECT_EQ(field(0, 16), 0u);
    EXPECT_EQ(field(0, 20), 2u);
    EXPECT_EQ(field(0, 24), kAdmissionValues[0]);
    EXPECT_EQ(field(0, 28), kAdmissionValues[1]);
    EXPECT_EQ(field(0, 32), kAdmissionValues[2]);
    // admission close: zeros
    EXPECT_EQ(field(1, 20), 2u);
    EXPECT_EQ(field(1, 24) | field(1, 28) | field(1, 32), 0u);
    // holder: property 3, set, text form
    EXPECT_EQ(script.requests[2].size(), 1048u);
    EXPECT_EQ(field(2, 16), 3u);
    EXPECT_EQ(field(2, 20), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(script.requests[2].data() + 24), "carol");
    // usage: property 1, get
    EXPECT_EQ(field(3, 16), 1u);
    EXPECT_EQ(field(3, 20), 1u);

    driver.DetachDriver();
    EXPECT_FALSE(driver.IsVirtualCameraInUse());
    // Still 6: once detached, the query answers false without sending anything.
    EXPECT_EQ(script.requests.size(), 6u);
    EXPECT_FALSE(driver.AttachDriver("Nobody"));
}

// The whole road against the installed virtual camera's driver side.
class InstalledDriver : public vcamtest::InstalledCameraTest {};

TEST_F(InstalledDriver, StartUpChecksAndTheGraphHandleWorkOnTheRealDriverSide) {
    std::uint32_t version = 0;
    ASSERT_TRUE(ReadDriverVersion("Vistrelo", &version));
    EXPECT_GE(version, 150u);
    // Starts non-empty, so the empty text expected below proves that the read wrote its result.
    std::string holder = "x";
    ASSERT_TRUE(ReadDriverHolder("Vistrelo", &holder));
    EXPECT_EQ(holder, "");

    VirtualDriver driver;
    ASSERT_TRUE(driver.AttachDriver("Vistrelo"));
    // The segment is opened beside the driver, so the admission checks see the effect of a request
    // and not just its return value.
    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(camera.segmentName, &segment), VcamError::None);
    ASSERT_TRUE(driver.OpenAdmission());
    EXPECT_TRUE(segment->AdmissionOpen());
    ASSERT_TRUE(driver.CloseAdmission());
    EXPECT_FALSE(segment->AdmissionOpen());
    ASSERT_TRUE(driver.StoreHolder("dave"));
    // This read opens its own handle, so "dave" has to come from the driver side and not from the
    // handle that stored it.
    ASSERT_TRUE(ReadDriverHolder("Vistrelo", &holder));
    EXPECT_EQ(holder, "dave");

    EXPECT_FALSE(driver.IsVirtualCameraInUse());
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    // The monitor thread asks on the same handle.
    bool inUse = false;
    std::thread monitor([&] { inUse = driver.IsVirtualCameraInUse(); });
    // The join comes before inUse is read, so the plain bool needs no lock.
    monitor.join();
    EXPECT_TRUE(inUse);
    reader.reset();
    EXPECT_FALSE(driver.IsVirtualCameraInUse());

    ASSERT_EQ(RemoveVirtualCamera(), VcamError::None);
    EXPECT_FALSE(ReadDriverVersion("Vistrelo", &version));  // a missing driver: the checks are skipped
    EXPECT_FALSE(driver.AttachDriver("Vistrelo"));
}

TEST_F(InstalledDriver, EveryGraphTakesTheLinkOnceItIsInUse) {
    UseVirtualDriverLink();
    std::unique_ptr<IVirtualCameraDriver> link = MakeVirtualCameraDriver();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->AttachDriver("Vistrelo"));
    EXPECT_TRUE(link->OpenAdmission());
    // The factory is shared by the whole process, so it is cleared here to keep the link out of
    // later tests.
    SetVirtualCameraDriverFactory(nullptr);
}

}  // namespace
