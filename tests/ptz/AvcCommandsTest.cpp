/*
 * Checks the commands for a DV camcorder's zoom, focus, auto focus and recording, from the bytes
 * they send to the way they read answers. Fixture tests describe devices as JSON, register them
 * with Install, bind a transport by path and then look at what the simulated camcorder received or
 * how its state changed. Other tests use a scripted transport, or a fixed answer below the real
 * transport, to produce chosen results and short answers. The provider list is global, so Install
 * comes first in a fixture test and TearDown empties the list again.
 */
#include "ptz/AvcCommands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>

#include "platform/capture/CSimulationProvider.h"
#include "platform/capture/SimulationFile.h"
#include "platform/firewire/CAvcTransport.h"
#include "platform/media/CUnknown.h"
#include "platform/media/DeviceProviders.h"
#include "video/DeviceEnumeration.h"

using namespace platform;
using platform::firewire::AvcBytes;

namespace {

// A JSON member without surrounding braces, since Device puts it inside an object. The interval is
// in units of 100 ns.
const char* kRgb = R"("capabilities": [{"subtype": "RGB24", "width": 160, "height": 120, "min_frame_interval": 333333}])";

const char* kDvCapability = R"("capabilities": [{"subtype": "dvsd", "width": 720, "height": 480, "min_frame_interval": 333667}])";

// The pieces are joined without escaping, so a path must hold no quotes or backslashes, and extra
// has to bring its own leading comma. The friendly name is the path plus " cam", which Record
// repeats.
std::string Device(const std::string& kind, const std::string& path, const std::string& capabilities = kRgb,
                   const std::string& extra = "") {
    return R"({"friendly_name": ")" + path + R"( cam", "kind": ")" + kind + R"(", "device_path": ")" + path + "\", " +
           capabilities + extra + "}";
}

// The default "{}" sets no option and leaves the simulator's own values in force.
std::string Camcorder(const std::string& path, const std::string& options = "{}") {
    return Device("dv_camcorder", path, kRgb, ", \"camcorder\": " + options);
}

// Name and path agree with what Device writes, so a lookup by either one leads to the same device.
DeviceRecord Record(const std::string& path) {
    DeviceRecord r;
    r.name = path + " cam";
    r.path = path;
    return r;
}

// Simulated devices for one test, and the transports bound from them as the
// pan/tilt/zoom layer binds them: by path, then asked for the transport.
class AvcCommandsTest : public ::testing::Test {
protected:
    // Joins the device objects into one document, parses it and registers the provider. It returns
    // void because ASSERT_TRUE needs that. m_provider is null until then, so CamcorderAt can be
    // used only afterwards.
    void Install(const std::vector<std::string>& devices) {
        std::string json = "{\"devices\": [";
        for (std::size_t i = 0; i < devices.size(); ++i) json += (i ? "," : "") + devices[i];
        json += "]}";
        std::vector<capture::SimulatedDevice> parsed;
        std::string error;
        ASSERT_TRUE(capture::ParseSimulation(json, &parsed, &error)) << error;
        m_provider = std::make_shared<capture::CSimulationProvider>(std::move(parsed));
        DeviceProviders::Add(m_provider);
    }
    void TearDown() override {
        // Tests reuse paths such as sim:dv, and a provider left behind could answer for the next
        // test's device.
        for (auto& p : DeviceProviders::All()) DeviceProviders::Remove(p);
    }
    ComPtr<IAMExtTransport> Transport(const std::string& path) {
        auto filter = ComPtr<IBaseFilter>::Adopt(FindDeviceFilter(Record(path), CATEGORY_VIDEO_INPUT, MATCH_BY_PATH));
        return filter.As<IAMExtTransport>();
    }
    std::shared_ptr<firewire::CSimulatedCamcorder> CamcorderAt(const std::string& path) { return m_provider->Camcorder(path); }

    std::shared_ptr<capture::CSimulationProvider> m_provider;
};

