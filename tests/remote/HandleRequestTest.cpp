// Whole requests in, exact reply bytes out, without a network: the file
// table with its order and types, the folder fallback, and what is not served.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "RecordingSocket.h"
#include "remote/simple_http_server.h"
#include "remote/web/WebResourceIds.h"
#include "remote/web/WebResources.h"
#include "support/TempDir.h"

namespace remote {
namespace {

using namespace std::string_literals;

// Content-Length is 10 because the nine characters of "not found" are sent together with a zero
// byte. The s suffix keeps that zero; a plain literal converted to std::string would stop in front
// of it and the comparison would be one byte short.
const std::string kNotFound =
    "HTTP/1.1 404 Not Found\r\nServer: Vistrelo\r\nContent-Length: 10\r\nConnection: Close\r\n"
    "Content-Type: text/html\r\n\r\nnot found\0"s;

// Fields, their order and the blank line at the end must match the server's bytes exactly, since
// the tests compare whole replies. Compiled-in files and folder files are both checked against
// this one header.
std::string OkHeader(std::size_t length, const std::string& type) {
    return "HTTP/1.1 200 OK\r\nServer: Vistrelo\r\nAccept-Ranges: bytes\r\nContent-Length: " +
           std::to_string(length) + "\r\nConnection: Close\r\nContent-Type: " + type + "\r\n\r\n";
}

// The reply for a compiled-in file, or 404 while that file is not compiled in yet.
std::string ResourceReply(std::string_view type, int id, const std::string& contentType) {
    // Type and id together select the resource. A lookup that fails and one that finds zero bytes
    // both lead to the 404 reply, so the table test holds whether or not a given file has been
    // compiled in.
    WebResource resource{};
    if (!FindWebResource(type, id, &resource) || resource.size == 0) return kNotFound;
    // The body is built from pointer and size, because images and the jar can contain zero bytes.
    return OkHeader(resource.size, contentType) +
           std::string(reinterpret_cast<const char*>(resource.data), resource.size);
}

// Each call uses a fresh recording socket, so the result holds the bytes of this one request only.
// The default folder does not exist, which keeps the folder fallback from supplying a file; tests
// of the fallback pass a folder of their own.
std::string Serve(const std::string& request, const std::string& folder = "/nonexistent-folder") {
    test::RecordingSocket socket;
    simple_http_server::HandleRequest(socket, "10.0.0.1", request, folder);
    return socket.bytes;
}

TEST(HandleRequest, FileTableOrderAndTypes) {
    using namespace web_ids;
    const struct {
        const char* path;
        std::string_view type;
        int id;
        const char* contentType;
    } cases[] = {
        {"", kTypeHtml, kIndexHtml, "text/html"},
        {"index.html", kTypeHtml, kIndexHtml, "text/html"},
        {"java_index.html", kTypeHtml, kJavaIndexHtml, "text/html"},
        {"Control.jar", kTypeJar, kControlJar, "application/java-archive"},
        {"panel.jpg", kTypeJpeg, kPanelJpg, "image/jpeg"},
        {"panel_title.jpg", kTypeJpeg, kPanelTitleJpg, "image/jpeg"},
        {"zoom_slider_button.png", kTypePng, kZoomSliderButtonPng, "image/png"},
        {"slider-images-track-top.png", kTypePng, kSliderTrackTopPng, "image/png"},
        {"slider-images-track-bottom.png", kTypePng, kSliderTrackBottomPng, "image/png"},
        {"panel.html", kTypeHtml, kPanelHtml, "text/html"},
        {"login.html", kTypeHtml, kLoginHtml, "text/html"},
        {"functions.html", kTypeHtml, kFunctionsHtml, "text/html"},
        {"prototype.js", kTypeHtml, kPrototypeJs, "text/html"},
        {"slider.js", kTypeHtml, kSliderJs, "text/html"},
        {"md5.html", kTypeHtml, kMd5Html, "text/html"},
        {"live.html", kTypeHtml, kLiveHtml, "text/html"},
        // Matched by containment, in table order.
        {"web/java_index.html.bak", kTypeHtml, kJavaIndexHtml, "text/html"},
        {"xindex.htmlx", kTypeHtml, kIndexHtml, "text/html"},
        {"lib/scriptaculous/slider.js", kTypeHtml, kSliderJs, "text/html"},
        {"md5.html/login.html", kTypeHtml, kLoginHtml, "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        for (const char* version : {"HTTP/1.1", "HTTP/1.0"}) {
            EXPECT_EQ(Serve("GET /" + std::string(c.path) + " " + version + "\r\nHost: h\r\n\r\n"),
                      ResourceReply(c.type, c.id, c.contentType));
        }
    }
}

// ResourceReply accepts a 404 for a file that is absent, so the table alone would pass without an
// index page. This test demands a real 200 for the root path.
TEST(HandleRequest, TheIndexPageIsCompiledIn) {
    const std::string reply = Serve("GET / HTTP/1.1\r\n\r\n");
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of the page.
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply.substr(0, 40);
    EXPECT_NE(reply.find("Content-Type: text/html\r\n\r\n"), std::string::npos);
}

TEST(HandleRequest, WhatIsNotServed) {
    // Two outcomes are kept apart here: a full 404 reply, and an empty string for a connection
    // that gets no bytes at all. The latter is expected for parameters on a path other than login
    // and control.
    const struct {
        const char* name;
        std::string request;
        std::string reply;
    } cases[] = {
        {"head", "HEAD / HTTP/1.1\r\n\r\n", kNotFound},
        {"no version", "GET /\r\n\r\n", kNotFound},
        {"other parameters get no reply at all", "GET /status?x=1 HTTP/1.1\r\n\r\n", ""},
        {"unknown file", "GET /nothing.txt HTTP/1.1\r\n\r\n", kNotFound},
        {"traversal", "GET /../secret.txt HTTP/1.1\r\n\r\n", kNotFound},
        {"absolute", "GET //etc/passwd HTTP/1.1\r\n\r\n", kNotFound},
        {"encoded dots are a plain name", "GET /%2e%2e/secret.txt HTTP/1.1\r\n\r\n", kNotFound},
        // The body came in a later packet: no parameters, so "control" is looked up as a file.
        {"post without its body", "POST /control HTTP/1.1\r\nContent-Length: 9\r\n\r\n", kNotFound},
        {"login without user", "GET /login?password=x HTTP/1.1\r\n\r\n", kNotFound},
        {"control without sessid", "GET /control?pan=%2B HTTP/1.1\r\n\r\n", kNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Serve(c.request), c.reply);
    }
}

TEST(HandleRequest, FolderFallback) {
    test::TempDir folder{"vistrelo-program"};
    std::ofstream(folder.path() / "notes.txt", std::ios::binary) << "remember";
    std::ofstream(folder.path() / "help.html", std::ios::binary) << "<h1>";
    std::ofstream(folder.path() / "pics00000.jpg", std::ios::binary) << "\xFF\xD8\xFF\xD9";
    test::TempDir outside{"vistrelo-secret"};
    std::ofstream(outside.path() / "secret.txt") << "secret";
    const std::string escape = "../" + outside.path().filename().string() + "/secret.txt";

    EXPECT_EQ(Serve("GET /notes.txt HTTP/1.1\r\n\r\n", folder.str()), OkHeader(8, "text/plain") + "remember");
    EXPECT_EQ(Serve("GET /help.html HTTP/1.1\r\n\r\n", folder.str()), OkHeader(4, "text/html") + "<h1>");
    EXPECT_EQ(Serve("GET /" + escape + " HTTP/1.1\r\n\r\n", folder.str()), kNotFound);
    EXPECT_EQ(Serve("GET /" + (outside.path() / "secret.txt").string() + " HTTP/1.1\r\n\r\n", folder.str()),
              kNotFound);
    EXPECT_EQ(Serve("GET /notes.txt?x=1 HTTP/1.1\r\n\r\n", folder.str()), "");
    // A snapshot saved to the program folder is nobody's to download.
    EXPECT_EQ(Serve("GET /pics00000.jpg HTTP/1.1\r\n\r\n", folder.str()), kNotFound);
}

}  // namespace
}  // namespace remote
