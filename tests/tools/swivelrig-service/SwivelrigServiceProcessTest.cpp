// The built tools/swivelrig-service as a process, met through the real channels.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <fstream>

#include "mount/ChannelNames.h"
#include "mount/ServiceChannel.h"
#include "mount/SwivelrigProtocol.h"
#include "mount/SwivelrigServiceProcess.h"
#include "platform/ipc/IpcNames.h"
#include "platform/kernel/Paths.h"
#include "platform/service/ServiceState.h"

using namespace swivelrig;

namespace {

// A failed Transact gives the marker "<no exchange>", which no reply in these tests equals, so one
// EXPECT_EQ covers both the transport and the answer. The channel is taken by reference, so a test
// can still ask it for LastError afterwards. An empty text skips Append and sends the request
// buffer as it was constructed.
std::string Exchange(ServiceChannel& channel, const std::string& text) {
    CBuffer request, reply;
    if (!text.empty()) request.Append(text.c_str());
    if (!channel.Transact(request, reply)) return "<no exchange>";
    return reply.GetString();
}

// The parts are joined as they are, with no escaping. An '&' inside param would begin another
// field, and the move_to row below adds device_handle the same way.
std::string Req(const std::string& command, const std::string& param) {
    return std::string("prefix=") + kPrefix + "&command=" + command + "&param=" + param;
}

// The shared-memory objects of this test's namespace.
std::vector<std::string> OurObjects() {
    const std::string name = platform::PosixObjectName("probe");
    // The scope is what lies between the first character and the first dot. With a name such as
    // "/abc.probe" the dot is at 4, so substr(1, 3) gives "abc".
    const std::string scope = name.substr(1, name.find('.') - 1);
    std::vector<std::string> found;
    if (DIR* dir = opendir("/dev/shm")) {
        // rfind with position 0 is a prefix test, so objects of other scopes in the shared folder
        // are left out. A folder that cannot be opened gives an empty list.
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name).rfind(scope, 0) == 0) found.push_back(entry->d_name);
        closedir(dir);
    }
    return found;
}

TEST(SwivelrigServiceProcess, PublishesItsStateAndCleansUpOnSigterm) {
    test::SwivelrigServiceProcess service;
    ASSERT_TRUE(service.Start({"--mount", "0:1.8:A", "--mount", "3::B"})) << service.Stderr();
    EXPECT_EQ(platform::QueryServiceState(kServiceName), platform::SERVICE_RUNNING);
    // One channel belongs to the service itself and one to each of the two mounts. This count also
    // shows that OurObjects does find objects, which gives the empty result after Terminate its
    // meaning.
    EXPECT_EQ(OurObjects().size(), 12u);  // three channels of four objects
    const auto log = service.Log();
    // The two entries must exist before they are indexed. More may follow them, so only a lower
    // bound is asked for.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].value("state", ""), "start_pending");
    EXPECT_EQ(log[1].value("state", ""), "running");
    EXPECT_EQ(service.Terminate(), 0);
    EXPECT_EQ(platform::QueryServiceState(kServiceName), platform::SERVICE_STOPPED);
    EXPECT_TRUE(OurObjects().empty());
    ServiceChannel channel;
    EXPECT_FALSE(channel.Open(ServiceChannelName()));
    EXPECT_NE(access((platform::RuntimeFolder() + "/swivelrig-service.control").c_str(), F_OK), 0);
}

TEST(SwivelrigServiceProcess, SurvivesBadRequestsAndLogsEachOne) {
    test::SwivelrigServiceProcess service;
    ASSERT_TRUE(service.Start({"--mount", "3::B"})) << service.Stderr();
    ServiceChannel channel;
    ASSERT_TRUE(channel.Open(ServiceChannelName()));
    // The requests share one channel and run in this order, so each row also shows that the
    // service outlived the row before. The get_device_id number is outside the range of a signed
    // 64-bit integer and must be refused, not wrapped or clamped.
    const std::pair<std::string, std::string> table[] = {
        {"", "result=error&reason=invalid_prefix"},
        {std::string(4095, '&'), "result=error&reason=invalid_prefix"},
        {std::string(4095, '='), "result=error&reason=invalid_prefix"},
        {std::string(5000, 'x'), "result=error&reason=invalid_prefix"},  // too long: the service sees nothing
        {std::string("prefix=") + kPrefix + "&command=\xff\xfe&param=\x01", "result=error&reason=unknown_command"},
        {Req("get_device_id", "-99999999999999999999"), "result=error&reason=invalid_param"},
        {Req("move_to", "1,2") + "&device_handle=zz", "result=error&reason=invalid_param"},
    };
    for (const auto& [request, reply] : table) EXPECT_EQ(Exchange(channel, request), reply) << request.substr(0, 60);
    EXPECT_EQ(Exchange(channel, Req("get_device_count", "")), "result=ok&device_count=1");
    const auto requests = service.Requests();
    // Seven rows and the final valid request make eight entries: a refused request is logged too.
    ASSERT_EQ(requests.size(), std::size(table) + 1);
    // Index 3 is the row of 5000 characters. The default of 99 makes a missing length field fail
    // instead of passing as 0.
    EXPECT_EQ(requests[3].value("length", 99u), 0u);
    EXPECT_EQ(requests.back().value("command", ""), "get_device_count");
    EXPECT_EQ(requests.back().value("channel", ""), "service");
}