// A transport that answers with a script, for the rules about results.
class ScriptedTransport : public CUnknown, public IAMExtTransport {
public:
    DECLARE_IUNKNOWN
    HRESULT GetTransportBasicParameters(std::int32_t param, std::int32_t* value, std::uint8_t* data) override {
        params.push_back(param);
        lengths.push_back(*value);
        // Copies at most the length the caller gave and leaves *value as it was. Bytes past a
        // short answer keep what the caller had put there.
        for (std::size_t i = 0; i < answer.size() && i < static_cast<std::size_t>(*value); ++i) data[i] = answer[i];
        return result;
    }
    HRESULT put_Mode(std::int32_t m) override {
        modesPut.push_back(m);
        return result;
    }
    // The mode is written even when the result is a failure, so a caller that used it without
    // looking at the result would be caught.
    HRESULT get_Mode(std::int32_t* m) override {
        *m = mode;
        return result;
    }
    HRESULT result = S_OK;
    AvcBytes answer;
    std::int32_t mode = 0;
    std::vector<std::int32_t> params, lengths, modesPut;
};

}  // namespace

TEST_F(AvcCommandsTest, EveryOperationSendsItsBytesToTheCamcorder) {
    Install({Camcorder("sim:dv")});
    auto transport = Transport("sim:dv");
    ASSERT_TRUE(transport);
    auto camcorder = CamcorderAt("sim:dv");
    struct Case {
        const char* name;
        std::function<bool(IAMExtTransport*)> call;
        AvcBytes sent;
    };
    // Shared so that the copy inside the std::function and the check at the end see the same int.
    // 7 is none of the possible states 1, 0 and -1, so it shows whether the state was written.
    const auto state = std::make_shared<int>(7);
    // Only the sign of a zoom or focus step matters: 1, 5 and INT_MAX send the same bytes, and
    // INT_MIN is included because its negation does not fit an int. The first byte is 0x00 for a
    // control command and 0x01 for a status query. The record state row must stay behind record
    // pause, whose effect it reads.
    const Case cases[] = {
        {"zoom 5", [](IAMExtTransport* t) { return AvcZoom(t, 5); }, {0x00, 0x38, 0xC4, 0x3F}},
        {"zoom 1", [](IAMExtTransport* t) { return AvcZoom(t, 1); }, {0x00, 0x38, 0xC4, 0x3F}},
        {"zoom max", [](IAMExtTransport* t) { return AvcZoom(t, INT_MAX); }, {0x00, 0x38, 0xC4, 0x3F}},
        {"zoom -1", [](IAMExtTransport* t) { return AvcZoom(t, -1); }, {0x00, 0x38, 0xC4, 0x41}},
        {"zoom min", [](IAMExtTransport* t) { return AvcZoom(t, INT_MIN); }, {0x00, 0x38, 0xC4, 0x41}},
        {"zoom 0", [](IAMExtTransport* t) { return AvcZoom(t, 0); }, {0x00, 0x38, 0xC4, 0x60}},
        {"focus 3", [](IAMExtTransport* t) { return AvcFocus(t, 3); }, {0x00, 0x38, 0xC1, 0x3F}},
        {"focus -2", [](IAMExtTransport* t) { return AvcFocus(t, -2); }, {0x00, 0x38, 0xC1, 0x41}},
        {"focus 0", [](IAMExtTransport* t) { return AvcFocus(t, 0); }, {0x00, 0x38, 0xC1, 0x60}},
        {"auto focus off", [](IAMExtTransport* t) { return AvcSetAutoFocus(t, false); }, {0x00, 0x38, 0xC8, 0x01}},
        {"auto focus on", [](IAMExtTransport* t) { return AvcSetAutoFocus(t, true); }, {0x00, 0x38, 0xC8, 0x00}},
        {"auto focus status", [](IAMExtTransport* t) { return AvcGetAutoFocus(t); }, {0x01, 0x38, 0xC8, 0xFF}},
        {"capability", [](IAMExtTransport* t) { return AvcSupportsZoom(t); }, {0x01, 0x38, 0x72, 0xFF, 0xFF, 0xFF}},
        {"record", [](IAMExtTransport* t) { return SetRecordMode(t, true); }, {0x00, 0x20, 0xC2, 0x75}},
        {"record pause", [](IAMExtTransport* t) { return SetRecordMode(t, false); }, {0x00, 0x20, 0xC2, 0x7D}},
        {"record state", [state](IAMExtTransport* t) { return GetRecordMode(t, *state); }, {0x01, 0x20, 0xD0, 0x7F}},
    };
    for (const Case& c : cases) {
        camcorder->ClearCommands();
        EXPECT_TRUE(c.call(transport.get())) << c.name;
        const auto received = camcorder->Commands();
        ASSERT_EQ(received.size(), 1u) << c.name;
        EXPECT_EQ(received[0].command, c.sent) << c.name;
    }
    EXPECT_EQ(*state, 0) << "the record state read after record-pause";
}

