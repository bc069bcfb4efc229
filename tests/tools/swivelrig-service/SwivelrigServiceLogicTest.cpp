// The service's answers and designations without its process.
#include <gtest/gtest.h>

#include "MountConfig.h"
#include "SwivelrigService.h"
#include "mount/SwivelrigProtocol.h"

using namespace swivelrig;

namespace {

// Joins the fields as they are, without escaping, so a test can append further fields through
// `param`, as in "V,10,12&device_handle=3".
std::string Req(const std::string& command, const std::string& param) {
    return std::string("prefix=") + kPrefix + "&command=" + command + "&param=" + param;
}

// One request and the exact reply it must get. `device` is the mount whose channel the request
// comes in on, or empty when it comes in on none.
struct AnswerCase {
    const char* name;
    std::string request;
    std::optional<int> device;
    std::string reply;
};

TEST(SwivelrigServiceLogic, BadRequestsGetErrorReplies) {
    SwivelrigService service;
    std::string error;
    // Mount 3 has no version and answers zoom with not_supported; mount 4 has one, so bad
    // camcorder parameters get as far as invalid_param there. With two mounts the valid indexes
    // are 0 and 1, which makes 2 the first one past the end.
    ASSERT_TRUE(service.Plug({3, "", "Basic"}, nullptr, &error));
    ASSERT_TRUE(service.Plug({4, "1.8", "Pro"}, nullptr, &error));
    const AnswerCase cases[] = {
        {"no prefix", "command=get_device_count&param=", std::nullopt, "result=error&reason=invalid_prefix"},
        {"wrong prefix", "prefix={x}&command=get_device_count&param=", std::nullopt, "result=error&reason=invalid_prefix"},
        {"empty", "", std::nullopt, "result=error&reason=invalid_prefix"},
        {"no command", std::string("prefix=") + kPrefix, std::nullopt, "result=error&reason=no_command"},
        {"unknown command", Req("dance", ""), std::nullopt, "result=error&reason=unknown_command"},
        {"index not a number", Req("get_device_id", "abc"), std::nullopt, "result=error&reason=invalid_param"},
        {"index past the end", Req("get_device_id", "2"), std::nullopt, "result=error&reason=no_device"},
        {"no such mount", Req("get_device_description", "9"), std::nullopt, "result=error&reason=no_device"},
        {"bad move", Req("move_to", "1,x"), 3, "result=error&reason=invalid_param"},
        {"move without comma", Req("move_by", "1"), 3, "result=error&reason=invalid_param"},
        {"not finite", Req("move_to", "nan,1"), 3, "result=error&reason=invalid_param"},
        {"huge", Req("move_to", "1e999,1"), 3, "result=error&reason=invalid_param"},
        {"no camcorder port", Req("zoom", "in"), 3, "result=error&reason=not_supported"},
        {"bad zoom", Req("zoom", "sideways"), 4, "result=error&reason=invalid_param"},
        {"step size out of range", Req("zoom_step_size", "11"), 4, "result=error&reason=invalid_param"},
        {"pan/tilt step out of range", Req("pan_tilt_step_size", "0"), 4, "result=error&reason=invalid_param"},
        {"led neither on nor off", Req("led", "bright"), 4, "result=error&reason=invalid_param"},
        {"removed device channel", Req("move_to", "0,0"), 7, "result=error&reason=no_device"},
        {"bad registration", Req("register_client", "nobody"), std::nullopt, "result=error&reason=invalid_registration"},
        {"unknown client", Req("register_client_send_device_description", "X,1,2"), std::nullopt,
         "result=error&reason=unknown_client"},
        {"registration for a missing mount", Req("register_client", "X,1,2&device_handle=8"), std::nullopt,
         "result=error&reason=no_device"},
    };
    for (const auto& c : cases) EXPECT_EQ(service.Handle(c.request, c.device, nullptr), c.reply) << c.name;
}

// Each row plugs one mount into a new service and checks its description: a mount with a version
// lists the camcorder keys, one without leaves them out.
TEST(SwivelrigServiceLogic, DescriptionsCarryTheKeysOfTheirModel) {
    const struct {
        const char* version;
        bool camcorderKeys;
    } table[] = {{"1.7", true}, {"1.8", true}, {"1.9", true}, {"", false}};
    for (const auto& row : table) {
        SwivelrigService service;
        std::string error;
        ASSERT_TRUE(service.Plug({2, row.version, "Rig"}, nullptr, &error));
        const std::string text = service.Handle(Req("get_device_description", "2"), std::nullopt, nullptr);
        SCOPED_TRACE(text);
        // rfind from position 0 matches only at the start, so this fixes the order of the first
        // fields as well as their values.
        EXPECT_EQ(text.rfind("result=ok&handle=2&x=0.000000&y=0.000000&", 0), 0u);
        EXPECT_NE(text.find(std::string("&version=") + row.version + "&"), std::string::npos);
        EXPECT_NE(text.find("&extended_name=Rig&"), std::string::npos);
        for (const char* key : {"&z=", "&auto_focus=", "&zoom_step_size=", "&zoom_speed="})
            EXPECT_EQ(text.find(key) != std::string::npos, row.camcorderKeys) << key;
        EXPECT_EQ(service.Handle(Req("get_device_description", ""), 2, nullptr), text);
    }
}

TEST(SwivelrigServiceLogic, CamcorderCommandsChangeTheStatus) {
    SwivelrigService service;
    std::string error;
    ASSERT_TRUE(service.Plug({1, "1.8", "Pro"}, nullptr, &error));
    // The order matters: the step size comes before the zooms, which then take z from 0 to 5, 10
    // and back to 5. On a 1.8 mount each zoom is a single step, so z does not depend on the time
    // taken.
    for (const char* command : {"zoom_step_size=5", "zoom=in", "zoom=in", "zoom=out", "auto_focus=on",
                                "LANC_zoom_speed=3", "LANC_toggle_record", "led=on", "pan_tilt_step_size=4"}) {
        const std::string text(command);
        // LANC_toggle_record has no '=': substr with npos takes the whole text as the command, and
        // the parameter is empty.
        const std::size_t eq = text.find('=');
        EXPECT_EQ(service.Handle(Req(text.substr(0, eq), eq == std::string::npos ? "" : text.substr(eq + 1)), 1,
                                 nullptr),
                  "result=ok")
            << command;
    }
    const auto mount = service.Mount(1);
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->z, 5);
    EXPECT_TRUE(mount->autoFocus);
    EXPECT_EQ(mount->zoomSpeed, 3);
    EXPECT_TRUE(mount->recording);
    EXPECT_TRUE(mount->led);
    EXPECT_EQ(mount->panTiltStepSize, 4);
    const std::string text = service.Handle(Req("get_device_description", "1"), std::nullopt, nullptr);
    EXPECT_NE(text.find("&z=5&auto_focus=on&zoom_step_size=5&zoom_speed=3"), std::string::npos) << text;
    service.Handle(Req("zoom", "home"), 1, nullptr);
    EXPECT_EQ(service.Mount(1)->z, 0);
}

