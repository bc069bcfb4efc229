#include "remote/HttpReply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>

#include "platform/kernel/DebugTrace.h"
#include "platform/sys/Sys.h"
#include "remote/HttpConstants.h"
#include "remote/HttpRequest.h"
#include "remote/web/WebResources.h"

namespace remote {
namespace {

constexpr std::string_view kJsFuncKey = "jsfunc=";
constexpr char kFolderSeparator = '/';
// What the folder may serve, by the end of the name: pages and images a page
// of ours can be made of. Every file the web client itself needs is compiled
// in; the folder holds the program, its libraries and, by default, the JPEG
// snapshots it writes, and none of those ends so.
constexpr std::string_view kServedSuffixes[] = {".html", ".htm", ".gif", ".txt"};

// The format's data() can go to snprintf because the view spans a whole literal, which ends in a
// zero. The %d takes an int, so SendData and SendFileFromFolder refuse lengths above 2147483647
// before they get here.
std::string ContentLengthLine(std::size_t length) {
    char line[64];
    std::snprintf(line, sizeof line, kContentLengthFormat.data(), static_cast<int>(length));
    return line;
}

std::string ServerLine() {
    std::string line(kServerLinePrefix);
    line += kServerAppName;
    line += kLineEnd;
    return line;
}

// Lines 1 to 5 of a 200 reply.
std::string OkHeaderStart(std::size_t length) {
    std::string header(kStatusOk);
    header += ServerLine();
    header += kAcceptRangesLine;
    header += ContentLengthLine(length);
    header += kConnectionCloseLine;
    return header;
}

// Has to be the last header line: kHeaderEnd ends this line and also adds the empty line that
// closes the block.
std::string ContentTypeBlockEnd(std::string_view type) {
    std::string line(kContentTypePrefix);
    line += type.empty() ? kTypeHtml : type;
    line += kHeaderEnd;
    return line;
}

// The size is checked before the first send, so an oversized reply fails without a byte reaching
// the peer.
bool SendBounded(ISocket& socket, const std::string& reply) {
    if (reply.size() > kMaxTextReply) {
        platform::DebugTracef("web server: a text reply of %zu bytes is over the limit\n", reply.size());
        return false;
    }
    return SendAll(socket, reply.data(), reply.size());
}

// The body and its terminating zero, which the declared length counts.
std::string BodyWithZero(std::string_view body) {
    // For "not found" this gives 10 bytes, 9 letters and the zero, and the reply declares
    // Content-Length: 10.
    std::string text(body);
    text.push_back('\0');
    return text;
}

// The name is written into a script unquoted. With just these characters it can be a dotted name
// such as parent.update, but it cannot close the script element or add a statement.
bool IsFunctionName(std::string_view name) {
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '$' && c != '.') return false;
    }
    return true;
}

// A plain text test that may refuse harmless names too, such as "a..b.htm". An empty name passes
// here.
bool NameMayLeaveFolder(const std::string& name) {
    return name.find("..") != std::string::npos || name.find(':') != std::string::npos ||
           (!name.empty() && (name.front() == '/' || name.front() == '\\'));
}

bool IsServedName(const std::string& name) {
    // A zero byte would end the name the system sees before the suffix tested here.
    if (name.find('\0') != std::string::npos) return false;
    return std::any_of(std::begin(kServedSuffixes), std::end(kServedSuffixes),
                       [&](std::string_view suffix) { return std::string_view(name).ends_with(suffix); });
}

// Matches anywhere in the name, case-sensitively, and the first hit wins: "index.html" is caught
// by ".htm", and "a.htm.gif" is typed as HTML.
std::string_view FileContentType(const std::string& name) {
    if (name.find(".htm") != std::string::npos) return kTypeHtml;
    if (name.find(".gif") != std::string::npos) return kTypeGif;
    if (name.find(".jpg") != std::string::npos) return kTypeJpeg;
    return kTypePlain;
}

