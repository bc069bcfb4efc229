#pragma once
// Limits and protocol texts of the built-in web server, each defined once.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/AppName.h"

namespace remote {

// The name in the Server line and in the title of a script reply page.
constexpr std::string_view kServerAppName = AppName;

// Receiving and parsing.
constexpr std::size_t kReceiveBlockSize = 4096;
constexpr std::size_t kMaxParsedRequest = 4096;   // bytes of request text the parser looks at
constexpr std::size_t kMaxPathLength = 4095;
constexpr std::size_t kMaxParamTextLength = 4095;
constexpr std::size_t kMaxParamValueLength = 255;
// A header block that has not ended within this many bytes is dropped without
// a reply. Browsers send a few KiB at most; common servers allow 8 to 64 KiB.
constexpr std::size_t kMaxRequestHeader = 64 * 1024;
constexpr std::size_t kMaxTextReply = 4100;        // status line to terminating zero
constexpr std::size_t kFileChunkSize = 4096;

// Connections.
constexpr int kListenBacklog = 200;
constexpr std::uint32_t kSocketTimeoutMs = 100000;  // receive and send, per connection
// The whole header block must have arrived this long after the accept, so a
// peer that trickles a byte now and then cannot hold a connection for ever.
constexpr std::uint32_t kHeaderTimeLimitMs = kSocketTimeoutMs;
constexpr std::uint32_t kStopGraceMs = 2000;         // the whole stop, shared by every connection thread
// Stack of a connection thread. Its deepest path holds two 4 KiB blocks and a
// digest; the process default of 8 MiB would only make the C library's cache
// of freed stacks too small for a few dozen threads at once, so each
// connection would map and unmap a stack of its own.
constexpr std::size_t kConnectionStackSize = 512 * 1024;
// A connection thread whose connection has ended waits this long for the next
// accepted connection before it ends, and at most this many wait at once:
// starting and ending a thread cost about as much as serving an image.
constexpr std::uint32_t kIdleThreadLingerMs = 5000;
constexpr std::size_t kMaxIdleConnectionThreads = 64;
// Connections served at once. A browser opens about six per server, so this
// leaves room for many viewers. When the table is full, a new connection takes
// the place of the oldest one still waiting for its header; only when every
// connection is past its header is the new one closed at once.
constexpr std::size_t kMaxConnections = 256;
// Connections of one peer address at once, with the same rule when it has
// that many: one peer cannot fill the table.
constexpr std::size_t kMaxConnectionsPerPeer = 32;
constexpr std::string_view kStopServerText = "stop_server";
constexpr const char* kLoopbackAddress = "127.0.0.1";
constexpr std::size_t kPeerAddressSize = 20;

// Request texts.
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kGetPrefix = "GET /";
constexpr std::string_view kPostPrefix = "POST /";
constexpr std::string_view kHttpVersionPrefix = "HTTP/";
constexpr std::string_view kLoginPathWord = "login";
constexpr std::string_view kControlPathWord = "control";

// Reply texts.
constexpr std::string_view kNotFoundBody = "not found";
constexpr std::string_view kStatusNotFound = "HTTP/1.1 404 Not Found\r\n";
constexpr std::string_view kStatusOk = "HTTP/1.1 200 OK\r\n";
constexpr std::string_view kServerLinePrefix = "Server: ";
constexpr std::string_view kAcceptRangesLine = "Accept-Ranges: bytes\r\n";
constexpr std::string_view kContentLengthFormat = "Content-Length: %d\r\n";
constexpr std::string_view kConnectionCloseLine = "Connection: Close\r\n";
constexpr std::string_view kContentTypePrefix = "Content-Type: ";
// Long replies (the picture stream, the status events) must not be kept by a cache.
constexpr std::string_view kNoCacheLine = "Cache-Control: no-cache, no-store\r\n";

// Content types.
constexpr std::string_view kTypeHtml = "text/html";
constexpr std::string_view kTypeJar = "application/java-archive";
constexpr std::string_view kTypeJpeg = "image/jpeg";
constexpr std::string_view kTypePng = "image/png";
constexpr std::string_view kTypeGif = "image/gif";
constexpr std::string_view kTypePlain = "text/plain";
constexpr std::string_view kTypeMultipartReplace = "multipart/x-mixed-replace";
constexpr std::string_view kTypeEventStream = "text/event-stream";

}  // namespace remote
