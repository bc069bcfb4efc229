#pragma once
// The server's replies, byte for byte. Every reply begins with a status line
// and header lines ending in "\r\n" and closes its header block with an empty
// line. The text replies carry their body followed by one zero byte, which the
// declared length counts; data replies send exactly the given bytes.
//
// All functions may be called from any connection thread; they share nothing.
// They return true when every byte was handed to the socket.
#include <cstddef>
#include <string>
#include <string_view>

#include "remote/ISocket.h"

namespace remote {

// Sends until every byte is gone; an error fails, a send that takes 0 bytes
// ends the loop as success.
bool SendAll(ISocket& socket, const char* data, std::size_t size);
// The same for several pieces that go out one after the other, gathered
// into as few sends as the socket allows.
bool SendAllPieces(ISocket& socket, SendPiece* pieces, std::size_t count);

// 404 with the body and its zero byte.
bool SendNotFound(ISocket& socket, std::string_view body);

// 200 with the body and its zero byte, as text/html.
bool SendTextReply(ISocket& socket, std::string_view body);

// The 200 header block for `length` bytes of the given type (text/html when
// the type is empty).
bool SendTypedHeader(ISocket& socket, std::size_t length, std::string_view contentType);

// SendTypedHeader, then exactly `length` bytes; header and body are handed
// to the socket together.
bool SendData(ISocket& socket, const unsigned char* data, std::size_t length,
              std::string_view contentType);

// A compiled-in web file by its resource type and id; fails when there is none
// or it is empty.
bool SendResource(ISocket& socket, std::string_view resourceType, int resourceId,
                  std::string_view contentType);

// A plain file from `folder`, typed by its name. Refuses a name that could
// leave the folder (two dots in a row, a colon, a leading separator), a name
// that does not end in ".html", ".htm", ".gif" or ".txt" (so never the
// program, a library or a JPEG picture the program wrote), a symbolic link
// at any part of the name, and anything that is not a regular file.
bool SendFileFromFolder(ISocket& socket, const std::string& folder, const std::string& name);

// The reply text, or a page whose script calls the function that "jsfunc="
// names with the reply text, when that name consists only of letters, digits,
// "_", "$" and ".".
std::string BuildJsFuncPage(std::string_view params, std::string_view reply);

}  // namespace remote
