// The capture format: the lists the dialog offers, applying and storing the
// four options, on simulated cameras.
#include "video/StreamFormats.h"

#include <gtest/gtest.h>

#include "platform/capture/CSimulationProvider.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/MediaGuids.h"
#include "platform/registry/Registry.h"
#include "settings/CSettings.h"
#include "video/SizePresentation.h"
#include "video/dshow.h"

using namespace platform;
using namespace platform::capture;

namespace {

constexpr const char* kKey = "Software\\Quorvanta\\Vistrelo\\VideoSource";
const DeviceRecord kCamera{"Sim Cam", "sim:cam", 0, DEVTYPE_PATH};
constexpr GUID kVendorSubtype = MakeGuid("8a0c5f3e-1d2b-4c6a-9e7f-0123456789ab");

// A capability with one size. Intervals are in units of 100 ns, so the smaller interval is the
// higher rate: 333333 is about 30 frames a second and 2000000 is 5.
SimulatedCapability Fixed(const GUID& subtype, int w, int h, REFERENCE_TIME minInterval, REFERENCE_TIME maxInterval) {
    SimulatedCapability cap;
    cap.subtype = subtype;
    cap.minWidth = cap.maxWidth = w;
    cap.minHeight = cap.maxHeight = h;
    cap.minFrameInterval = minInterval;
    cap.maxFrameInterval = maxInterval;
    return cap;
}

// Builds on Fixed at the largest size and then lowers the minimum. One step serves both axes, and
// the intervals are the same for each range, 30 down to 5 frames a second.
SimulatedCapability Range(const GUID& subtype, int minW, int maxW, int minH, int maxH, int step) {
    SimulatedCapability cap = Fixed(subtype, maxW, maxH, 333333, 2000000);
    cap.minWidth = minW;
    cap.minHeight = minH;
    cap.granularityX = cap.granularityY = step;
    return cap;
}

std::vector<std::string> Labels(const std::vector<FrameRate>& rates) {
    std::vector<std::string> labels;
    for (const FrameRate& r : rates) labels.push_back(r.label);
    return labels;
}

class StreamFormatNegotiation : public ::testing::Test {
protected:
    void TearDown() override {
        SetDebugTraceSink({});
        for (auto& p : DeviceProviders::All()) DeviceProviders::Remove(p);
    }
    // A graph with the camera chosen and nothing built.
    void Camera(std::vector<SimulatedCapability> caps) {
        SimulatedDevice device;
        device.friendlyName = kCamera.name;
        device.devicePath = kCamera.path;
        device.category = CLSID_VideoInputDeviceCategory;
        device.capabilities = std::move(caps);
        DeviceProviders::Add(std::make_shared<CSimulationProvider>(std::vector<SimulatedDevice>{device}));
        // The provider must already be registered, since the graph finds the camera through the
        // record's path. The stream configuration is fetched last, because it belongs to the
        // chosen device.
        ASSERT_TRUE(graph.CreateGraph(kCamera, false));
        ASSERT_TRUE(graph.SetCaptureDevice(kCamera));
        config = graph.CaptureStreamConfig();
        ASSERT_TRUE(config);
        // Gives the options a place in the registry; the reload test reads them back through the
        // same key.
        settings.SetKey(HKEY_CURRENT_USER, kKey);
        graph.SetVideoSourceSettings(&settings);
    }
    AM_MEDIA_TYPE Current() {
        AM_MEDIA_TYPE mt;
        EXPECT_EQ(config->GetFormat(&mt), S_OK);
        return mt;
    }
    void Store(int w, int h, std::int32_t interval, const GUID& subtype) {
        ASSERT_TRUE(StoreStreamFormat(settings, w, h, interval, subtype));
    }
    // Collects one trace line for each format the graph tries. The sink refers to the local
    // vector, so it has to be removed before the function returns. The HRESULT is dropped here,
    // which is why tests call ApplyStreamFormat again to see it.
    std::vector<std::string> Traced() {
        std::vector<std::string> lines;
        SetDebugTraceSink([&lines](const std::string& line) { lines.push_back(line); });
        graph.ApplyStreamFormat();
        SetDebugTraceSink({});
        return lines;
    }

