/*
 * Cuts a received request into method, path and parameter text, and reads single values out of
 * that text. ParseRequestLine first limits the text, then finds the first line and takes the path
 * from it, and the parameters from the query or the body. GetParamValue picks one value by its
 * key, and ParseDecimal turns such text into a number. Everything works on views of the caller's
 * text and copies only the results.
 */
#include "remote/HttpRequest.h"

#include <cstdint>
#include <limits>

#include "remote/HttpConstants.h"

namespace remote {
namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The path between the method prefix and " HTTP/" of the first line.
bool TakePath(std::string_view line, std::string_view prefix, std::string* path) {
    // The caller has already found the prefix in this line, so find cannot fail here. For "GET
    // /a.htm?x=1 HTTP/1.1" start is 5 and version is 15; dropping the blank gives "a.htm?x=1",
    // which the GET branch then splits at the question mark.
    const std::size_t start = line.find(prefix) + prefix.size();
    const std::size_t version = line.find(kHttpVersionPrefix, start);
    if (version == std::string_view::npos) return false;
    std::size_t end = version;
    if (end > start && line[end - 1] == ' ') --end;
    *path = std::string(line.substr(start, end - start));
    return true;
}

}  // namespace

bool ParseRequestLine(std::string_view request, RequestMethod* method, std::string* path,
                      std::string* params) {
    *method = RequestMethod::Other;
    // Cleared before any check, so a failed parse cannot hand back text left from an earlier call.
    path->clear();
    params->clear();

    // The text ends at a zero byte, as the request has always been read.
    const std::size_t zero = request.find('\0');
    const bool cutAtZero = zero != std::string_view::npos;
    if (cutAtZero) request = request.substr(0, zero);
    // Measured after the cut at the zero byte, so bytes behind a zero do not count. Exactly 4096
    // bytes still pass as whole; 4097 count as cut.
    const bool cutAtLimit = request.size() > kMaxParsedRequest;
    if (cutAtLimit) request = request.substr(0, kMaxParsedRequest);

    const std::size_t lineEnd = request.find(kLineEnd);
    if (lineEnd == std::string_view::npos) return false;
    const std::string_view line = request.substr(0, lineEnd);

    if (Contains(line, kGetPrefix)) {
        *method = RequestMethod::Get;
        if (!TakePath(line, kGetPrefix, path)) return false;
        const std::size_t query = path->find('?');
        if (query != std::string::npos) {
            *params = path->substr(query + 1);
            path->resize(query);
        }
        return true;
    }
    if (Contains(line, kPostPrefix)) {
        *method = RequestMethod::Post;
        if (!TakePath(line, kPostPrefix, path)) return false;
        const std::size_t blank = request.find(kHeaderEnd);
        if (blank == std::string_view::npos) return false;
        // Matters only for a POST, whose body runs to the end of the text. A GET needs just its
        // first line, so long headers behind it do no harm.
        if (cutAtLimit) return false;
        *params = std::string(request.substr(blank + kHeaderEnd.size()));
        return true;
    }
    return false;
}

// The key should include its "=", since the value starts right behind the match. An empty value is
// a success with an empty string, while both failures leave *value as it was.
bool GetParamValue(std::string_view params, std::string_view key, std::string* value) {
    const std::size_t at = params.find(key);
    if (at == std::string_view::npos) return false;
    const std::string_view rest = params.substr(at + key.size());
    const std::size_t end = rest.find_first_of("&\" ");
    // When no delimiter follows, end is npos and substr takes everything up to the end.
    const std::string_view found = rest.substr(0, end);
    if (found.size() > kMaxParamValueLength) return false;
    *value = std::string(found);
    return true;
}

int ParseDecimal(std::string_view text) {
    std::size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Holding the value at 2147483648 keeps the 64-bit sum from overflowing however many
        // digits follow. That is one above the positive limit so that "-2147483648" comes out
        // exactly, while the same digits without the sign give 2147483647.
        if (magnitude > kLimit + 1) magnitude = kLimit + 1;
    }
    if (negative) return static_cast<int>(-magnitude);
    return static_cast<int>(magnitude > kLimit ? kLimit : magnitude);
}

}  // namespace remote

// The parser only looks at kMaxParsedRequest bytes, so the path and the
// parameter text always stay within their limits.
static_assert(remote::kMaxParsedRequest - remote::kGetPrefix.size() <= remote::kMaxPathLength);
// Worked out, 4096 - 4 = 4092 bytes at most, within the 4095 allowed.
static_assert(remote::kMaxParsedRequest - remote::kHeaderEnd.size() <= remote::kMaxParamTextLength);
