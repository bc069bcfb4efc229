// The reply formats byte for byte, the send loop, the script page and the
// files served from a folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "RecordingSocket.h"
#include "remote/HttpReply.h"
#include "remote/PosixSocket.h"
#include "support/TempDir.h"

namespace remote {
namespace {

using namespace std::string_literals;

// Spelled out here and not taken from the reply functions, so that a changed field, order or line
// ending shows up as a difference in bytes.
std::string OkHeader(std::size_t length, const std::string& type) {
    return "HTTP/1.1 200 OK\r\nServer: Vistrelo\r\nAccept-Ranges: bytes\r\nContent-Length: " +
           std::to_string(length) + "\r\nConnection: Close\r\nContent-Type: " + type + "\r\n\r\n";
}

// A text body goes out with one zero byte behind it, and Content-Length counts that byte:
// "sessid=1a2b" has 11 characters and is announced as 12. An empty body therefore still has length
// 1.
TEST(HttpReplies, TextRepliesCarryTheirZeroByte) {
    struct Case {
        const char* name;
        // SendNotFound and SendTextReply share this signature, so one table can drive both.
        bool (*send)(ISocket&, std::string_view);
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"not found", SendNotFound, "not found",
         "HTTP/1.1 404 Not Found\r\nServer: Vistrelo\r\nContent-Length: 10\r\nConnection: Close\r\n"
         "Content-Type: text/html\r\n\r\nnot found\0"s},
        {"text", SendTextReply, "sessid=1a2b",
         "HTTP/1.1 200 OK\r\nServer: Vistrelo\r\nAccept-Ranges: bytes\r\nContent-Length: 12\r\n"
         "Connection: Close\r\nContent-Type: text/html\r\n\r\nsessid=1a2b\0"s},
        {"empty text", SendTextReply, "", OkHeader(1, "text/html") + "\0"s},
        {"empty not found", SendNotFound, "",
         "HTTP/1.1 404 Not Found\r\nServer: Vistrelo\r\nContent-Length: 1\r\nConnection: Close\r\n"
         "Content-Type: text/html\r\n\r\n\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingSocket socket;
        ASSERT_TRUE(c.send(socket, c.body));
        EXPECT_EQ(socket.bytes, c.expected);
    }
}

// The limit of 4100 bytes covers header, body and the closing zero byte together. With a one-digit
// length the header takes 122 bytes, with four digits 125, which leaves 4100 - 125 - 1 = 3974
// bytes for the body.
TEST(HttpReplies, TextReplyOverTheLimitIsNotSent) {
    const std::string header = OkHeader(0, "text/html");
    // A four-digit length makes the header three bytes longer than "0" does.
    const std::size_t fits = 4100 - (header.size() + 3) - 1;
    test::RecordingSocket fitting;
    EXPECT_TRUE(SendTextReply(fitting, std::string(fits, 'b')));
    EXPECT_EQ(fitting.bytes.size(), 4100u);
    test::RecordingSocket over;
    // One more character would make 4101 bytes. The reply is refused as a whole: the socket must
    // not have received even the header.
    EXPECT_FALSE(SendTextReply(over, std::string(fits + 1, 'b')));
    EXPECT_TRUE(over.bytes.empty());
}

// SendTypedHeader writes the header alone and announces whatever length it is given, here 77
// without any body. SendData writes the same header followed by the data.
TEST(HttpReplies, TypedHeaderAndData) {
    test::RecordingSocket typed;
    ASSERT_TRUE(SendTypedHeader(typed, 77, "image/png"));
    EXPECT_EQ(typed.bytes, OkHeader(77, "image/png"));

    test::RecordingSocket untyped;
    // An empty type falls back to text/html.
    ASSERT_TRUE(SendTypedHeader(untyped, 5, ""));
    EXPECT_EQ(untyped.bytes, OkHeader(5, "text/html"));

    // The zero in the middle shows that the length comes from the size argument. Unlike the text
    // replies, data gets no extra zero byte, so the announced length is exactly 5.
    const unsigned char jpeg[] = {0xFF, 0xD8, 0x00, 0xFF, 0xD9};
    test::RecordingSocket data;
    ASSERT_TRUE(SendData(data, jpeg, sizeof jpeg, "image/jpeg"));
    EXPECT_EQ(data.bytes, OkHeader(5, "image/jpeg") + std::string(reinterpret_cast<const char*>(jpeg), 5));
}

// A gathered send may stop anywhere, also in the middle of a piece, and the next call has to go on
// from that byte. The sizes cover single bytes, stops on both sides of a boundary, a stop exactly
// at the end of the header, and everything in one call.
TEST(SendAllPieces, PartialGatheredSendsCrossPieceBoundaries) {
    const std::string header = "HEADER\r\n\r\n", body(1000, 'b');
    for (const std::size_t perCall : {std::size_t{1}, std::size_t{7}, header.size(), std::size_t{4096}}) {
        test::RecordingSocket socket;
        socket.gathers = true;
        socket.maxPerSend = perCall;
        // The empty piece in the middle must neither end the loop nor cost a call. The array is
        // not const and is built anew for each size, so no run depends on what an earlier one left
        // in it.
        SendPiece pieces[] = {{header.data(), header.size()}, {"", 0}, {body.data(), body.size()}};
        ASSERT_TRUE(SendAllPieces(socket, pieces, 3)) << perCall;
        EXPECT_EQ(socket.bytes, header + body) << perCall;
        // The total divided by perCall, rounded up. For 10 + 1000 bytes that gives 1010 calls at 1
        // byte, 145 at 7, 101 at 10 and a single one at 4096, so a loop that sent the pieces
        // separately would fail the last case.
        EXPECT_EQ(socket.calls, (header.size() + body.size() + perCall - 1) / perCall) << perCall;
    }
    test::RecordingSocket failing;
    failing.gathers = true;
    failing.maxPerSend = 5;
    // The error comes at byte 13, after the whole header of 10 bytes. A header that got through
    // must not turn the result into success.
    failing.failAfterBytes = static_cast<long>(header.size()) + 3;  // inside the body
    SendPiece pieces[] = {{header.data(), header.size()}, {body.data(), body.size()}};
    EXPECT_FALSE(SendAllPieces(failing, pieces, 2));

    test::RecordingSocket stalls;
    stalls.gathers = true;
    stalls.takesNothing = true;
    SendPiece again[] = {{header.data(), header.size()}, {body.data(), body.size()}};
    EXPECT_TRUE(SendAllPieces(stalls, again, 2));  // 0 bytes ends the loop as success, as in SendAll
}

// A real socket gathers header and body into one call; the peer reads the
// exact reply.
TEST(SendAllPieces, DataReplyOverARealSocket) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::vector<unsigned char> jpeg(20000);
    // Because 31 is odd, the low byte runs through all 256 values before it repeats. Lost or
    // shifted bytes are therefore visible, which a constant fill would hide.
    for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<unsigned char>(i * 31);
    // The reader has to run beside the sender: if the reply does not fit into the socket's buffer,
    // the send blocks until somebody reads.
    auto reader = std::async(std::launch::async, [&] {
        std::string got;
        char block[4096];
        // Reads until the peer closes (0) or an error (-1); block borders carry no meaning in a
        // stream.
        for (ssize_t n; (n = read(pair[1], block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
        return got;
    });
    {
        PosixSocket socket(pair[0]);
        EXPECT_TRUE(SendData(socket, jpeg.data(), jpeg.size(), "image/jpeg"));
        // Closing this end is what finishes the reader's loop. It must come before reader.get(),
        // which would otherwise wait forever.
        close(pair[0]);
    }
    EXPECT_EQ(reader.get(),
              OkHeader(jpeg.size(), "image/jpeg") + std::string(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
    close(pair[1]);
}

// SendAll repeats until the text is through, the socket takes nothing, or it reports an error. At
// 7 bytes per call, 10000 bytes need 1429 calls: 1428 calls carry 9996 bytes and one more carries
// the last 4.
TEST(SendAll, PartialSendsZeroAndErrors) {
    const std::string text(10000, 'q');
    test::RecordingSocket trickle;
    trickle.maxPerSend = 7;
    EXPECT_TRUE(SendAll(trickle, text.data(), text.size()));
    EXPECT_EQ(trickle.bytes, text);
    EXPECT_EQ(trickle.calls, (text.size() + 6) / 7);

    test::RecordingSocket stalls;
    stalls.takesNothing = true;
    EXPECT_TRUE(SendAll(stalls, text.data(), text.size()));  // 0 bytes ends the loop as success
    // A socket that takes nothing is asked once and not again, so it cannot keep the loop
    // spinning.
    EXPECT_EQ(stalls.calls, 1u);

    test::RecordingSocket breaks;
    breaks.failAfterBytes = 100;
    EXPECT_FALSE(SendAll(breaks, text.data(), text.size()));
    // Bytes accepted before the error stay sent; the caller learns only that the whole did not get
    // through.
    EXPECT_EQ(breaks.bytes.size(), 100u);

    test::RecordingSocket failing;
    // The very first send fails, and each reply function must pass that on to its caller.
    failing.failAfterBytes = 0;
    EXPECT_FALSE(SendNotFound(failing, "not found"));
    EXPECT_FALSE(SendTextReply(failing, "x"));
    EXPECT_FALSE(SendData(failing, reinterpret_cast<const unsigned char*>("ab"), 2, "text/plain"));
}

// The value of jsfunc names the script function that the page calls with the result as a quoted
// string. Its place among the parameters does not matter.
TEST(BuildJsFuncPage, Table) {
    const std::string page =
        "<HTML>\r\n<TITLE>Vistrelo</TITLE>\r\n<BODY>\r\n<SCRIPT LANGUAGE = \"JavaScript\">\r\n<!--\r\n"
        "top.Main.ControlResult(\"sess_expired\");\r\n//-->\r\n</SCRIPT>\r\n</BODY>\r\n</HTML>\r\n\r\n";
    EXPECT_EQ(BuildJsFuncPage("sessid=1&jsfunc=top.Main.ControlResult", "sess_expired"), page);
    EXPECT_EQ(BuildJsFuncPage("jsfunc=top.Main.ControlResult&sessid=1", "sess_expired"), page);

    // The name is written into the script without quotes, so a character with a meaning there,
    // such as a bracket, semicolon or "<", makes the function return the bare result instead of a
    // page. Letters, digits, "$", "_" and "." pass. "a%28" is refused for its percent sign, and a
    // missing jsfunc gives the bare result too.
    const std::pair<const char*, bool> names[] = {
        {"jsfunc=f", true}, {"jsfunc=$_.a9Z", true},  {"jsfunc=alert(1)", false}, {"jsfunc=a;b", false},
        {"jsfunc=a%28", false}, {"jsfunc=a-b", false}, {"jsfunc=\xc3\xa9", false},  {"sessid=1", false},
        {"jsfunc=a<b", false},
    };
    for (const auto& [params, wrapped] : names) {
        const std::string body = BuildJsFuncPage(params, "pantilt=enabled");
        if (wrapped) EXPECT_NE(body.find("(\"pantilt=enabled\");\r\n"), std::string::npos) << params;
        else EXPECT_EQ(body, "pantilt=enabled") << params;
    }
}

// GoogleTest builds a new fixture object for each test, so every test starts with a folder of its
// own.
class WebFolderFiles : public ::testing::Test {
protected:
    void Write(const std::string& name, const std::string& content) {
        // Binary mode writes the bytes unchanged, and the temporary stream is closed when the
        // statement ends, so the file is complete before it is requested.
        std::ofstream(folder.path() / name, std::ios::binary) << content;
    }
    test::TempDir folder{"vistrelo-web"};
};

TEST_F(WebFolderFiles, ServedWithTypeAndExactSize) {
    const std::string big(3 * 4096 + 17, 'z');
    Write("notes.txt", "line one\r\nline two");
    Write("page.htm", "<p>");
    Write("a.gif", "GIF89a");
    Write("big.txt", big);
    Write("empty.txt", "");
    Write("photo.jpg.txt", "");
    const struct {
        const char* name;
        std::string content;
        const char* type;
    } cases[] = {
        {"notes.txt", "line one\r\nline two", "text/plain"}, {"page.htm", "<p>", "text/html"},
        {"a.gif", "GIF89a", "image/gif"},                   {"big.txt", big, "text/plain"},
        {"empty.txt", "", "text/plain"},                    {"photo.jpg.txt", "", "image/jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingSocket socket;
        ASSERT_TRUE(SendFileFromFolder(socket, folder.str(), c.name));
        EXPECT_EQ(socket.bytes, OkHeader(c.content.size(), c.type) + c.content);
    }
}

TEST_F(WebFolderFiles, NamesThatCouldLeaveTheFolderAreRefused) {
    test::TempDir outside{"vistrelo-outside"};
    std::ofstream(outside.path() / "secret.txt") << "secret";
    Write("ok.txt", "ok");
    // The subfolder has to exist, so that names going through "sub/.." could be resolved if they
    // were passed on to the file system.
    mkdir((folder.path() / "sub").c_str(), 0700);
    const std::string outsideName = outside.path().filename().string();
    const std::string absolute = (outside.path() / "secret.txt").string();
    // The check looks at the name as well as at the file: "a..b" would stay in the folder but is
    // refused for its two dots. Directories, the empty name and a missing file are refused as
    // well, and in each case nothing has been sent, so the caller can still send its own reply.
    const char* const refused[] = {"../secret.txt", "sub/../../secret.txt", "..", "sub/..", "a..b", "c:secret.txt",
                                   "\\secret.txt", "missing.txt", "", "sub", "sub/"};
    for (const char* name : refused) {
        test::RecordingSocket socket;
        EXPECT_FALSE(SendFileFromFolder(socket, folder.str(), name)) << name;
        EXPECT_TRUE(socket.bytes.empty()) << name;
    }
    // These two point at a file that was really created outside the folder, so "not found" alone
    // would not explain the refusal of the absolute name.
    for (const std::string& name : {absolute, "../" + outsideName + "/secret.txt"}) {
        test::RecordingSocket socket;
        EXPECT_FALSE(SendFileFromFolder(socket, folder.str(), name)) << name;
        EXPECT_TRUE(socket.bytes.empty()) << name;
    }
    test::RecordingSocket served;
    // The counterpart to the refusals: a plain name in a subfolder is served.
    Write("sub/inner.txt", "in");
    EXPECT_TRUE(SendFileFromFolder(served, folder.str(), "sub/inner.txt"));
    EXPECT_TRUE(SendFileFromFolder(served, folder.str(), "ok.txt"));
}

// The folder is the program's: it holds the program, its libraries and, by
// default, the snapshots. Only what ends like a page or a page's image is
// served, and a link anywhere on the way out of it is refused.
TEST_F(WebFolderFiles, OnlyPagesAndTheirImagesAreServedAndNoLinkIsFollowed) {
    test::TempDir outside{"vistrelo-outside"};
    std::ofstream(outside.path() / "secret.txt") << "secret";
    mkdir((outside.path() / "deeper").c_str(), 0700);
    std::ofstream(outside.path() / "deeper" / "secret.txt") << "secret";
    std::vector<std::string> refused = {"pics00000.jpg", "mypic.jpg",    "vistrelo",  "libapp.a",     "libremote.so",
                                        "libx.so.6",     "picture.jpeg", "image.png", "help.html.bak"};
    for (const std::string& name : refused) Write(name, "bytes");
    chmod((folder.path() / "vistrelo").c_str(), 0755);
    mkdir((folder.path() / "sub").c_str(), 0700);
    ASSERT_EQ(symlink(outside.str().c_str(), (folder.path() / "linked").c_str()), 0);
    ASSERT_EQ(symlink(outside.str().c_str(), (folder.path() / "sub" / "inner").c_str()), 0);
    refused.insert(refused.end(), {"linked/secret.txt", "linked/deeper/secret.txt", "sub/inner/secret.txt"});
    refused.push_back(std::string("pics00000.jpg") + '\0' + ".txt");
    for (const std::string& name : refused) {
        test::RecordingSocket socket;
        EXPECT_FALSE(SendFileFromFolder(socket, folder.str(), name)) << name;
        EXPECT_TRUE(socket.bytes.empty()) << name;
    }
}

TEST_F(WebFolderFiles, PipesAndLinksAreRefusedWithoutBlocking) {
    test::TempDir outside{"vistrelo-outside"};
    std::ofstream(outside.path() / "secret.txt") << "secret";
    // Opening a pipe for reading normally blocks until somebody opens it for writing, and nobody
    // does here. A server thread would hang on such a request.
    ASSERT_EQ(mkfifo((folder.path() / "pipe.txt").c_str(), 0600), 0);
    ASSERT_EQ(symlink((outside.path() / "secret.txt").c_str(), (folder.path() / "link.txt").c_str()), 0);
    for (const char* name : {"pipe.txt", "link.txt"}) {
        SCOPED_TRACE(name);
        // Runs in another thread so that a blocked open can be noticed. The result is true if the
        // call succeeded or any byte was sent; either would break the refusal.
        auto sent = std::async(std::launch::async, [&] {
            test::RecordingSocket socket;
            const bool ok = SendFileFromFolder(socket, folder.str(), name);
            return ok || !socket.bytes.empty();
        });
        if (sent.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Release an open that blocks on the pipe, so the test can end.
            const int writer = open((folder.path() / name).c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
            ADD_FAILURE() << "the open blocked";
        }
        EXPECT_FALSE(sent.get());
    }
}

// The error comes after the header and part of the file have gone out, so the failure must be
// reported although a 200 header has already been sent.
TEST_F(WebFolderFiles, FailedSendIsFailure) {
    Write("notes.txt", std::string(10000, 'n'));
    test::RecordingSocket socket;
    socket.failAfterBytes = 5000;
    EXPECT_FALSE(SendFileFromFolder(socket, folder.str(), "notes.txt"));
}

}  // namespace
}  // namespace remote