    dshow graph;
    ComPtr<IAMStreamConfig> config;
    CSettings settings;
};

}  // namespace

TEST(FrameRateWalk, StepsWholeRatesDoublesBelowOneAndEndsOnTheTopRate) {
    struct Case {
        REFERENCE_TIME minInterval, maxInterval;
        std::size_t count;
        std::vector<std::string> first, last;
    };
    // The ends come from 10000000 / interval. 2000000 gives 5 and 333333 gives 30, so the walk has
    // 26 whole rates. With 333667 the top is 29.97: 5 to 29 are 25 rates, and the top itself makes
    // 26. Starting at 40000000 adds the doubling part: 0.25 and 0.50, then 1 to 29, then 29.97,
    // which is 2 + 29 + 1 = 32.
    const Case cases[] = {
        {333333, 2000000, 26, {"5.00", "6.00", "7.00"}, {"29.00", "30.00"}},
        {333667, 2000000, 26, {"5.00", "6.00"}, {"28.00", "29.00", "29.97"}},
        {333667, 40000000, 32, {"0.25", "0.50", "1.00", "2.00", "3.00"}, {"29.00", "29.97"}},
        {400000, 400000, 1, {"25.00"}, {"25.00"}},
    };
    for (const Case& c : cases) {
        std::vector<FrameRate> rates;
        AddFrameRates(c.minInterval, c.maxInterval, rates);
        const std::vector<std::string> labels = Labels(rates);
        SCOPED_TRACE(c.minInterval);
        ASSERT_EQ(labels.size(), c.count);
        EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + c.first.size()), c.first);
        EXPECT_EQ(std::vector<std::string>(labels.end() - c.last.size(), labels.end()), c.last);
    }
    std::vector<FrameRate> rates;
    AddFrameRates(333667, 40000000, rates);
    // Durations run opposite to the rates: the first entry has the longest interval and the last
    // the shortest. Index 2 is 1.00 and index 3 is 2.00, since the doubling part takes up the
    // first two places.
    EXPECT_EQ(rates.front().duration, 40000000) << "0.25 frames a second";
    EXPECT_EQ(rates[2].duration, 10000000);
    EXPECT_EQ(rates[3].duration, 5000000) << "2 frames a second";
    EXPECT_EQ(rates.back().duration, 333667) << "29.97 frames a second goes back to the camera's interval";

    std::vector<FrameRate> none;
    AddFrameRates(0, 2000000, none);
    EXPECT_TRUE(none.empty()) << "an interval of 0 has no top rate";
}

TEST_F(StreamFormatNegotiation, StreamTypesAreTheLabelledVideoInfoSubtypesOnceEachWithTheCurrentOne) {
    // RGB24 appears in this capability alone, so no other entry could put its label into the list.
    SimulatedCapability v2 = Fixed(MEDIASUBTYPE_RGB24, 320, 240, 333333, 333333);
    v2.videoInfo2 = true;
    Camera({Fixed(MEDIASUBTYPE_MJPG, 1280, 720, 333333, 666666), Fixed(MEDIASUBTYPE_YUY2, 640, 480, 333333, 2000000),
            Fixed(kVendorSubtype, 640, 480, 333333, 333333), Fixed(MEDIASUBTYPE_MJPG, 640, 480, 333333, 333333), v2,
            Fixed(MEDIASUBTYPE_I420, 640, 480, 333333, 333333)});
    const StreamTypeList list = ListStreamTypes(*config);
    std::vector<std::string> labels;
    for (const StreamType& t : list.types) labels.push_back(t.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"MJPG", "YUY2", "I420"}))
        << "the vendor's subtype and the VideoInfo2 capability are left out";
    // The camera starts with its first capability, MJPG at 1280 x 720, so entry 0 is current
    // before any format has been set.
    EXPECT_EQ(list.current, 0);
    EXPECT_EQ(list.currentSize, (FrameSize{1280, 720}));

    // The camera's current format decides the current entry and size.
    const AM_MEDIA_TYPE yuy2 = MakeVideoType(MEDIASUBTYPE_YUY2, 640, 480, 333333);
    ASSERT_EQ(config->SetFormat(&yuy2), S_OK);
    const StreamTypeList after = ListStreamTypes(*config);
    // The index refers to the merged list MJPG, YUY2, I420, not to the camera's six capabilities.
    EXPECT_EQ(after.current, 1);
    EXPECT_EQ(after.currentSize, (FrameSize{640, 480}));
}