// Follows one client through registration, a change of mount, and the removal and return of its
// mount. `sent` collects notifications and is cleared between steps, so that each count covers
// only the step before it.
TEST(SwivelrigServiceLogic, AClientHearsOnlyOfItsOwnMount) {
    SwivelrigService service;
    std::string error;
    std::vector<Notification> sent;
    ASSERT_TRUE(service.Plug({0, "1.8", "A"}, &sent, &error));
    EXPECT_TRUE(sent.empty());  // nobody registered yet
    // Without device_handle the client gets mount 0, the only one plugged in. The reply carries
    // the first two fields of the registration, while the pipe name below uses all three.
    EXPECT_EQ(service.Handle(Req("register_client", "V,10,11"), std::nullopt, &sent), "result=ok&client=V,10");
    // The parameter is the registration reply as it came, `result=ok&` included.
    EXPECT_EQ(service.Handle(Req("register_client_send_device_description", "result=ok&client=V,10"), std::nullopt,
                             &sent),
              "result=ok");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pipeName, std::string(kPipeName) + "_V,10,11");
    EXPECT_EQ(sent[0].text, std::string("prefix=") + kPrefix + "&handle=0&use_handle=0&version=1.8&status=initialized");
    sent.clear();
    ASSERT_TRUE(service.Plug({3, "1.7", "B"}, &sent, &error));
    EXPECT_TRUE(sent.empty());  // not this client's mount
    // Choosing mount 3 tells it that it left mount 0.
    EXPECT_EQ(service.Handle(Req("register_client", "V,10,12&device_handle=3"), std::nullopt, &sent),
              "result=ok&client=V,10");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].text.find("&handle=0&use_handle=0&version=1.8&status=removed"), std::string::npos);
    EXPECT_EQ(sent[0].pipeName, std::string(kPipeName) + "_V,10,11");  // the pipe of the first registration
    sent.clear();
    // The client has moved to mount 3, so this removal is reported to it, once.
    ASSERT_TRUE(service.Remove(3, &sent));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].text.find("&handle=3&use_handle=3&version=1.7&status=removed"), std::string::npos);
    sent.clear();
    ASSERT_TRUE(service.Plug({3, "1.7", "B"}, &sent, &error));  // back again: the client follows it
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[2].text.find("status=initialized"), std::string::npos);
    EXPECT_FALSE(service.Plug({3, "1.7", "B"}, &sent, &error));
    EXPECT_FALSE(service.Remove(42, &sent));
}

