// The exchange on a channel against a fake service made in the test from the
// same named objects, so the bytes of the mapping can be checked directly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "mount/ChannelNames.h"
#include "mount/ServiceChannel.h"
#include "mount/SupportAddress.h"
#include "mount/SwivelrigProtocol.h"
#include "platform/ipc/SharedEvent.h"
#include "platform/ipc/SharedMemory.h"
#include "platform/ipc/SharedMutex.h"
#include "platform/registry/Registry.h"
#include "platform/testing/ManualClock.h"
#include "support/TempDir.h"

using namespace swivelrig;

namespace {

// Plays the service's side of the exchange. It creates the four named objects that
// ServiceChannel::Open looks up, so a test constructs it before opening the channel, and the
// public members let the test reach the same memory and mutex that the client uses.
class FakeService {
public:
    explicit FakeService(const std::string& name) : m_names(ChannelObjectNames(name)) {
        EXPECT_EQ(platform::SharedEvent::Create(m_names.exec, platform::SharedEvent::ResetMode::Auto, exec), 0);
        EXPECT_EQ(platform::SharedEvent::Create(m_names.done, platform::SharedEvent::ResetMode::Auto, done), 0);
        EXPECT_EQ(platform::SharedMutex::Create(m_names.free, free), 0);
        EXPECT_EQ(platform::SharedMemory::Create(m_names.map, kMappingSize, view), 0);
    }
    // Events and mutex are removed through SharedMemory::Unlink too, just like the mapping.
    // Several tests reuse the name "TestShare", so names left behind would be found by the next
    // one.
    ~FakeService() {
        for (auto* name : {&m_names.exec, &m_names.done, &m_names.free, &m_names.map})
            platform::SharedMemory::Unlink(*name);
    }
    // Answers one request: records the text area and the length field, writes `reply` raw.
    std::thread AnswerOnce(std::vector<std::uint8_t> reply) {
        // The reply is copied into the thread, but the fake is held only by pointer: the caller
        // must join the thread before reading `seen` and before the fake goes out of scope.
        return std::thread([this, reply] {
            // If no request is signalled within five seconds the thread simply ends, so join()
            // returns and `seen` stays as it was.
            if (!exec->Wait(5000)) return;
            auto* bytes = static_cast<std::uint8_t*>(view->data());
            // The snapshot is taken before the reply overwrites the text area; afterwards the
            // request could no longer be checked.
            seen.assign(bytes, bytes + kMappingSize);
            // Clearing the area puts a zero behind each reply shorter than 4096 bytes. A reply of
            // exactly 4096 bytes leaves no zero at all, which the test without a terminator relies
            // on.
            std::memset(bytes, 0, kTextAreaSize);
            std::memcpy(bytes, reply.data(), std::min(reply.size(), kTextAreaSize));
            // Signalled last, because the client may read the mapping as soon as this event is
            // set.
            done->Set();
        });
    }
    // Puts the length together from four bytes, lowest first: FF 0F 00 00 gives 255 + 15 * 256 =
    // 4095. The top byte is made unsigned before the shift, as a promoted int could run into its
    // sign bit. Call it only after an answered request, since `seen` is empty until then.
    std::uint32_t SeenLength() const {
        return seen[kLengthOffset] | seen[kLengthOffset + 1] << 8 | seen[kLengthOffset + 2] << 16 |
               static_cast<std::uint32_t>(seen[kLengthOffset + 3]) << 24;
    }