TEST_F(AvcCommandsTest, ZoomAndFocusMoveTheCamcorderUntilStopped) {
    Install({Camcorder("sim:dv", R"({"zoom": {"min": 0, "max": 1000, "position": 0, "speed": 500},
                                     "focus": {"min": 0, "max": 100, "position": 50, "speed": 100}})")});
    auto transport = Transport("sim:dv");
    auto camcorder = CamcorderAt("sim:dv");
    std::atomic<std::uint32_t> now{0};
    // A clock under the test's control makes the distances exact. Speed counts units per 1000 ms,
    // so 200 ms of zoom at 500 give the 100 expected below.
    camcorder->SetClock([&] { return now.load(); });

    ASSERT_TRUE(AvcZoom(transport.get(), 5));
    now = 200;
    EXPECT_EQ(camcorder->ZoomPosition(), 100);
    ASSERT_TRUE(AvcZoom(transport.get(), 0));
    now = 2000;
    // The 1800 ms after the stop must add nothing.
    EXPECT_EQ(camcorder->ZoomPosition(), 100);
    ASSERT_TRUE(AvcZoom(transport.get(), -5));
    now = 2100;
    // A negative step runs back for 100 ms: 100 - 50 = 50.
    EXPECT_EQ(camcorder->ZoomPosition(), 50);

    ASSERT_TRUE(AvcFocus(transport.get(), -1));
    now = 2300;
    ASSERT_TRUE(AvcFocus(transport.get(), 0));
    now = 9000;
    // Focus ran down for 200 ms at 100 a second, so 50 - 20 = 30; the 6700 ms after the stop
    // change nothing.
    EXPECT_EQ(camcorder->FocusPosition(), 30);
}

TEST_F(AvcCommandsTest, AutoFocusReadsBackAsSet) {
    Install({Camcorder("sim:dv", R"({"auto_focus": false})")});
    auto transport = Transport("sim:dv");
    // A false alone could also mean a failed read, so true is read back in between to show that
    // the query works.
    EXPECT_FALSE(AvcGetAutoFocus(transport.get()));
    ASSERT_TRUE(AvcSetAutoFocus(transport.get(), true));
    EXPECT_TRUE(AvcGetAutoFocus(transport.get()));
    ASSERT_TRUE(AvcSetAutoFocus(transport.get(), false));
    EXPECT_FALSE(AvcGetAutoFocus(transport.get()));
}

TEST_F(AvcCommandsTest, TheRecordStateIsOneForRecordZeroForPauseAndMinusOneForEverythingElse) {
    const std::pair<const char*, int> modes[] = {
        {"record", 1},     {"record_pause", 0}, {"play", -1},   {"play_pause", -1},
        {"stop", -1},      {"fast_forward", -1}, {"rewind", -1},
    };
    std::vector<std::string> devices;
    for (const auto& [mode, expected] : modes)
        devices.push_back(Camcorder(std::string("sim:") + mode, std::string(R"({"transport_mode": ")") + mode + "\"}"));
    Install(devices);
    for (const auto& [mode, expected] : modes) {
        // 99 lies outside the possible states and shows whether the variable was written. For
        // modes that have nothing to do with recording the call still succeeds: -1 is a valid
        // answer there, not an error.
        int state = 99;
        EXPECT_TRUE(GetRecordMode(Transport(std::string("sim:") + mode).get(), state)) << mode;
        EXPECT_EQ(state, expected) << mode;
    }
    // During playback the program can still start recording, and reads it back.
    auto playing = Transport("sim:play");
    ASSERT_TRUE(SetRecordMode(playing.get(), true));
    int state = 99;
    ASSERT_TRUE(GetRecordMode(playing.get(), state));
    EXPECT_EQ(state, 1);
    ASSERT_TRUE(SetRecordMode(playing.get(), false));
    ASSERT_TRUE(GetRecordMode(playing.get(), state));
    EXPECT_EQ(state, 0);
}

TEST_F(AvcCommandsTest, FailedCallsReadAsAutoFocusOffRecordUnknownAndNoZoom) {
    // The numbers are the opcodes in decimal: 200 is 0xC8 for auto focus, 208 is 0xD0 for the
    // record state and 114 is 0x72 for the zoom capability. Auto focus is on and recording runs,
    // so a read that ignored the failure would give true and 1.
    Install({Camcorder("sim:dv", R"({"auto_focus": true, "transport_mode": "record", "not_implemented": [200, 208, 114]})"),
             Camcorder("sim:dv-nozoom", R"({"zoom_capability": false})")});
    auto transport = Transport("sim:dv");
    EXPECT_FALSE(AvcGetAutoFocus(transport.get()));
    int state = 99;
    EXPECT_FALSE(GetRecordMode(transport.get(), state));
    EXPECT_EQ(state, -1);
    EXPECT_FALSE(AvcSupportsZoom(transport.get()));
    EXPECT_TRUE(CamcorderAt("sim:dv")->AutoFocus()) << "the camcorder itself was not changed";
    // A camcorder without the zoom command refuses it, and the refusal is the result.
    EXPECT_FALSE(AvcZoom(Transport("sim:dv-nozoom").get(), 1));
    EXPECT_EQ(CamcorderAt("sim:dv-nozoom")->ZoomDirection(), 0);
}

TEST(AvcCommandResults, OnlyTheRulesOfEachOperationMakeItTrue) {
    // expected is what the function returns; length is the size of the command handed to the
    // transport, 6 bytes for the capability query and 4 for the others.
    struct Case {
        const char* name;
        HRESULT result;
        AvcBytes answer;
        std::function<bool(IAMExtTransport*)> call;
        bool expected;
        std::int32_t length;
    };
    const auto zoom = [](IAMExtTransport* t) { return AvcZoom(t, 1); };
    const auto focus = [](IAMExtTransport* t) { return AvcFocus(t, -1); };
    const auto autoFocus = [](IAMExtTransport* t) { return AvcSetAutoFocus(t, true); };
    const auto getAutoFocus = [](IAMExtTransport* t) { return AvcGetAutoFocus(t); };
    const auto supports = [](IAMExtTransport* t) { return AvcSupportsZoom(t); };
    // Success means exactly S_OK: S_FALSE is not a failure code, yet it reads as false. Auto focus
    // is on when byte 3 is 0x00. Zoom support is bit 0x40 of byte 4 alone, so 0xBF there fails, as
    // 0xBF & 0x40 is 0, while the same bit in bytes 3 and 5 does not help.
    const Case cases[] = {
        {"zoom ok", S_OK, {}, zoom, true, 4},
        {"zoom S_FALSE", S_FALSE, {}, zoom, false, 4},
        {"zoom failed", E_FAIL, {}, zoom, false, 4},
        {"focus ok", S_OK, {}, focus, true, 4},
        {"focus failed", firewire::kHrRejected, {}, focus, false, 4},
        {"auto focus ok", S_OK, {}, autoFocus, true, 4},
        {"auto focus failed", firewire::kHrNotImplemented, {}, autoFocus, false, 4},
        {"status on", S_OK, {0x0C, 0x38, 0xC8, 0x00}, getAutoFocus, true, 4},
        {"status off", S_OK, {0x0C, 0x38, 0xC8, 0x01}, getAutoFocus, false, 4},
        {"status failed though on", E_FAIL, {0x0C, 0x38, 0xC8, 0x00}, getAutoFocus, false, 4},
        {"status S_FALSE though on", S_FALSE, {0x0C, 0x38, 0xC8, 0x00}, getAutoFocus, false, 4},
        {"zoom bit", S_OK, {0x0C, 0x38, 0x72, 0x00, 0x40, 0x00}, supports, true, 6},
        {"all bits", S_OK, {0x0C, 0x38, 0x72, 0xFF, 0xFF, 0xFF}, supports, true, 6},
        {"all but the zoom bit", S_OK, {0x0C, 0x38, 0x72, 0xFF, 0xBF, 0xFF}, supports, false, 6},
        {"byte 4 is 0x00", S_OK, {0x0C, 0x38, 0x72, 0x40, 0x00, 0x40}, supports, false, 6},
        {"zoom bit but failed", E_FAIL, {0x0C, 0x38, 0x72, 0x00, 0x40, 0x00}, supports, false, 6},
    };
    for (const Case& c : cases) {
        // A new transport for each row keeps the record to this one call, so the comparisons below
        // also prove that exactly one command was sent.
        ComPtr<ScriptedTransport> t(new ScriptedTransport());
        t->result = c.result;
        t->answer = c.answer;
        EXPECT_EQ(c.call(t.get()), c.expected) << c.name;
        EXPECT_EQ(t->params, std::vector<std::int32_t>{ED_RAW_EXT_DEV_CMD}) << c.name;
        EXPECT_EQ(t->lengths, std::vector<std::int32_t>{c.length}) << c.name;
    }
}

// A camcorder that answers every command with fixed bytes.
class FixedAnswer : public firewire::IAvcChannel {
public:
    explicit FixedAnswer(AvcBytes answer) : m_answer(std::move(answer)) {}
    // Ignores the command and reports a completed exchange, which leaves the length and content of
    // the answer as the only things that vary.
    bool Transact(const AvcBytes&, AvcBytes* response) override {
        *response = m_answer;
        return true;
    }

private:
    AvcBytes m_answer;
};

TEST(AvcCommandResults, StatusReadsUseOnlyTheBytesTheCamcorderReturned) {
    struct Case {
        const char* name;
        AvcBytes answer;
        std::function<bool(IAMExtTransport*)> call;
        bool expected;
    };
    const auto getAutoFocus = [](IAMExtTransport* t) { return AvcGetAutoFocus(t); };
    const auto supports = [](IAMExtTransport* t) { return AvcSupportsZoom(t); };
    // The capability query itself has 0xFF in byte 4, and that includes bit 0x40. With an answer
    // cut after byte 3, reading the buffer regardless of length would find zoom support in the
    // query's own bytes. Cut after byte 4, the deciding byte has arrived and counts.
    const Case cases[] = {
        // The query's own 0xFF operands are still in the buffer past a short answer.
        {"capability cut after byte 3", {0x0C, 0x38, 0x72, 0xFF}, supports, false},
        {"capability cut after byte 4", {0x0C, 0x38, 0x72, 0x00, 0x40}, supports, true},
        {"full capability", {0x0C, 0x38, 0x72, 0x00, 0x40, 0x00}, supports, true},
        {"auto focus status without its operand", {0x0C, 0x38, 0xC8}, getAutoFocus, false},
        {"auto focus on", {0x0C, 0x38, 0xC8, 0x00}, getAutoFocus, true},
    };
    for (const Case& c : cases) {
        ComPtr<IAMExtTransport> transport(new firewire::CAvcTransport(std::make_shared<FixedAnswer>(c.answer)));
        EXPECT_EQ(c.call(transport.get()), c.expected) << c.name;
    }
}

TEST(AvcCommandResults, RecordModesGoThroughTheTransportMode) {
    struct Case {
        HRESULT result;
        std::int32_t mode;
        bool ok;
        int state;
    };
    // The failing rows carry modes that would give 1 or 0 on success, and the state must still be
    // -1. Mode 0 is neither of the two record modes.
    const Case cases[] = {
        {S_OK, ED_MODE_RECORD, true, 1},   {S_OK, ED_MODE_RECORD_FREEZE, true, 0}, {S_OK, ED_MODE_PLAY, true, -1},
        {S_OK, 0, true, -1},               {E_FAIL, ED_MODE_RECORD, false, -1},    {E_NOTIMPL, ED_MODE_RECORD_FREEZE, false, -1},
    };
    for (const Case& c : cases) {
        ComPtr<ScriptedTransport> t(new ScriptedTransport());
        t->result = c.result;
        t->mode = c.mode;
        int state = 42;
        EXPECT_EQ(GetRecordMode(t.get(), state), c.ok) << c.mode;
        EXPECT_EQ(state, c.state) << c.mode;
    }
    ComPtr<ScriptedTransport> t(new ScriptedTransport());
    EXPECT_TRUE(SetRecordMode(t.get(), true));
    EXPECT_TRUE(SetRecordMode(t.get(), false));
    // Record pause is sent as the freeze mode, the same one that GetRecordMode reads as 0.
    EXPECT_EQ(t->modesPut, (std::vector<std::int32_t>{ED_MODE_RECORD, ED_MODE_RECORD_FREEZE}));
    t->result = S_FALSE;
    EXPECT_FALSE(SetRecordMode(t.get(), true));
}

TEST(AvcCommandResults, AnAbsentTransportDoesNothingAndGivesFalse) {
    EXPECT_FALSE(AvcZoom(nullptr, 1));
    EXPECT_FALSE(AvcFocus(nullptr, -1));
    EXPECT_FALSE(AvcSetAutoFocus(nullptr, true));
    EXPECT_FALSE(AvcGetAutoFocus(nullptr));
    EXPECT_FALSE(AvcSupportsZoom(nullptr));
    EXPECT_FALSE(SetRecordMode(nullptr, true));
    // The state is set to -1 even without a transport, so the 5 must not survive.
    int state = 5;
    EXPECT_FALSE(GetRecordMode(nullptr, state));
    EXPECT_EQ(state, -1);
    EXPECT_FALSE(HasDvOutput(nullptr));
}

TEST_F(AvcCommandsTest, DvOutputIsAnOutputPinOfferingDvsdInEitherCase) {
    // sim:dv declares only RGB24, so its DV output comes from being a camcorder. The GUID of
    // sim:upper starts with 44535644, the letters DVSD stored low byte first; lower-case dvsd
    // gives a different GUID, and both have to count.
    Install({Device("webcam", "sim:usb"), Camcorder("sim:dv"),
             Device("webcam", "sim:lower", kDvCapability),
             Device("webcam", "sim:upper",
                    R"("capabilities": [{"subtype": "{44535644-0000-0010-8000-00AA00389B71}", "width": 720, "height": 480, "min_frame_interval": 333667}])")});
    const std::pair<const char*, bool> cases[] = {
        {"sim:usb", false}, {"sim:dv", true}, {"sim:lower", true}, {"sim:upper", true}};
    for (const auto& [path, dv] : cases) {
        auto filter = ComPtr<IBaseFilter>::Adopt(FindDeviceFilter(Record(path), CATEGORY_VIDEO_INPUT, MATCH_BY_PATH));
        ASSERT_TRUE(filter) << path;
        EXPECT_EQ(HasDvOutput(filter.get()), dv) << path;
    }
}

TEST_F(AvcCommandsTest, OnlyADvCamcorderThatReportsTheZoomCommandSupportsOpticalZoom) {
    Install({Device("webcam", "sim:usb"),
             Device("webcam", "sim:usb-dv", kDvCapability),
             Camcorder("sim:dv"), Camcorder("sim:dv-nozoom", R"({"zoom_capability": false})"),
             Camcorder("sim:dv-nocap", R"({"not_implemented": [114]})")});
    const AvcBytes capability{0x01, 0x38, 0x72, 0xFF, 0xFF, 0xFF};
    struct Case {
        const char* path;
        bool zooms;
        bool asked;  // whether the capability query reached a camcorder
    };
    // A webcam drops out before the query, for want of a DV output or of a transport. Where asked
    // is true and zooms is false, the query did go out, and its answer or refusal decided.
    const Case cases[] = {
        {"sim:usb", false, false},     // a USB webcam: no DV output
        {"sim:usb-dv", false, false},  // DV output but no transport
        {"sim:dv", true, true},
        {"sim:dv-nozoom", false, true},  // capability byte 4 is 0x00
        {"sim:dv-nocap", false, true},
        {"sim:none", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SupportsOpticalZoom(Record(c.path)), c.zooms) << c.path;
        if (auto camcorder = CamcorderAt(c.path)) {
            const auto received = camcorder->Commands();
            ASSERT_EQ(received.size(), c.asked ? 1u : 0u) << c.path;
            if (c.asked) {
                EXPECT_EQ(received[0].command, capability) << c.path;
            }
        } else {
            EXPECT_FALSE(c.asked) << c.path;
        }
    }
    // A record without a path is found by its name.
    DeviceRecord byName = Record("sim:dv");
    byName.path = "unknown";
    EXPECT_TRUE(SupportsOpticalZoom(byName));
}