// Client V loses its mount and W never had one; a new mount with another handle then goes to V
// alone. V hears of it in three notifications, the last with status=initialized, and is offered
// nothing further after that.
TEST(SwivelrigServiceLogic, AClientWhoseMountWasRemovedIsOfferedTheNextOne) {
    SwivelrigService service;
    std::string error;
    std::vector<Notification> sent;
    ASSERT_TRUE(service.Plug({0, "1.8", "A"}, &sent, &error));
    service.Handle(Req("register_client", "V,10,11"), std::nullopt, &sent);
    // A second client that chose no mount at all.
    service.Handle(Req("register_client", "W,20,21&device_handle=-1"), std::nullopt, &sent);
    ASSERT_TRUE(service.Remove(0, &sent));
    sent.clear();
    ASSERT_TRUE(service.Plug({5, "1.9", "New"}, &sent, &error));
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& notification : sent) {
        EXPECT_EQ(notification.client, "V,10");
        EXPECT_NE(notification.text.find("&handle=5&use_handle=5&version=1.9&"), std::string::npos);
    }
    EXPECT_NE(sent.back().text.find("status=initialized"), std::string::npos);
    // With a mount in use, a further one is not offered.
    sent.clear();
    ASSERT_TRUE(service.Plug({6, "1.8", "Other"}, &sent, &error));
    EXPECT_TRUE(sent.empty());
}

TEST(SwivelrigServiceLogic, AVersion19MountZoomsUntilStoppedAndOlderOnesStepOnce) {
    std::uint64_t now = 1000;
    SwivelrigService service;
    // The lambda holds `now` by reference, so each `now +=` below moves the service's clock and a
    // zoom run of many steps needs no real waiting.
    service.SetClock([&] { return now; });
    std::string error;
    ASSERT_TRUE(service.Plug({1, "1.9", "Runs"}, nullptr, &error));
    ASSERT_TRUE(service.Plug({2, "1.8", "Steps"}, nullptr, &error));
    const auto send = [&](int handle, const std::string& command, const std::string& param) {
        EXPECT_EQ(service.Handle(Req(command, param), handle, nullptr), "result=ok") << command << "=" << param;
    };
    const auto zoomOf = [&](int handle) { return service.Mount(handle)->z; };
    for (int handle : {1, 2}) send(handle, "zoom_step_size", "2");
    for (int handle : {1, 2}) send(handle, "zoom", "in");
    EXPECT_EQ(zoomOf(1), 2);
    EXPECT_EQ(zoomOf(2), 2);
    // Four and a half intervals: the first step plus four more, of 2 each, make 10. The half keeps
    // the reading clear of an interval boundary.
    now += 4 * kZoomRunStepMs + kZoomRunStepMs / 2;
    EXPECT_EQ(zoomOf(1), 10) << "one step at the start and one per interval";
    EXPECT_EQ(zoomOf(2), 2) << "a 1.8 mount makes one step per zoom=in";
    EXPECT_NE(service.Handle(Req("get_device_description", "1"), std::nullopt, nullptr).find("&z=10&"),
              std::string::npos);
    send(1, "zoom", "stop");
    now += 50 * kZoomRunStepMs;
    EXPECT_EQ(zoomOf(1), 10);
    send(1, "zoom", "out");
    // Fifty steps of 2 are far more than the 10 left, so this also checks that z does not drop
    // below 0.
    now += 50 * kZoomRunStepMs;
    EXPECT_EQ(zoomOf(1), 0) << "the run ends at the wide end";
    send(1, "zoom", "in");
    // No time passes between the two commands, so only the initial step from 0 to 2 is left, and
    // the long wait must add nothing.
    send(1, "zoom", "stop_after_1_step");
    now += 50 * kZoomRunStepMs;
    EXPECT_EQ(zoomOf(1), 2);
    send(1, "zoom", "in");
    now += 1000 * kZoomRunStepMs;
    EXPECT_EQ(zoomOf(1), kZoomMax);
}