    std::unique_ptr<platform::SharedEvent> exec, done;
    std::unique_ptr<platform::SharedMutex> free;
    std::unique_ptr<platform::SharedMemory> view;
    std::vector<std::uint8_t> seen;

private:
    ChannelNames m_names;
};

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

CBuffer Text(const std::string& text) {
    CBuffer buffer;
    if (!text.empty()) buffer.Append(text.data(), static_cast<std::int32_t>(text.size()));
    return buffer;
}

// The parts lie end to end: 4096 bytes of text, 4 of length at 4096 and 4 spare from 4100, which
// makes 4104. Both processes must agree on these numbers.
TEST(ChannelLayout, ConstantsOfTheMapping) {
    EXPECT_EQ(kTextAreaSize, 4096u);
    EXPECT_EQ(kLengthOffset, 4096u);
    EXPECT_EQ(kSpareOffset, 4100u);
    EXPECT_EQ(kMappingSize, 4104u);
}

TEST(ChannelNamesTest, ObjectNamesOfBothChannels) {
    const ChannelNames service = ChannelObjectNames(ServiceChannelName());
    EXPECT_EQ(service.exec, "Global\\ExecSwivelrigServiceShare{7D092729-8CA4-44bd-BE27-8CEDF1278522}");
    EXPECT_EQ(service.done, "Global\\DoneSwivelrigServiceShare{7D092729-8CA4-44bd-BE27-8CEDF1278522}");
    EXPECT_EQ(service.free, "Global\\FreeSwivelrigServiceShare{7D092729-8CA4-44bd-BE27-8CEDF1278522}");
    EXPECT_EQ(service.map, "Global\\MapSwivelrigServiceShare{7D092729-8CA4-44bd-BE27-8CEDF1278522}");
    EXPECT_EQ(ChannelObjectNames(DeviceChannelName(3)).map,
              "Global\\MapSwivelrigServiceShare{7D092729-8CA4-44bd-BE27-8CEDF1278522}_3");
    EXPECT_EQ(NotificationPipeName("Vistrelo,100,200"),
              "\\\\.\\pipe\\SwivelrigServicePipe{7D092729-8CA4-44bd-BE27-8CEDF1278522}_Vistrelo,100,200");
}

// `copied` tells whether the request should reach the mapping. Where it is false, the exchange
// still succeeds, but the service sees length 0 and an empty text area.
struct TransactCase {
    const char* name;
    std::size_t requestLength;
    bool copied;
};

TEST(ServiceChannelTest, TheRequestGoesInOnlyWhenItFitsWithItsTerminator) {
    FakeService fake("TestShare");
    ServiceChannel channel;
    ASSERT_TRUE(channel.Open("TestShare"));
    // The limit lies between 4095 and 4096: 4095 characters plus the terminator fill the 4096
    // bytes exactly, while 4096 characters would need 4097.
    const TransactCase cases[] = {{"short", 10, true}, {"longest that fits", 4095, true}, {"one too long", 4096, false},
                                  {"far too long", 9000, false}, {"empty", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers of an earlier exchange must not show through.
        std::memset(fake.view->data(), 'z', kMappingSize);
        const std::string request(c.requestLength, 'r');
        // The answering thread is started first because Transact runs on the test's own thread and
        // needs someone to answer it.
        std::thread answer = fake.AnswerOnce(Bytes("result=ok&n=1"));
        CBuffer reply;
        ASSERT_TRUE(channel.Transact(Text(request), reply));
        // Only after the join is `seen` complete and free to be read from this thread.
        answer.join();
        const std::size_t expected = c.copied ? c.requestLength : 0;
        EXPECT_EQ(fake.SeenLength(), expected);
        EXPECT_EQ(std::string(fake.seen.begin(), fake.seen.begin() + static_cast<long>(expected)),
                  request.substr(0, expected));
        // With the area filled with 'z' beforehand, zeros up to its end show that the client
        // cleared the rest and did not just add one terminator.
        for (std::size_t i = expected; i < kTextAreaSize; ++i) ASSERT_EQ(fake.seen[i], 0) << i;
        EXPECT_EQ(reply.GetString(), "result=ok&n=1");
    }
}

TEST(ServiceChannelTest, AReplyWithoutTerminatorEndsAtTheTextArea) {
    FakeService fake("TestShare");
    ServiceChannel channel;
    ASSERT_TRUE(channel.Open("TestShare"));
    // 4096 letters leave no zero in the text area, so only the size of the area can end the reply.
    // The length field starts directly behind it and must not be read as text.
    std::thread answer = fake.AnswerOnce(std::vector<std::uint8_t>(kTextAreaSize, 'a'));
    CBuffer reply;
    ASSERT_TRUE(channel.Transact(Text("x"), reply));
    answer.join();
    EXPECT_EQ(reply.GetLength(), static_cast<std::int32_t>(kTextAreaSize));
}

TEST(ServiceChannelTest, AHeldMutexFailsTheExchangeAfterTheLimit) {
    FakeService fake("TestShare");
    ServiceChannel channel;
    ASSERT_TRUE(channel.Open("TestShare"));
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        fake.free->Lock(1000);
        held = true;
        while (!release) std::this_thread::yield();
        fake.free->Unlock();
    });
    ASSERT_TRUE(test::WaitUntil([&] { return held.load(); }));
    CBuffer reply = Text("untouched");
    {
        platform::testing::ManualClock clock;
        const auto limit = std::chrono::milliseconds(kTransactTimeoutMs);
        const auto due = clock.After(limit);
        std::thread mover([&] {
            // A moment short of the limit the exchange still waits for the mutex.
            ASSERT_TRUE(clock.AwaitWaitEndingAt(due));
            clock.Advance(limit - std::chrono::milliseconds(1));
            ASSERT_TRUE(clock.AwaitWaitEndingAt(due));
            clock.AdvanceMs(1);
        });
        EXPECT_FALSE(channel.Transact(Text("x"), reply));
        mover.join();
    }
    EXPECT_EQ(channel.LastError(), ETIMEDOUT);
    EXPECT_EQ(reply.GetString(), "untouched");
    release = true;
    holder.join();
}

