// The server's work per request without the network and the threads: the
// parser, a whole status request with a live session, a login, and serving
// the index page into memory. Beside run_wrk's figures this shows how much of
// a request's cost is the connection itself.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "store/RemoteSettings.h"
#include "remote/HttpRequest.h"
#include "remote/RemoteLinks.h"
#include "remote/SessionTable.h"
#include "remote/simple_http_server.h"

namespace {

// Feeds request text straight to the parser and to HandleRequest, with this class in place of the
// connection: it counts the reply's bytes, drops them and reports a full write. The benchmarks
// share the published settings and the session table, so those that log in publish the settings
// first and clear the sessions at the end.
class Sink final : public remote::ISocket {
public:
    long Send(const char* data, std::size_t size) override {
        bytes += size;
        benchmark::DoNotOptimize(data);
        return static_cast<long>(size);
    }
    std::size_t bytes = 0;
};

const std::string kControl =
    "GET /control?sessid=0123456789abcdef&pan=%2B&jsfunc=top.Main.ControlResult HTTP/1.1\r\n"
    "Host: 127.0.0.1:9000\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\nAccept: */*\r\n"
    "Accept-Language: en-GB,en;q=0.9\r\nConnection: keep-alive\r\n\r\n";

// Static, so the address given to PublishRemoteSettings stays valid after the benchmark that
// published it has returned.
RemoteSettings& Settings() {
    static RemoteSettings settings = [] {
        RemoteSettings s{};
        s.port = 9000;
        s.server = s.pan_tilt = s.zoom = s.focus = s.rec = s.snap = 1;
        std::strcpy(s.password, "benchmark");
        return s;
    }();
    return settings;
}

// The password travels as its MD5 in hex and has to match the plain one in Settings.
std::string LoginRequest() {
    return "GET /login?user=&password=" + remote::Md5Hex("benchmark") + " HTTP/1.1\r\n\r\n";
}

void BM_ParseRequest(benchmark::State& state) {
    for (auto _ : state) {
        // Declared inside the loop, so each pass pays for filling fresh strings, as a new request
        // would.
        remote::RequestMethod method;
        std::string path, params, value;
        benchmark::DoNotOptimize(remote::ParseRequestLine(kControl, &method, &path, &params));
        benchmark::DoNotOptimize(remote::GetParamValue(params, "sessid=", &value));
    }
}
BENCHMARK(BM_ParseRequest);

void BM_StatusRequest(benchmark::State& state) {
    remote::PublishRemoteSettings(&Settings());
    Sink login;
    remote::simple_http_server::HandleRequest(login, "127.0.0.1", LoginRequest(), "");
    // Takes the first session in the table, so it relies on earlier benchmarks having cleared
    // theirs; at() throws if the login failed.
    const std::string id = remote::SessionSnapshot().at(0).id;
    const std::string request = "GET /control?sessid=" + id + "&jsfunc=top.Main.ControlResult HTTP/1.1\r\n\r\n";
    for (auto _ : state) {
        Sink sink;
        remote::simple_http_server::HandleRequest(sink, "127.0.0.1", request, "");
        benchmark::DoNotOptimize(sink.bytes);
    }
    remote::ClearSessions();
}
BENCHMARK(BM_StatusRequest);

void BM_Login(benchmark::State& state) {
    remote::PublishRemoteSettings(&Settings());
    const std::string request = LoginRequest();
    for (auto _ : state) {
        Sink sink;
        remote::simple_http_server::HandleRequest(sink, "127.0.0.1", request, "");
        benchmark::DoNotOptimize(sink.bytes);
    }
    remote::ClearSessions();
}
BENCHMARK(BM_Login);

void BM_IndexPage(benchmark::State& state) {
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    std::size_t bytes = 0;
    for (auto _ : state) {
        Sink sink;
        remote::simple_http_server::HandleRequest(sink, "127.0.0.1", request, "");
        // Summed over the passes, headers included, so the library can show a throughput in bytes
        // a second.
        bytes += sink.bytes;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_IndexPage);

}  // namespace

BENCHMARK_MAIN();
