// Sessions and the login exchange: the digest rule, one session per address,
// the purge, expiry in unsigned tick arithmetic, the password bound to the
// session, and unguessable ids.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "RemoteFixture.h"

namespace remote {
namespace {


// Adds no members; it only gives the suite its name. SetUp runs before each test, so each one
// starts at tick 1000 with the password "secret", an empty session table and a reset login
// throttle.
class WebSessions : public test::RemoteFixture {};

// The head of the page that wraps a reply when the request carries jsfunc. It is compared byte for
// byte, line ends included.
const char* const kPage =
    "<HTML>\r\n<TITLE>Vistrelo</TITLE>\r\n<BODY>\r\n<SCRIPT LANGUAGE = \"JavaScript\">\r\n<!--\r\n";

TEST(Md5Hex, KnownDigests) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Hex("secret"), "5ebe2294ecd0e0f08eab7690d2a6ee69");
}

TEST_F(WebSessions, IdIsSixteenLowercaseHexDigitsFromARandomSource) {
    std::set<std::string> ids;
    // A different address per round is needed, because a second login from one address gets its
    // old id back. The tick stands still, so ids made from the time alone would collide in the
    // set.
    for (int i = 0; i < 64; ++i) {
        const std::string id = Login("10.0.0." + std::to_string(i));  // same fake millisecond for all
        ASSERT_EQ(id.size(), 16u) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 64u);
    EXPECT_EQ(SessionSnapshot().size(), 64u);
}

