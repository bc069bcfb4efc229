// The request parsers and the header accumulation, by tables.
#include <gtest/gtest.h>

#include <string>

#include "remote/HttpConstants.h"
#include "remote/HttpRequest.h"
#include "remote/RequestBuffer.h"

namespace remote {
namespace {

// One request and what the parser should make of it. For rows with ok set to false, method, path
// and params are not compared.
struct ParseCase {
    const char* name;
    std::string request;
    bool ok;
    RequestMethod method;
    std::string path;
    std::string params;
};

TEST(ParseRequestLine, Table) {
    // As long as the whole parsed part, so anything behind it lies beyond what the parser looks
    // at: the line end in one case, the tail of a POST body in the other.
    const std::string longPath(kMaxParsedRequest, 'a');
    // The path loses its leading slash and a single blank before the version. A GET takes its
    // parameters from behind the first question mark, a POST from behind the blank line, where a
    // question mark in the path has no meaning. Requests with a zero byte are built with an
    // explicit length, 21 and 20 bytes, since a literal alone would end at the zero.
    const ParseCase cases[] = {
        {"root", "GET / HTTP/1.1\r\n\r\n", true, RequestMethod::Get, "", ""},
        {"file", "GET /panel.html HTTP/1.1\r\nHost: x\r\n\r\n", true, RequestMethod::Get, "panel.html", ""},
        {"query", "GET /control?sessid=1&pan=%2B HTTP/1.1\r\n\r\n", true, RequestMethod::Get, "control",
         "sessid=1&pan=%2B"},
        {"second question mark stays in the query", "GET /a?b?c HTTP/1.0\r\n\r\n", true, RequestMethod::Get, "a",
         "b?c"},
        {"no blank before version", "GET /x.txtHTTP/1.1\r\n\r\n", true, RequestMethod::Get, "x.txt", ""},
        {"only one blank dropped", "GET /x  HTTP/1.1\r\n\r\n", true, RequestMethod::Get, "x ", ""},
        {"method found anywhere in the line", "XGET /y HTTP/1.1\r\n\r\n", true, RequestMethod::Get, "y", ""},
        {"no version", "GET /x\r\n\r\n", false, RequestMethod::Get, "", ""},
        {"version only on a later line", "GET /x\r\nHTTP/1.1\r\n\r\n", false, RequestMethod::Get, "", ""},
        {"no line end", "GET / HTTP/1.1", false, RequestMethod::Other, "", ""},
        {"head", "HEAD / HTTP/1.1\r\n\r\n", false, RequestMethod::Other, "", ""},
        {"lower case get", "get / HTTP/1.1\r\n\r\n", false, RequestMethod::Other, "", ""},
        {"post body", "POST /login HTTP/1.1\r\nHost: x\r\n\r\nuser=&password=abc", true, RequestMethod::Post, "login",
         "user=&password=abc"},
        {"post keeps question mark in path", "POST /control?a=1 HTTP/1.1\r\n\r\nsessid=2", true, RequestMethod::Post,
         "control?a=1", "sessid=2"},
        {"post without blank line", "POST /login HTTP/1.1\r\nHost: x\r\n", false, RequestMethod::Post, "login", ""},
        {"post with empty body", "POST /control HTTP/1.1\r\n\r\n", true, RequestMethod::Post, "control", ""},
        {"zero byte ends the text", std::string("GET /a\0b HTTP/1.1\r\n\r\n", 21), false, RequestMethod::Get, "", ""},
        {"zero byte after the line", std::string("GET /a HTTP/1.1\r\n\0\r\n", 20), true, RequestMethod::Get, "a", ""},
        {"line longer than the parsed part", "GET /" + longPath + " HTTP/1.1\r\n\r\n", false, RequestMethod::Other, "",
         ""},
        {"post body beyond the parsed part", "POST /control HTTP/1.1\r\n\r\nsessid=1&pan=" + longPath, false,
         RequestMethod::Post, "control", ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        RequestMethod method = RequestMethod::Other;
        // The old values must be overwritten: a request without parameters has to give an empty
        // string, not leave "stale" behind.
        std::string path = "stale", params = "stale";
        EXPECT_EQ(ParseRequestLine(c.request, &method, &path, &params), c.ok);
        // After a failed parse the outputs mean nothing, and callers must not read them.
        if (!c.ok) continue;
        EXPECT_EQ(method, c.method);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(params, c.params);
    }
}

// The length limit applies to what a GET needs, its request line. Thousands of bytes of headers
// behind that line must not make the request fail.
TEST(ParseRequestLine, LongHeadersBehindTheRequestLineDoNotMatter) {
    const std::string request = "GET /index.html HTTP/1.1\r\nCookie: " + std::string(8000, 'c') + "\r\n\r\n";
    RequestMethod method;
    std::string path, params;
    ASSERT_TRUE(ParseRequestLine(request, &method, &path, &params));
    EXPECT_EQ(path, "index.html");
    EXPECT_LE(path.size(), kMaxPathLength);
}

// The key includes its equals sign, because the search is for exactly this text.
struct ValueCase {
    const char* params;
    const char* key;
    bool found;
    const char* value;
};

TEST(GetParamValue, Table) {
    // The first match wins and the value runs to the next "&", blank, double quote or the end. In
    // "span=7&pan=8" the text "pan=" is first found inside "span=", which gives 7 and not 8. An
    // empty value counts as found, which is different from a missing key.
    const ValueCase cases[] = {
        {"pan=%2B&tilt=-", "pan=", true, "%2B"},
        {"pan=%2B&tilt=-", "tilt=", true, "-"},
        {"pan=1", "tilt=", false, ""},
        {"pan=", "pan=", true, ""},
        {"pan=&x=1", "pan=", true, ""},
        {"span=7&pan=8", "pan=", true, "7"},  // a plain substring search
        {"a=1 b=2", "a=", true, "1"},
        {"a=x\"y", "a=", true, "x"},
        {"a=x+y", "a=", true, "x+y"},  // nothing is decoded
        {"a=%20b", "a=", true, "%20b"},
        {"jsfunc=top.Main.ControlResult", "jsfunc=", true, "top.Main.ControlResult"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.params) + " / " + c.key);
        std::string value = "stale";
        EXPECT_EQ(GetParamValue(c.params, c.key, &value), c.found);
        if (c.found) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// A value of exactly the limit is returned in full. One character more makes the parameter absent;
// it is not cut short, so a caller never works with half a value.
TEST(GetParamValue, ValueLongerThanTheLimitIsAbsent) {
    std::string value;
    const std::string fits = "v=" + std::string(kMaxParamValueLength, '9');
    ASSERT_TRUE(GetParamValue(fits, "v=", &value));
    EXPECT_EQ(value.size(), kMaxParamValueLength);
    EXPECT_FALSE(GetParamValue(fits + "9", "v=", &value));
    // A value at the limit does not stop a later parameter from being found.
    EXPECT_TRUE(GetParamValue(fits + "&w=1", "w=", &value));
}

TEST(ParseDecimal, Table) {
    // Leading blanks and one sign are accepted, then digits up to the first other character;
    // without digits the result is 0. "%2B5" gives 0 because the encoded plus is not decoded.
    // Values outside the range of int stop at its ends. The lowest int is written as a
    // subtraction, since 2147483648 itself does not fit an int.
    const std::pair<const char*, int> cases[] = {
        {"40", 40}, {"-40", -40}, {"+7", 7}, {"  12", 12}, {"\t-3x", -3}, {"x3", 0}, {"", 0}, {"-", 0},
        {"12.5", 12}, {"%2B5", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseDecimal(text), value) << text;
}

TEST(RequestBuffer, BlankLineSplitAcrossBlocks) {
    RequestBuffer buffer;
    // These 17 bytes end with three of the four characters of the blank line, so the search must
    // look across the border between two blocks.
    EXPECT_EQ(buffer.Append("GET / HTTP/1.1\r\n\r", 17), RequestBuffer::State::NeedMore);
    EXPECT_EQ(buffer.Append("\nrest", 5), RequestBuffer::State::Complete);
    EXPECT_EQ(buffer.Text(), "GET / HTTP/1.1\r\n\r\nrest");
    // Bytes that arrive with the end of the header are kept, but once the state is Complete later
    // blocks are ignored. A POST body counts only if it came along with the header.
    EXPECT_EQ(buffer.Append("more", 4), RequestBuffer::State::Complete);
    EXPECT_EQ(buffer.Text(), "GET / HTTP/1.1\r\n\r\nrest");
}

TEST(RequestBuffer, ByteByByte) {
    const std::string request = "POST /login HTTP/1.1\r\nA: b\r\n\r\nuser=";
    RequestBuffer buffer;
    std::size_t completeAt = 0;
    for (std::size_t i = 0; i < request.size(); ++i) {
        // The state stays Complete for the bytes after the blank line, so only the first time is
        // recorded. The header ends after 30 bytes, which is i = 29 and completeAt = 30.
        if (buffer.Append(&request[i], 1) == RequestBuffer::State::Complete && completeAt == 0) completeAt = i + 1;
    }
    EXPECT_EQ(completeAt, request.find("\r\n\r\n") + 4);
}

TEST(RequestBuffer, HeaderBlockMustEndWithinTheLimit) {
    const std::string line = "GET / HTTP/1.1\r\n";
    // Ends exactly at the limit: served.
    {
        RequestBuffer buffer;
        // 3 bytes are taken off for "X: " and 4 for the line end plus blank line, so the filler
        // brings the text to the limit exactly.
        std::string text = line + "X: " + std::string(kMaxRequestHeader - line.size() - 3 - 4, 'x') + "\r\n\r\n";
        ASSERT_EQ(text.size(), kMaxRequestHeader);
        EXPECT_EQ(buffer.Append(text.data(), text.size()), RequestBuffer::State::Complete);
    }
    // One byte later: dropped, even when the blank line arrives in the same block.
    {
        RequestBuffer buffer;
        // Subtracting one byte less makes the filler one longer and the text limit + 1.
        std::string text = line + "X: " + std::string(kMaxRequestHeader - line.size() - 3 - 3, 'x') + "\r\n\r\n";
        EXPECT_EQ(buffer.Append(text.data(), text.size()), RequestBuffer::State::TooLarge);
        // A request that is too large leaves no text behind that could be parsed by mistake.
        EXPECT_TRUE(buffer.Text().empty());
    }
    // Growing block by block without a blank line.
    {
        RequestBuffer buffer;
        const std::string block(kReceiveBlockSize, 'x');
        // Counts only the blocks after which more was wanted. The block that reaches the limit is
        // not counted, hence the + 1 below: a full buffer without a blank line is already too
        // large, not just one that goes beyond.
        std::size_t blocks = 0;
        while (buffer.Append(block.data(), block.size()) == RequestBuffer::State::NeedMore) ++blocks;
        EXPECT_EQ(buffer.state(), RequestBuffer::State::TooLarge);
        EXPECT_EQ((blocks + 1) * kReceiveBlockSize, kMaxRequestHeader);
        // TooLarge is final; a blank line that comes afterwards does not bring the request back.
        EXPECT_EQ(buffer.Append("\r\n\r\n", 4), RequestBuffer::State::TooLarge);
    }
}

}  // namespace
}  // namespace remote