TEST(SwivelrigServiceProcess, MountsComeFromTheSimulationFileAndTheControlSocket) {
    test::TempDir dir("swivelrig-sim");
    const std::string file = dir.str() + "/simulation.json";
    std::ofstream(file) << R"({"devices":[{"friendly_name":"Sim Cam","kind":"webcam"}],
        "mounts":[{"handle":2,"version":"1.7","extended_name":"Seven"}]})";
    // The service takes the variable from the environment it is started with, so it is set before
    // Start and removed once the service is up, to keep it from later tests.
    setenv("VISTRELO_SIMULATION", file.c_str(), 1);
    test::SwivelrigServiceProcess service;
    ASSERT_TRUE(service.Start({})) << service.Stderr();
    unsetenv("VISTRELO_SIMULATION");
    EXPECT_EQ(service.Control("handles"), "ok 2");
    EXPECT_EQ(service.Control("plug 5 - Plain rig"), "ok");
    EXPECT_EQ(service.Control("plug 5 - Again"), "error: handle 5 is plugged in already");
    EXPECT_EQ(service.Control("plug 6 2.0 Bad"), "error: version must be 1.7, 1.8, 1.9 or none");
    // The duplicate handle and the refused version must both leave the list unchanged.
    EXPECT_EQ(service.Control("handles"), "ok 2,5");
    ServiceChannel device;
    ASSERT_TRUE(device.Open(DeviceChannelName(5)));
    // The reply carries the position reached, not the one asked for: x stops at -170 although the
    // step was -400, while y takes its whole step of 10.
    EXPECT_EQ(Exchange(device, Req("move_by", "-400,10")), "result=ok&x=-170.000000&y=10.000000");
    EXPECT_EQ(service.Control("remove 2"), "ok");
    EXPECT_EQ(service.Control("remove 2"), "error: no mount 2");
    EXPECT_EQ(service.Control("fault nonsense"), "error: unknown fault");
    EXPECT_EQ(service.Control("dance"), "error: unknown command");
    // Removing a mount must take its channel away as well, while the service keeps running.
    ServiceChannel gone;
    EXPECT_FALSE(gone.Open(DeviceChannelName(2)));
    EXPECT_EQ(service.Control("stop"), "ok");
    EXPECT_EQ(service.WaitExit(), 0);
}

TEST(SwivelrigServiceProcess, RefusesABadStartAndASecondInstance) {
    test::TempDir dir("swivelrig-sim");
    const std::string file = dir.str() + "/bad.json";
    std::ofstream(file) << R"({"mounts":[{"handle":1}]})";
    {
        // The block ends this process object before the next one starts, so the two refusals
        // cannot disturb each other.
        test::SwivelrigServiceProcess bad;
        // Start gets false wherever the process is expected to end by itself. It must still return
        // true, and the outcome is read from WaitExit.
        ASSERT_TRUE(bad.Start({"--simulation", file}, false));
        EXPECT_EQ(bad.WaitExit(), 64);
        EXPECT_NE(bad.Stderr().find("extended_name"), std::string::npos) << bad.Stderr();
    }
    {
        test::SwivelrigServiceProcess bad;
        ASSERT_TRUE(bad.Start({"--mount", "1:9:X"}, false));
        EXPECT_EQ(bad.WaitExit(), 64);
    }
    test::SwivelrigServiceProcess first, second;
    ASSERT_TRUE(first.Start({}));
    ASSERT_TRUE(second.Start({}, false));
    EXPECT_EQ(second.WaitExit(), 2);
    // The second instance has ended by now, and its exit must not have overwritten the state
    // published by the first.
    EXPECT_EQ(platform::QueryServiceState(kServiceName), platform::SERVICE_RUNNING);
}

TEST(SwivelrigServiceProcess, WithoutDoneTheReplyIsStillWrittenButNeverAnnounced) {
    test::SwivelrigServiceProcess service;
    ASSERT_TRUE(service.Start({})) << service.Stderr();
    ServiceChannel channel;
    ASSERT_TRUE(channel.Open(ServiceChannelName()));
    // With the fault on, the client gives up with ETIMEDOUT. Once it is off, the same open channel
    // must work again without being reopened.
    ASSERT_EQ(service.Control("fault no_done on"), "ok");
    EXPECT_EQ(Exchange(channel, Req("get_device_count", "")), "<no exchange>");
    EXPECT_EQ(channel.LastError(), ETIMEDOUT);
    ASSERT_EQ(service.Control("fault no_done off"), "ok");
    EXPECT_EQ(Exchange(channel, Req("get_device_count", "")), "result=ok&device_count=0");
}

}  // namespace
