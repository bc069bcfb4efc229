#pragma once
// Parsing of the request text that a connection received.
//
// Values are taken as they stand: nothing is URL-decoded, and callers look for
// the encoded forms they need. Everything here is a pure function of its
// arguments, callable from any thread.
#include <string>
#include <string_view>

namespace remote {

enum class RequestMethod { Get, Post, Other };

// Splits the request line into method, path (without the leading "/") and
// parameter text: the query of a GET, the form body after the blank line of a
// POST. Only the first kMaxParsedRequest bytes are looked at, and the text ends
// at a zero byte. Fails on a line without "\r\n", without "HTTP/", on other
// methods, and on a POST without a blank line or whose body lies beyond the
// parsed bytes (a cut body could change what a command means). `method` is set
// whenever the method was recognised.
bool ParseRequestLine(std::string_view request, RequestMethod* method, std::string* path,
                      std::string* params);

// The value right after the first occurrence of `key` (a plain substring
// search), up to "&", a double quote, a blank or the end. False when the key is
// absent or the value is longer than kMaxParamValueLength.
bool GetParamValue(std::string_view params, std::string_view key, std::string* value);

// The usual decimal conversion: leading white space, an optional sign, digits;
// stops at the first other character; no digits give 0. Saturates at the
// limits of a signed 32-bit number.
int ParseDecimal(std::string_view text);

}  // namespace remote
