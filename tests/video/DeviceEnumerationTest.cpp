/*
 * Exercises the listing of capture devices and the way back from a stored record to a filter.
 * Tests describe devices in short form, and Install turns the descriptions into simulated devices
 * behind a registered provider. EnumerateDevices then fills a list of records for a category, and
 * FindDeviceFilter takes a record, a category and a match mode and returns a filter or null.
 * Providers and the class factory belong to the whole process, so both fixtures clear them after
 * each test.
 */
#include "video/DeviceEnumeration.h"

#include <gtest/gtest.h>

#include "platform/capture/CSimulationProvider.h"
#include "platform/media/CoCreateInstance.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/IPin.h"

using namespace platform;
using namespace platform::capture;

namespace {

struct Described {
    const char* name;  // null: no friendly name
    const char* path;  // null: no device path
    int vfw = -1;      // -1: no VFW index
    bool readable = true;
    const char* category = "video_input";
};

// A null name or path is left unset, so the device lacks that property, which differs from having
// an empty one. The single capability has equal minimum and maximum, 64 x 48, which gives WidthOf
// a definite width to read.
SimulatedDevice Device(const Described& s) {
    SimulatedDevice d;
    if (s.name) d.friendlyName = s.name;
    if (s.path) d.devicePath = s.path;
    if (s.vfw >= 0) d.vfwIndex = s.vfw;
    d.propertyBag = s.readable;
    // Any text other than "crossbar" ends up in the video input category, so a misspelt category
    // goes unnoticed.
    d.category = std::string(s.category) == "crossbar" ? AM_KSCATEGORY_CROSSBAR : CLSID_VideoInputDeviceCategory;
    SimulatedCapability cap;
    cap.subtype = MEDIASUBTYPE_RGB24;
    cap.minWidth = cap.maxWidth = 64;
    cap.minHeight = cap.maxHeight = 48;
    cap.minFrameInterval = cap.maxFrameInterval = 333333;
    d.capabilities.push_back(cap);
    return d;
}

// Devices keep the order of the list, and that order gives them their positions. Each call adds
// one more provider to those already registered.
void Install(std::initializer_list<Described> described) {
    std::vector<SimulatedDevice> devices;
    for (const Described& s : described) devices.push_back(Device(s));
    DeviceProviders::Add(std::make_shared<CSimulationProvider>(std::move(devices)));
}

DeviceRecord Record(const char* name, const char* path, int index, int type) { return {name, path, index, type}; }

// Which device a bound filter came from: the simulated filters are new each
// time, so compare by what they offer — every test device has its own size here.
int WidthOf(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    filter->EnumPins(&pins);
    std::vector<AM_MEDIA_TYPE> types;
    pins.at(0)->EnumMediaTypes(&types);
    // Reads the width of the first type on the first pin; `at` throws if the filter has no pin or
    // the pin offers no type.
    return types.at(0).VideoInfo()->bmiHeader.biWidth;
}

}  // namespace


// Providers are process-wide: each test leaves none behind, so the tests
// also hold when they share one process.
class DeviceEnumeration : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& p : platform::DeviceProviders::All()) platform::DeviceProviders::Remove(p);
        // A test may have replaced the enumerator's factory. Resetting it here also covers a test
        // that a failed ASSERT ended early.
        platform::SetClassFactory(platform::CLSID_SystemDeviceEnum, {});
    }
};
class DeviceBinding : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& p : platform::DeviceProviders::All()) platform::DeviceProviders::Remove(p);
        platform::SetClassFactory(platform::CLSID_SystemDeviceEnum, {});
    }
};

TEST_F(DeviceEnumeration, RecordsFollowTheDevicesInOrderAndKeepTheirPositions) {
    // "Locked" has no readable properties and gets no record, but it still uses up position 1, so
    // "Old VFW" is recorded at 2 and the nameless device at 3. A stored position therefore still
    // points to the same device.
    Install({{"Cam A", "sim:a"},
             {"Locked", "sim:locked", -1, false},
             {"Old VFW", "sim:vfw", 0},
             {nullptr, nullptr},
             {"Crossbar", "sim:x", -1, true, "crossbar"}});
    // The stale entry shows that the list is replaced and not appended to.
    std::vector<DeviceRecord> list{Record("stale", "stale", 9, 9)};
    ASSERT_TRUE(EnumerateDevices(CATEGORY_VIDEO_INPUT, list));
    const std::vector<DeviceRecord> expected = {
        Record("Cam A", "sim:a", 0, DEVTYPE_PATH),
        Record("Old VFW", "VFWIndex:0", 2, DEVTYPE_VFW),  // the VFW index wins over the device path
        Record("unknown", "unknown", 3, DEVTYPE_PATH),
    };
    EXPECT_EQ(list, expected);

    // Positions are counted within a category: the crossbar is fifth in the list above but 0 here.
    ASSERT_TRUE(EnumerateDevices(CATEGORY_CROSSBAR, list));
    EXPECT_EQ(list, (std::vector<DeviceRecord>{Record("Crossbar", "sim:x", 0, DEVTYPE_PATH)}));
}