// With omitResult set the leading result field goes from successes and errors alike; the rest
// stays.
TEST(SwivelrigServiceLogic, RepliesWithoutResultOnDemand) {
    SwivelrigService service;
    service.omitResult = true;
    EXPECT_EQ(service.Handle(Req("get_device_count", ""), std::nullopt, nullptr), "device_count=0");
    EXPECT_EQ(service.Handle(Req("dance", ""), std::nullopt, nullptr), "reason=unknown_command");
}

TEST(MountConfigTest, ArgumentsAndFiles) {
    MountConfig mount;
    std::string error;
    ASSERT_TRUE(ParseMountArgument("3:1.8:Swivelrig Pro", &mount, &error));
    EXPECT_EQ(mount.handle, 3);
    EXPECT_EQ(mount.version, "1.8");
    EXPECT_EQ(mount.extendedName, "Swivelrig Pro");
    // Only the first two colons separate fields, so the name may contain more; an empty version is
    // allowed.
    ASSERT_TRUE(ParseMountArgument("0::A:B", &mount, &error));
    EXPECT_EQ(mount.version, "");
    EXPECT_EQ(mount.extendedName, "A:B");
    // Missing fields, a handle that is not a number, negative or too large, an unaccepted version
    // and an empty name all fail. So do '&' and '=' in the name, the characters that separate
    // fields in the service's text.
    for (const char* bad : {"", "3", "3:1.8", "x:1.8:A", "-1:1.8:A", "3:2.0:A", "3:1.8:", "3:1.8:a&b", "3:1.8:a=b",
                            "99999999:1.8:A"})
        EXPECT_FALSE(ParseMountArgument(bad, &mount, &error)) << bad;

    std::vector<MountConfig> mounts;
    // The devices key beside the mounts is no error, and a mount without a version gets an empty
    // one.
    ASSERT_TRUE(ParseMountsJson(R"({"devices":[{"friendly_name":"Cam"}],
        "mounts":[{"handle":0,"version":"1.9","extended_name":"A"},{"handle":3,"extended_name":"B"}]})",
                                &mounts, &error))
        << error;
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[1].handle, 3);
    EXPECT_EQ(mounts[1].version, "");
    // Input without a mounts list is valid and must empty the vector, which still holds two
    // entries from the call above.
    ASSERT_TRUE(ParseMountsJson(R"({"devices":[]})", &mounts, &error));
    EXPECT_TRUE(mounts.empty());
    // Rejected are a root that is not an object, broken JSON, a mounts value that is not a list,
    // fields of the wrong type, a missing name, and a handle used twice.
    for (const char* bad : {"[]", "{", R"({"mounts":{}})", R"({"mounts":[{"handle":"1","extended_name":"A"}]})",
                            R"({"mounts":[{"handle":1}]})", R"({"mounts":[{"handle":1,"version":1.8,"extended_name":"A"}]})",
                            R"({"mounts":[{"handle":1,"extended_name":"A"},{"handle":1,"extended_name":"B"}]})"})
        EXPECT_FALSE(ParseMountsJson(bad, &mounts, &error)) << bad;
}

}  // namespace