TEST(ServiceChannelTest, AMissingObjectLeavesTheChannelClosed) {
    {
        FakeService fake("Partial");
        // Only the mutex name is taken away; the events and the mapping still exist. Open must
        // therefore fail as a whole when a single object is missing, and not keep a half-open
        // channel.
        platform::SharedMemory::Unlink(ChannelObjectNames("Partial").free);
        ServiceChannel channel;
        EXPECT_FALSE(channel.Open("Partial"));
        EXPECT_FALSE(channel.IsOpen());
        CBuffer reply;
        EXPECT_FALSE(channel.Transact(Text("x"), reply));
    }
}

TEST(SupportAddressTest, TheAddressIsASettingWithADefault) {
    // The default is read before the registry value is written. The same call returns the new
    // address further down, so the setting takes effect without a restart.
    EXPECT_EQ(SupportAddress(), kDefaultSupportAddress);
    const std::string text = FormatErrorText("Op", ETIMEDOUT);
    EXPECT_EQ(text, std::string("Op failed with error ") + std::to_string(ETIMEDOUT) + ": " + std::strerror(ETIMEDOUT) +
                        ". Please report this to support at https://www.quorvanta.com/support");
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, "Software\\Quorvanta\\Vistrelo",
                                       platform::KEY_ALL_ACCESS, &key, nullptr), platform::ERROR_SUCCESS);
    const std::string address = "https://support.example.org/rigs";
    // The size passed is one more than the text length because REG_SZ data includes its
    // terminating zero.
    ASSERT_EQ(platform::RegSetValueEx(key, kSupportValueName, platform::REG_SZ,
                                      reinterpret_cast<const std::uint8_t*>(address.c_str()),
                                      static_cast<platform::DWORD>(address.size() + 1)),
              platform::ERROR_SUCCESS);
    platform::RegCloseKey(key);
    EXPECT_EQ(SupportAddress(), address);
    EXPECT_NE(FormatErrorText("Op", EIO).find("support at " + address), std::string::npos);
}

}  // namespace