TEST_F(DeviceEnumeration, EmptyAndUnknownCategories) {
    std::vector<DeviceRecord> list{Record("keep", "keep", 1, DEVTYPE_PATH)};
    EXPECT_FALSE(EnumerateDevices(5, list));
    EXPECT_FALSE(EnumerateDevices(-1, list));
    EXPECT_EQ(list.size(), 1u) << "a bad category leaves the list alone";
    // A valid category without devices is a success that empties the list, unlike the two bad
    // numbers above, which return false before touching it.
    EXPECT_TRUE(EnumerateDevices(CATEGORY_TV_TUNER, list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(FindDeviceFilter(Record("keep", "keep", 0, DEVTYPE_PATH), CATEGORY_TV_TUNER, MATCH_BY_PATH), nullptr);
    EXPECT_EQ(FindDeviceFilter(Record("keep", "keep", 0, DEVTYPE_PATH), 5, MATCH_BY_PATH), nullptr);
}

TEST_F(DeviceEnumeration, WithoutTheDeviceEnumeratorTheListIsEmptiedAndTheResultFalse) {
    Install({{"Cam A", "sim:a"}});
    // A factory that yields null makes creating the enumerator fail. Unlike a bad category, this
    // failure does empty the list, so callers cannot count on the old entries after a false
    // result.
    SetClassFactory(CLSID_SystemDeviceEnum, [] { return static_cast<IUnknown*>(nullptr); });
    std::vector<DeviceRecord> list{Record("old", "old", 0, DEVTYPE_PATH)};
    EXPECT_FALSE(EnumerateDevices(CATEGORY_VIDEO_INPUT, list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(FindDeviceFilter(Record("Cam A", "sim:a", 0, DEVTYPE_PATH), CATEGORY_VIDEO_INPUT, MATCH_BY_PATH), nullptr);
    SetClassFactory(CLSID_SystemDeviceEnum, {});
}

TEST_F(DeviceEnumeration, ALongFriendlyNameIsCut) {
    const std::string longName(1500, 'n');
    // Described keeps only the pointer, so `longName` has to live until Install has copied the
    // text into the device.
    Install({{longName.c_str(), "sim:long"}});
    std::vector<DeviceRecord> list;
    ASSERT_TRUE(EnumerateDevices(CATEGORY_VIDEO_INPUT, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, std::string(kMaxDeviceText, 'n'));
}

TEST_F(DeviceBinding, EachModeBindsTheFirstMatch) {
    // Two devices share a name; the widths tell the bound filters apart.
    std::vector<SimulatedDevice> devices{Device({"Twin", "sim:one"}), Device({"Twin", "sim:two"}),
                                         Device({nullptr, nullptr})};
    // The three devices now offer widths 64, 96 and 128, so the width alone identifies the device
    // that was bound.
    devices[1].capabilities[0].minWidth = devices[1].capabilities[0].maxWidth = 96;
    devices[2].friendlyName = "Pathless";
    devices[2].capabilities[0].minWidth = devices[2].capabilities[0].maxWidth = 128;
    DeviceProviders::Add(std::make_shared<CSimulationProvider>(devices));

    struct Case {
        const char* what;
        DeviceRecord record;
        int mode;
        int width;  // 0: nothing bound
    };
    // In each mode the other fields of the record are ignored: by name, "sim:two" still gives the
    // first twin at 64; by position 1, the names "x" and "y" do not matter and the second twin at
    // 96 is bound. Path mode turns to the name when the path is "unknown", as for "Pathless" at
    // 128.
    const Case cases[] = {
        {"same name: the first in order", Record("Twin", "sim:two", 7, 6), MATCH_BY_NAME, 64},
        {"the path tells twins apart", Record("Twin", "sim:two", 0, 6), MATCH_BY_PATH, 96},
        {"by position", Record("x", "y", 1, 6), MATCH_BY_INDEX, 96},
        {"an unknown path is found by name", Record("Pathless", "unknown", 0, 6), MATCH_BY_PATH, 128},
        {"comparisons are case-sensitive", Record("twin", "SIM:ONE", 0, 6), MATCH_BY_PATH, 0},
        {"no match", Record("Nobody", "sim:none", 0, 6), MATCH_BY_NAME, 0},
        {"bad mode", Record("Twin", "sim:one", 0, 6), 3, 0},
    };
    for (const Case& c : cases) {
        // FindDeviceFilter returns a reference the caller owns. Adopt takes it over without adding
        // another; a second reference would keep the filter from being freed.
        ComPtr<IBaseFilter> filter = ComPtr<IBaseFilter>::Adopt(FindDeviceFilter(c.record, CATEGORY_VIDEO_INPUT, c.mode));
        if (c.width == 0) {
            EXPECT_FALSE(filter) << c.what;
        } else {
            ASSERT_TRUE(filter) << c.what;
            EXPECT_EQ(WidthOf(filter.get()), c.width) << c.what;
        }
    }
}

TEST_F(DeviceBinding, TheCallerHoldsTheOnlyReference) {
    Install({{"Cam A", "sim:a"}});
    IBaseFilter* filter = FindDeviceFilter(Record("Cam A", "sim:a", 0, DEVTYPE_PATH), CATEGORY_VIDEO_INPUT, MATCH_BY_PATH);
    ASSERT_NE(filter, nullptr);
    // AddRef answering 2 means the count was 1 before. The second Release below answers 0, which
    // shows that no provider or moniker still holds the filter.
    EXPECT_EQ(filter->AddRef(), 2u);
    filter->Release();
    EXPECT_EQ(filter->Release(), 0u);
}