TEST_F(StreamFormatNegotiation, ListFormatsMergesTheCapabilitiesOfOneSubtype) {
    SimulatedCapability wide = Fixed(MEDIASUBTYPE_YUY2, 640, 480, 333333, 2000000);
    wide.videoInfo2 = true;  // still counted: the bitmap header follows the larger header
    // Three of the four capabilities are YUY2. Their longest intervals of 1000000, 2000000 and
    // 666666 give lowest rates of 10, 5 and 15, each going up to 30. `sizes` drops the repeated
    // 320 x 240, while `native` keeps one entry for each capability.
    Camera({Fixed(MEDIASUBTYPE_YUY2, 320, 240, 333333, 1000000), Fixed(MEDIASUBTYPE_MJPG, 1280, 720, 333333, 333333),
            wide, Fixed(MEDIASUBTYPE_YUY2, 320, 240, 333333, 666666)});
    const FormatLists lists = ListFormats(*config, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(lists.sizes, (std::vector<FrameSize>{{320, 240}, {640, 480}}));
    EXPECT_EQ(lists.native, (std::vector<FrameSize>{{320, 240}, {640, 480}, {320, 240}}));
    std::vector<std::string> expected;
    for (int r = 10; r <= 30; ++r) expected.push_back(std::to_string(r) + ".00");
    for (int r = 5; r <= 9; ++r) expected.push_back(std::to_string(r) + ".00");
    EXPECT_EQ(Labels(lists.rates), expected) << "10..30 first, then 5..9 from the wider capability, no repeats";
    // The last entry is selected, not the highest rate: the merged rates are not sorted, so here
    // the selection is "9.00" at index 25.
    EXPECT_EQ(lists.selectedRate, static_cast<int>(lists.rates.size()) - 1);
}

TEST_F(StreamFormatNegotiation, AGranularRangeSwitchesToWidthAndHeightLists) {
    Camera({Range(MEDIASUBTYPE_YUY2, 160, 640, 120, 480, 8)});
    const FormatLists lists = ListFormats(*config, MEDIASUBTYPE_YUY2);
    // Both ends of a range count: (640 - 160) / 8 + 1 = 61 widths and (480 - 120) / 8 + 1 = 46
    // heights, 2806 sizes in all. The height changes fastest, so the second size is 160 x 128.
    EXPECT_EQ(lists.sizes.size(), 61u * 46u);
    EXPECT_EQ(lists.sizes.front(), (FrameSize{160, 120}));
    EXPECT_EQ(lists.sizes[1], (FrameSize{160, 128}));
    EXPECT_EQ(lists.sizes.back(), (FrameSize{640, 480}));

    // With this many sizes the widths and heights are offered apart, and `selected` is an index
    // into `widths`, here the one of the current size.
    const SizePresentation shown = PresentSizes(lists.sizes, FrameSize{640, 480});
    ASSERT_TRUE(shown.separate);
    EXPECT_EQ(shown.widths.size(), 61u);
    EXPECT_EQ(shown.widths[static_cast<std::size_t>(shown.selected)], 640);

    // 320 has no current height, but the native 640 x 480 shape gives 240.
    const HeightChoice heights = HeightsForWidth(320, lists.sizes, lists.native, FrameSize{640, 480});
    EXPECT_EQ(heights.heights.size(), 46u);
    ASSERT_GE(heights.selected, 0);
    // 320 x 480 / 640 = 240, and 240 is on the grid because 240 - 120 is 15 steps of 8. Without a
    // matching height `selected` would be -1, which is why the range is checked before indexing.
    EXPECT_EQ(heights.heights[static_cast<std::size_t>(heights.selected)], 240);
    // 168 x 126 is off the grid, so nothing is preselected.
    EXPECT_EQ(HeightsForWidth(168, lists.sizes, lists.native, std::nullopt).selected, -1);
}

TEST(SizePresentationRules, ShortSetsAreOneListWithTheCurrentSizeElseTheFirst) {
    const std::vector<FrameSize> sizes{{160, 120}, {320, 240}, {640, 480}};
    EXPECT_FALSE(PresentSizes(sizes, FrameSize{320, 240}).separate);
    EXPECT_EQ(PresentSizes(sizes, FrameSize{320, 240}).selected, 1);
    // 800 x 600 is not in the set, so the choice falls back to the first entry, the same as with
    // no current size.
    EXPECT_EQ(PresentSizes(sizes, FrameSize{800, 600}).selected, 0);
    EXPECT_EQ(PresentSizes(sizes, std::nullopt).selected, 0);
    EXPECT_EQ(SizeLabel({640, 480}), "640 x 480");

    std::vector<FrameSize> thirty;
    // Thirty different widths with one height show that the number of sizes decides, not their
    // shape. Removing one gives 29, which is back to a single list.
    for (int i = 0; i < 30; ++i) thirty.push_back({100 + i, 100});
    EXPECT_TRUE(PresentSizes(thirty, std::nullopt).separate) << "30 sizes are shown apart";
    thirty.pop_back();
    EXPECT_FALSE(PresentSizes(thirty, std::nullopt).separate);

    // The current height wins at the current width, when it comes first.
    const std::vector<FrameSize> set{{640, 360}, {640, 400}, {640, 480}};
    // The native shape would point to 480 at index 2, but the current 640 x 400 is met first and
    // gives index 1. In the next line the current width is 320, so its height of 400 is not used
    // although the set contains it, and the native shape decides.
    EXPECT_EQ(HeightsForWidth(640, set, {{640, 480}}, FrameSize{640, 400}).selected, 1);
    EXPECT_EQ(HeightsForWidth(640, set, {{640, 480}}, FrameSize{320, 400}).selected, 2);
}

TEST_F(StreamFormatNegotiation, ApplyingSetsTheStoredSizeAndIntervalOnTheFirstAcceptingCapability) {
    Camera({Fixed(MEDIASUBTYPE_YUY2, 640, 480, 333333, 333333), Range(MEDIASUBTYPE_YUY2, 160, 640, 120, 480, 8),
            Fixed(MEDIASUBTYPE_MJPG, 1280, 720, 333333, 333333)});
    // 320 x 240 lies on the second capability's grid, and 1000000, which is 10 frames a second,
    // lies between its interval limits.
    Store(320, 240, 1000000, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(Traced(), (std::vector<std::string>{"SUCCESS!\n"})) << "the first try is taken, the rest not tried";
    const AM_MEDIA_TYPE now = Current();
    EXPECT_EQ(now.BitmapHeader()->biWidth, 320);
    EXPECT_EQ(now.BitmapHeader()->biHeight, 240);
    EXPECT_EQ(now.VideoInfo()->AvgTimePerFrame, 1000000);

    // -1 keeps the capability's own duration: only the size changes.
    Store(328, 248, -1, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(Traced(), (std::vector<std::string>{"SUCCESS!\n"}));
    EXPECT_EQ(Current().BitmapHeader()->biWidth, 328);
    EXPECT_EQ(Current().VideoInfo()->AvgTimePerFrame, 333333) << "the capability's own duration";

    // Off the grid: each YUY2 capability is tried once (the MJPG one never),
    // the result is still S_OK and the camera keeps its format.
    Store(321, 240, -1, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(Traced(), (std::vector<std::string>{"FAILED!\n", "FAILED!\n"}));
    // Callers cannot tell from the result that no format was taken; the trace lines and the
    // camera's current format show it.
    EXPECT_EQ(graph.ApplyStreamFormat(), S_OK);
    EXPECT_EQ(Current().BitmapHeader()->biWidth, 328);
}

TEST_F(StreamFormatNegotiation, AnAllZeroSubtypeOrMissingOptionsApplyNothing) {
    Camera({Range(MEDIASUBTYPE_YUY2, 160, 640, 120, 480, 8)});
    const AM_MEDIA_TYPE before = Current();
    EXPECT_EQ(graph.ApplyStreamFormat(), E_UNEXPECTED) << "nothing stored yet";

    Store(320, 240, -1, GUID_NULL);
    // No trace line means that not one capability was tried, although the call still reports S_OK.
    EXPECT_TRUE(Traced().empty());
    EXPECT_EQ(graph.ApplyStreamFormat(), S_OK);
    EXPECT_EQ(Current(), before);

    // A missing subtype reads as all zero; a missing size is an error.
    CSettings partial;
    partial.SetInt(kResolutionXOption, 320, 0);
    partial.SetInt(kResolutionYOption, 240, 0);
    partial.SetInt(kFrameIntervalOption, -1, 0);
    graph.SetVideoSourceSettings(&partial);
    EXPECT_EQ(graph.ApplyStreamFormat(), S_OK);
    EXPECT_EQ(Current(), before);
    // The height is missing this time. The subtype is missing too, yet the result is an error, so
    // the size options are required before the subtype can lead to a quiet S_OK.
    CSettings noHeight;
    noHeight.SetInt(kResolutionXOption, 320, 0);
    noHeight.SetInt(kFrameIntervalOption, -1, 0);
    graph.SetVideoSourceSettings(&noHeight);
    EXPECT_EQ(graph.ApplyStreamFormat(), E_UNEXPECTED);
    // Having no settings object at all gives the same error as a missing size.
    graph.SetVideoSourceSettings(nullptr);
    EXPECT_EQ(graph.ApplyStreamFormat(), E_UNEXPECTED);

    // All four options are stored in `settings` by now, so the error comes from this graph having
    // no capture device.
    dshow empty;
    empty.SetVideoSourceSettings(&settings);
    EXPECT_EQ(empty.ApplyStreamFormat(), E_UNEXPECTED) << "no camera, no capture pin";
}

TEST_F(StreamFormatNegotiation, TheStoredFormatSurvivesTheRegistryAndIsAppliedAtTheBuild) {
    Camera({Fixed(MEDIASUBTYPE_YUY2, 640, 480, 333333, 333333), Range(MEDIASUBTYPE_YUY2, 160, 640, 120, 480, 8)});
    // 480 and 360 are 40 and 30 steps above the minimum of 160 x 120, so the range capability can
    // take them. The fixed one in front of it cannot.
    Store(480, 360, -1, MEDIASUBTYPE_YUY2);

    // A fresh object can get the values only from the registry, so finding them shows that Store
    // wrote them there and not just to memory.
    CSettings reloaded;
    reloaded.SetKey(HKEY_CURRENT_USER, kKey);
    ASSERT_EQ(reloaded.Load(), 0);
    const std::optional<StoredStreamFormat> read = ReadStreamFormat(&reloaded);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 480);
    EXPECT_EQ(read->height, 360);
    // The marker for keeping the capability's duration is negative, so it has to come back from
    // the registry with its sign.
    EXPECT_EQ(read->frameInterval, -1);
    EXPECT_EQ(read->subtype, MEDIASUBTYPE_YUY2);
    COption* subtype = reloaded.Find(kSubtypeOption);
    ASSERT_NE(subtype, nullptr);
    // The subtype is stored as raw bytes, and 16 is the size of a GUID.
    EXPECT_EQ(subtype->GetType(), REG_BINARY);
    EXPECT_EQ(subtype->GetValue().GetLength(), 16);

    // ApplyStreamFormat is not called here: the camera leaves its first format of 640 x 480
    // because BuildGraph applies the stored one itself.
    graph.SetVideoSourceSettings(&reloaded);
    ASSERT_TRUE(graph.BuildGraph(false));
    EXPECT_EQ(Current().BitmapHeader()->biWidth, 480);
    EXPECT_EQ(Current().BitmapHeader()->biHeight, 360);
}