// `name` below `folder`, opened one part at a time so that a symbolic link
// at any part, not only the last, is refused; no descriptor when any part
// fails. Not blocking, so that a named pipe or a device cannot pin the
// connection thread in open.
platform::sys::Fd OpenBelowFolder(const std::string& folder, const std::string& name) {
    auto at = platform::sys::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t begin = 0;
    for (;;) {
        if (!at) return {};
        const std::size_t end = name.find(kFolderSeparator, begin);
        const std::string part = name.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (end == std::string::npos) {
            auto file = platform::sys::OpenAt(at->get(), part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            return file ? std::move(file).value() : platform::sys::Fd();
        }
        at = platform::sys::OpenAt(at->get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        begin = end + 1;
    }
}

}  // namespace

bool SendAll(ISocket& socket, const char* data, std::size_t size) {
    while (size > 0) {
        const long sent = socket.Send(data, size);
        if (sent < 0) return false;
        if (sent == 0) return true;
        // If the socket takes 4096 of 10000 bytes, the next round offers the remaining 5904 from
        // where it stopped.
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Uses the caller's piece array as its progress record: pointers and sizes are moved on as bytes
// go out, so the array cannot be sent a second time. The bytes themselves are not changed.
bool SendAllPieces(ISocket& socket, SendPiece* pieces, std::size_t count) {
    std::size_t first = 0;
    for (;;) {
        while (first < count && pieces[first].size == 0) ++first;
        // Also the way out for an empty list or when only empty pieces are left, so a 0 from the
        // socket below always means that it took nothing although bytes were offered.
        if (first == count) return true;
        long sent = socket.SendPieces(pieces + first, count - first);
        if (sent < 0) return false;
        if (sent == 0) return true;
        // Past the pieces that went out whole, into the one that went out in part.
        while (sent > 0 && first < count) {
            // With a 150 byte header and a 1000 byte body, a send that takes 400 uses up the
            // header first; the other 250 move the body pointer on and leave 750 for the next
            // round.
            const std::size_t taken = std::min(static_cast<std::size_t>(sent), pieces[first].size);
            pieces[first].data += taken;
            pieces[first].size -= taken;
            sent -= static_cast<long>(taken);
            if (pieces[first].size == 0) ++first;
        }
    }
}

bool SendNotFound(ISocket& socket, std::string_view body) {
    const std::string text = BodyWithZero(body);
    std::string reply(kStatusNotFound);
    reply += ServerLine();
    reply += ContentLengthLine(text.size());
    reply += kConnectionCloseLine;
    reply += ContentTypeBlockEnd(kTypeHtml);
    reply += text;
    return SendBounded(socket, reply);
}

bool SendTextReply(ISocket& socket, std::string_view body) {
    const std::string text = BodyWithZero(body);
    std::string reply = OkHeaderStart(text.size());
    reply += ContentTypeBlockEnd(kTypeHtml);
    reply += text;
    return SendBounded(socket, reply);
}

bool SendTypedHeader(ISocket& socket, std::size_t length, std::string_view contentType) {
    const std::string header = OkHeaderStart(length) + ContentTypeBlockEnd(contentType);
    return SendAll(socket, header.data(), header.size());
}

bool SendData(ISocket& socket, const unsigned char* data, std::size_t length,
              std::string_view contentType) {
    // The length goes out as a signed 32-bit decimal; nothing served comes near it.
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    const std::string header = OkHeaderStart(length) + ContentTypeBlockEnd(contentType);
    // The pieces only point at the header string and the caller's data, so both must stay alive
    // until SendAllPieces returns.
    SendPiece pieces[] = {{header.data(), header.size()}, {reinterpret_cast<const char*>(data), length}};
    return SendAllPieces(socket, pieces, std::size(pieces));
}

bool SendResource(ISocket& socket, std::string_view resourceType, int resourceId,
                  std::string_view contentType) {
    ::WebResource resource{};
    // Fails before anything is sent, so the caller can still answer with another reply.
    if (!::FindWebResource(resourceType, resourceId, &resource) || resource.size == 0) return false;
    return SendData(socket, resource.data, resource.size, contentType);
}

bool SendFileFromFolder(ISocket& socket, const std::string& folder, const std::string& name) {
    if (NameMayLeaveFolder(name) || !IsServedName(name)) return false;
    // Only a regular file is read, and a regular file never blocks.
    const platform::sys::Fd file = OpenBelowFolder(folder, name);
    if (!file) return false;
    struct stat info {};
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // The declared length is a signed 32-bit decimal; a larger file cannot be described.
    if (info.st_size > std::numeric_limits<std::int32_t>::max()) return false;
    std::size_t remaining = static_cast<std::size_t>(info.st_size);
    if (!SendTypedHeader(socket, remaining, FileContentType(name))) return false;
    char chunk[kFileChunkSize];
    // Never more than the declared length, even if the file grows meanwhile.
    while (remaining > 0) {
        const std::size_t wanted = remaining < sizeof chunk ? remaining : sizeof chunk;
        const auto got = platform::sys::Read(file.get(), chunk, wanted, name);
        if (!got) return false;
        if (got.value() == 0) return true;
        if (!SendAll(socket, chunk, got.value())) return false;
        remaining -= got.value();
    }
    return true;
}

// With "jsfunc=show&x=1" and the reply OK, the script line reads show("OK"); and runs when the
// page loads. If the key is absent, its value is longer than kMaxParamValueLength, or the name has
// a character IsFunctionName refuses, the bare reply text comes back instead of a page.
std::string BuildJsFuncPage(std::string_view params, std::string_view reply) {
    std::string function;
    const std::string key(kJsFuncKey);
    if (!GetParamValue(params, key, &function) || !IsFunctionName(function)) return std::string(reply);
    std::string page;
    page += "<HTML>\r\n";
    page += "<TITLE>";
    page += kServerAppName;
    page += "</TITLE>\r\n";
    page += "<BODY>\r\n";
    page += "<SCRIPT LANGUAGE = \"JavaScript\">\r\n";
    page += "<!--\r\n";
    page += function;
    page += "(\"";
    page += reply;
    page += "\");\r\n";
    // The leading slashes make this line a script comment, while the arrow closes the HTML comment
    // opened above.
    page += "//-->\r\n";
    page += "</SCRIPT>\r\n";
    page += "</BODY>\r\n";
    page += "</HTML>\r\n\r\n";
    return page;
}

}  // namespace remote
