// Fuzzes how the server reads and parses a request: the header accumulation
// over blocks of any size, ParseRequestLine, GetParamValue for every key the
// server asks for, the script reply page, and the whole request handler with
// no settings and no Dashboard published (so every login is refused and every
// session is expired). Every input starts from a fresh server state: no
// sessions, no shared image, and a login throttle that remembers no wrong
// login, so no input waits for the slow-down an earlier one earned.
// Input: the first byte sets the block size, the rest is what the peer sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "remote/HttpConstants.h"
#include "remote/HttpReply.h"
#include "remote/HttpRequest.h"
#include "remote/LoginThrottle.h"
#include "remote/RequestBuffer.h"
#include "remote/SessionTable.h"
#include "remote/SharedImage.h"
#include "remote/simple_http_server.h"

namespace {

class Sink final : public remote::ISocket {
public:
    long Send(const char* data, std::size_t size) override {
        bytes.append(data, size);
        return static_cast<long>(size);
    }
    std::string bytes;
};

const char* const kKeys[] = {"user=", "password=", "sessid=", "jsfunc=", "pan=", "tilt=", "pan_absolute=",
                             "tilt_absolute=", "zoom_absolute=", "zoom=", "focus=", "rec=", "snap="};

void Check(bool condition) {
    if (!condition) std::abort();
}

void StartFresh() {
    remote::ResetLoginThrottle();
    remote::ClearSessions();
    remote::ServerImage().Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StartFresh();
    if (size == 0) return 0;
    const std::size_t block = data[0] == 0 ? remote::kReceiveBlockSize : data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    remote::RequestBuffer request;
    for (std::size_t at = 0; at < length && request.state() == remote::RequestBuffer::State::NeedMore; at += block) {
        request.Append(text + at, length - at < block ? length - at : block);
    }
    if (request.state() != remote::RequestBuffer::State::Complete) return 0;
    const std::string& whole = request.Text();
    Check(whole.find("\r\n\r\n") + 4 <= remote::kMaxRequestHeader);

    remote::RequestMethod method;
    std::string path, params;
    if (remote::ParseRequestLine(whole, &method, &path, &params)) {
        Check(method != remote::RequestMethod::Other);
        Check(path.size() <= remote::kMaxPathLength && params.size() <= remote::kMaxParamTextLength);
        Check(path.find('\0') == std::string::npos && params.find('\0') == std::string::npos);
        if (method == remote::RequestMethod::Get) Check(path.find('?') == std::string::npos);
        for (const char* key : kKeys) {
            std::string value;
            if (!remote::GetParamValue(params, key, &value)) continue;
            Check(value.size() <= remote::kMaxParamValueLength);
            Check(value.find_first_of("&\" ") == std::string::npos);
        }
        const std::string page = remote::BuildJsFuncPage(params, "sess_expired");
        Check(page == "sess_expired" || page.rfind("<HTML>\r\n", 0) == 0);
    }

    Sink sink;
    remote::simple_http_server::HandleRequest(sink, "10.0.0.1", whole, "/nonexistent-web-folder");
    Check(sink.bytes.empty() || sink.bytes.rfind("HTTP/1.1 ", 0) == 0);
    Check(sink.bytes.size() <= remote::kMaxTextReply || sink.bytes.rfind("HTTP/1.1 200 OK\r\n", 0) == 0);
    return 0;
}