TEST_F(WebSessions, PasswordDigestRule) {
    const std::string digest = Md5Hex("secret");
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    const struct {
        const char* name;
        std::string query;
        bool accepted;
    } cases[] = {
        {"digest", "user=&password=" + digest, true},
        {"digest with a user name", "user=guest&password=" + digest, true},
        {"an encoded tab is not decoded", "user=&password=" + digest + "%09", false},
        {"upper case digest", "user=&password=" + upper, false},
        {"the password itself", "user=&password=secret", false},
        {"empty value", "user=&password=", false},
        {"digest of another text", "user=&password=" + Md5Hex("secret2"), false},
        {"prefix of the digest", "user=&password=" + digest.substr(0, 31), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the session of the previous accepted case would still be in the table and
        // spoil the counts of 1 and 0 below.
        ClearSessions();
        const std::string body = Get("login?" + c.query);
        if (c.accepted) {
            EXPECT_EQ(body.rfind("sessid=", 0), 0u) << body;
            EXPECT_EQ(SessionSnapshot().size(), 1u);
        } else {
            EXPECT_EQ(body, "wrong_password_or_user_name");
            EXPECT_TRUE(SessionSnapshot().empty());
        }
    }
}

// Raw white space after the value is dropped here, while the encoded "%09" of the test above stays
// three ordinary characters and makes the digest wrong.
TEST_F(WebSessions, BlanksAroundTheDigestAreTrimmedInAFormBody) {
    // A form body is not cut at a line end, so trailing white space reaches the comparison.
    const std::string body = test::TextBody(Request(
        "POST /login HTTP/1.1\r\n\r\nuser=&password=" + Md5Hex("secret") + "\t\r\n"));
    EXPECT_EQ(body.rfind("sessid=", 0), 0u) << body;
}

TEST_F(WebSessions, EmptyPasswordRefusesEveryLogin) {
    SetPassword("");
    // Md5Hex("") is the true digest of the stored empty password, so comparing digests would
    // accept it. The refusal must come from a rule about the empty password itself.
    for (const std::string& value : {Md5Hex(""), std::string(), std::string("x")}) {
        EXPECT_EQ(Get("login?user=&password=" + value), "wrong_password_or_user_name") << value;
    }
    EXPECT_TRUE(SessionSnapshot().empty());
}

TEST_F(WebSessions, NoSettingsPublishedRefusesEveryLogin) {
    PublishRemoteSettings(nullptr);
    // The digest of the empty text is sent, so a server that took the lack of a record for an
    // empty password would be noticed.
    EXPECT_EQ(Get("login?user=&password=" + Md5Hex("")), "wrong_password_or_user_name");
    EXPECT_TRUE(SessionSnapshot().empty());
}

TEST_F(WebSessions, MissingKeysAre404AndRepliesAreWrapped) {
    const std::string notFound = "not found";
    EXPECT_EQ(Get("login?password=" + Md5Hex("secret")), notFound);
    EXPECT_EQ(Get("login?user=x"), notFound);
    // A control request without the sessid key is answered like an unknown page, whereas a sessid
    // that is present but empty gets "sess_expired".
    EXPECT_EQ(Get("control?pan=%2B"), notFound);
    // Get strips the header, so the status line has to be read from the raw reply.
    EXPECT_EQ(Request("GET /login?user=x HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);

    // With jsfunc the same reply text becomes the string argument of a call to the named function,
    // inside a small script page.
    const std::string wrong = Get("login?user=&password=x&jsfunc=top.Main.LoginResult");
    EXPECT_EQ(wrong, std::string(kPage) + "top.Main.LoginResult(\"wrong_password_or_user_name\");\r\n"
                                          "//-->\r\n</SCRIPT>\r\n</BODY>\r\n</HTML>\r\n\r\n");
    const std::string right = Get("login?user=&password=" + Md5Hex("secret") + "&jsfunc=f");
    EXPECT_NE(right.find("f(\"sessid=" + std::string(SessionSnapshot().at(0).id) + "\");\r\n"), std::string::npos);
}

TEST_F(WebSessions, OneSessionPerAddress) {
    const std::string first = Login("10.1.1.1");
    clock->AdvanceMs(5000);
    EXPECT_EQ(Login("10.1.1.1"), first);
    const std::string other = Login("10.1.1.2");
    EXPECT_NE(other, first);
    const std::vector<_session> table = SessionSnapshot();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_STREQ(table[0].address, "10.1.1.1");
    EXPECT_EQ(table[0].last, clock->TickCount());  // the second login refreshed it
    EXPECT_STREQ(table[1].address, "10.1.1.2");
    EXPECT_STREQ(table[0].password, "secret");
}

TEST_F(WebSessions, ExpiryAfterExactly300000Ms) {
    const std::string id = Login();
    clock->AdvanceMs(300000);
    EXPECT_NE(Control(id), "sess_expired");  // still valid, and refreshed
    clock->AdvanceMs(300000);
    EXPECT_NE(Control(id), "sess_expired");
    clock->AdvanceMs(300001);
    EXPECT_EQ(Control(id), "sess_expired");
    EXPECT_TRUE(SessionSnapshot().empty());
    EXPECT_EQ(Control(id), "sess_expired");
}

TEST_F(WebSessions, AcrossTheTickWrap) {
    clock->AdvanceToTick(0xFFFFFFFFu - 1000);
    const std::string id = Login();
    clock->AdvanceToTick(298999);  // 300,000 ms later, past the wrap
    EXPECT_NE(Control(id), "sess_expired");
    clock->AdvanceToTick(298999 + 300001);
    EXPECT_EQ(Control(id), "sess_expired");

    clock->AdvanceToTick(0xFFFFFF00u);
    const std::string second = Login();
    clock->AdvanceToTick(0x200);  // 512 ms later
    EXPECT_NE(Control(second), "sess_expired");
}

TEST_F(WebSessions, PurgeAfterALogin) {
    const std::string stale = Login("10.0.0.1");
    clock->AdvanceMs(200000);
    const std::string live = Login("10.0.0.2");
    clock->AdvanceMs(100001);  // the first is now 300,001 ms old, the second 100,001
    const std::string third = Login("10.0.0.3");
    const std::vector<_session> table = SessionSnapshot();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].id, live);
    EXPECT_EQ(table[1].id, third);
    EXPECT_EQ(Control(stale, "", "10.0.0.1"), "sess_expired");
}

TEST_F(WebSessions, PasswordChangeEndsSessions) {
    const std::string id = Login();
    // Changes the record that is already published, so the server sees the new password without
    // another publish.
    SetPassword("other");
    EXPECT_EQ(Control(id), "sess_expired");

    // Logged in again before any control request: the old session answers the
    // login, and the purge of that same login removes it.
    SetPassword("secret");
    const std::string again = Login();
    SetPassword("changed");
    std::string body;
    const std::string digest = Md5Hex("changed");
    // Login cannot be used here because it sends the digest of "secret". The reply carries an id
    // that is already dead when it arrives, so the client has to log in a second time.
    body = Get("login?user=&password=" + digest);
    ASSERT_EQ(body.rfind("sessid=", 0), 0u);
    EXPECT_EQ(body.substr(7), again);
    EXPECT_TRUE(SessionSnapshot().empty());
    EXPECT_EQ(Control(again), "sess_expired");
    body = Get("login?user=&password=" + digest);
    const std::string fresh = body.substr(7);
    EXPECT_NE(fresh, again);
    EXPECT_NE(Control(fresh), "sess_expired");
}

TEST_F(WebSessions, OnlyTheExactIdCounts) {
    const std::string id = Login();
    EXPECT_EQ(Control(""), "sess_expired");
    EXPECT_EQ(Control(id.substr(0, 8)), "sess_expired");
    EXPECT_EQ(Control(id + "0"), "sess_expired");
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    // An id made of digits alone has no upper case form and would still be valid, so the check is
    // skipped for it.
    if (upper != id) {
        EXPECT_EQ(Control(upper), "sess_expired");
    }
    EXPECT_EQ(SessionSnapshot().size(), 1u);  // none of these touched the live one
    EXPECT_NE(Control(id), "sess_expired");
}

TEST_F(WebSessions, ServerStartAndStopEmptyTheTable) {
    Login();
    ASSERT_EQ(SessionSnapshot().size(), 1u);
    simple_http_server::StopHttpServer();  // not running: still ends every session
    EXPECT_TRUE(SessionSnapshot().empty());
}

TEST_F(WebSessions, ConcurrentLoginsAndControlRequests) {
    constexpr int kThreads = 24;
    constexpr int kRounds = 40;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string peer = "10.2.0." + std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                const std::string id = Login(peer);
                if (id.size() != 16) ++failures;
                if (Control(id, "", peer).rfind("pantilt=", 0) != 0) ++failures;
                if (round % 8 == 0) clock->AdvanceMs(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(SessionSnapshot().size(), static_cast<std::size_t>(kThreads));
}

TEST_F(WebSessions, RepeatedWrongLoginsSlowDownThatAddressOnly) {
    const std::string wrong = "login?user=&password=" + Md5Hex("guess");
    // The whole reply is kept, header included, so that a delayed refusal can be compared with an
    // undelayed one.
    const std::string firstReply = Request("GET /" + wrong + " HTTP/1.1\r\n\r\n", "10.1.1.1");
    for (int i = 2; i <= 5; ++i) EXPECT_EQ(Get(wrong, "10.1.1.1"), "wrong_password_or_user_name");
    EXPECT_TRUE(LoginWaits().empty());

    // Each further login waits a second more than the last, and its reply is unchanged.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Request("GET /" + wrong + " HTTP/1.1\r\n\r\n", "10.1.1.1"), firstReply);
    // Five wrong logins are free. The sixth, seventh and eighth wait 1, 2 and 3 seconds.
    EXPECT_EQ(LoginWaits(), (std::vector<std::uint32_t>{1000, 2000, 3000}));

    // Another address is not slowed down, and its own wrong login counts alone.
    EXPECT_EQ(Login("10.1.1.2").size(), 16u);
    EXPECT_EQ(Get(wrong, "10.1.1.2"), "wrong_password_or_user_name");
    EXPECT_EQ(LoginWaits().size(), 3u);

    // The wait stops growing at 30 s; the right password still waits, then resets the address.
    for (int i = 0; i < 40; ++i) Get(wrong, "10.1.1.1");
    // Every one of the 40 logins waited. Growing from 4000 by 1000, the wait reaches 30000 at the
    // 27th of them and stays there.
    ASSERT_EQ(LoginWaits().size(), 3u + 40u);
    EXPECT_EQ(LoginWaits().back(), 30000u);
    EXPECT_EQ(Login("10.1.1.1").size(), 16u);
    EXPECT_EQ(LoginWaits().back(), 30000u);
    EXPECT_EQ(LoginWaits().size(), 3u + 40u + 1u);
    // The accepted login set the count back, so five wrong ones are free again and the sixth waits
    // 1000 ms, not 30000.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Get(wrong, "10.1.1.1"), "wrong_password_or_user_name");
    EXPECT_EQ(LoginWaits().size(), 44u);
    Get(wrong, "10.1.1.1");
    ASSERT_EQ(LoginWaits().size(), 45u);
    EXPECT_EQ(LoginWaits().back(), 1000u);
}

}  // namespace
}  // namespace remote
