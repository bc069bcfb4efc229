// The live picture stream of the web server beside µStreamer, inside the
// hardware rig's virtual machine (bench/hardware/run_stream_bench boots it):
// vivid is the camera, 640x480 YUYV at 30 frames a second, and both servers
// encode its frames as JPEG at quality 80 for 1, 16 and 64 viewers at once.
// Our program runs as a user runs it (headless, vivid chosen by name, the
// output at the camera's size, so it only places the picture); its figures
// include the capture path and the virtual camera beside the stream. For each
// number of viewers the two take turns, several rounds, and each turn
// measures the processor time of the server's process per frame delivered to
// all viewers together. Each round prints our time per frame over µStreamer's
// (the goal is at most 1); the end gives medians and ranges. Figures come from an emulated
// processor: compare the servers of one round, not the absolute times.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <string_view>

#include "RigSupport.h"
#include "platform/media/Guid.h"
#include "platform/media/MediaGuids.h"
#include "platform/vcam/VcamInstall.h"
#include "ptz/ZoomMethod.h"
#include "remote/LoopbackClient.h"
#include "remote/SessionTable.h"

namespace {

using namespace rig;

constexpr int kRounds = 3;
constexpr std::array<int, 3> kViewers = {1, 16, 64};
constexpr int kViewersPerAddress = 16;  // the program takes 32 connections of one address at most
constexpr auto kWarmUp = std::chrono::seconds(3);
constexpr auto kWindow = std::chrono::seconds(10);
constexpr int kWidth = 640, kHeight = 480;
constexpr std::int32_t kFrameInterval = 333333;  // 100 ns units: 30 frames a second
constexpr std::uint16_t kWebPort = 9091;          // the stored port is held at 9000 or above
constexpr std::uint16_t kStreamerPort = 9092;
constexpr const char* kWebPassword = "bench-only-password";
constexpr std::string_view kJpegPartType = "Content-Type: image/jpeg";

// The program's settings: the camera's capture format, the output at its size
// and its web server on, the picture allowed.
void StoreProgramSettings() {
    constexpr const char* kVideoSource = "Software\\Quorvanta\\Vistrelo\\VideoSource";
    WriteDword(kVideoSource, "ResolutionX", kWidth);
    WriteDword(kVideoSource, "ResolutionY", kHeight);
    WriteDword(kVideoSource, "FrameInterval", kFrameInterval);
    const auto guid = platform::GuidToBytes(platform::MEDIASUBTYPE_YUY2);
    WriteBytes(kVideoSource, "GUIDSubtype", platform::REG_BINARY, {guid.begin(), guid.end()});
    constexpr const char* kSplitter = "Software\\Quorvanta\\Vistrelo\\Splitter";
    WriteDword(kSplitter, "cx", kWidth);
    WriteDword(kSplitter, "cy", kHeight);
    WriteDword("Software\\Quorvanta\\Vistrelo\\Zoom", "zoom_method", ZOOM_DIGITAL);
    constexpr const char* kRemote = "Software\\Quorvanta\\Vistrelo\\Remote";
    WriteDword(kRemote, "server", 1);
    WriteDword(kRemote, "port", kWebPort);
    WriteDword(kRemote, "snap", 1);
    std::vector<std::uint8_t> password(kWebPassword, kWebPassword + std::strlen(kWebPassword) + 1);
    WriteBytes(kRemote, "password", platform::REG_SZ, password);
}

// A session of the program's web server, once it answers; empty when it never does.
std::string LogIn(Clock::time_point until) {
    while (Clock::now() < until) {
        test::LoopbackClient client(kWebPort);
        if (client.connected()) {
            const std::string reply = client.Exchange("GET /login?user=&password=" + remote::Md5Hex(kWebPassword) +
                                                      " HTTP/1.1\r\nHost: rig\r\n\r\n");
            const std::size_t at = reply.find("sessid=");
            if (at != std::string::npos) return reply.substr(at + 7, 16);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
}

// The viewers of one turn: plain connections that read the stream as fast as
// it comes and count its JPEG parts.
class Viewers {
public:
    Viewers(int count, std::uint16_t port, const std::string& request) {
        for (int i = 0; i < count; ++i) {
            const std::string from = "127.0.5." + std::to_string(1 + i / kViewersPerAddress);
            auto client = std::make_unique<test::LoopbackClient>(port, from.c_str());
            if (!client->connected() || !client->Send(request)) Fail("a viewer could not connect");
            m_clients.push_back(std::move(client));
            m_tails.emplace_back();
        }
    }

    // Reads until `until`; the parts that began meanwhile, or -1 when a viewer's stream ended.
    long ReadUntil(Clock::time_point until) {
        long parts = 0;
        std::vector<pollfd> watched(m_clients.size());
        char block[65536];
        while (Clock::now() < until) {
            for (std::size_t i = 0; i < m_clients.size(); ++i) watched[i] = {m_clients[i]->fd(), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (poll(watched.data(), watched.size(), static_cast<int>(std::max<long>(left, 1))) < 0) continue;
            for (std::size_t i = 0; i < watched.size(); ++i) {
                if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t got = recv(watched[i].fd, block, sizeof block, MSG_DONTWAIT);
                if (got == 0) return -1;
                if (got < 0) continue;
                parts += CountParts(m_tails[i], std::string_view(block, static_cast<std::size_t>(got)));
            }
        }
        return parts;
    }

private:
    // Counts the part headers in `bytes`, one that straddles two reads included.
    static long CountParts(std::string& tail, std::string_view bytes) {
        std::string joined = tail;
        joined.append(bytes);
        long found = 0;
        for (std::size_t at = joined.find(kJpegPartType); at != std::string::npos;
             at = joined.find(kJpegPartType, at + kJpegPartType.size()))
            ++found;
        const std::size_t keep = std::min(joined.size(), kJpegPartType.size() - 1);
        tail = joined.substr(joined.size() - keep);
        return found;
    }

    std::vector<std::unique_ptr<test::LoopbackClient>> m_clients;
    std::vector<std::string> m_tails;
};

struct Turn {
    double framesPerSecond = 0, cpuMsPerFrame = 0;
};

Turn Measure(Relay& server, int viewers, std::uint16_t port, const std::string& request, const std::string& log) {
    Viewers clients(viewers, port, request);
    if (clients.ReadUntil(Clock::now() + kWarmUp) <= 0) Fail("no frames in the warm-up; the server wrote:\n" + ReadText(log));
    const double cpuBefore = server.CpuMs();
    const auto start = Clock::now();
    const long frames = clients.ReadUntil(start + kWindow);
    const double cpu = server.CpuMs() - cpuBefore;
    if (frames <= 0) Fail("the stream stopped while counting; the server wrote:\n" + ReadText(log));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return Turn{static_cast<double>(frames) / seconds / viewers, cpu / static_cast<double>(frames)};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string card = PrepareMachine(argc, "usage: bench_live_stream PATH-OF-VISTRELO");
    const std::string program = argv[1];
    const auto service = StartMountService(program);
    const std::string log = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/server.log";
    StoreProgramSettings();
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);

    std::map<std::string, std::vector<Turn>> turns;  // "16 vistrelo": every round's turn
    std::map<int, std::vector<double>> ratios;       // viewers: vistrelo / µStreamer per round
    for (int round = 0; round < kRounds; ++round) {
        for (const int viewers : kViewers) {
            std::map<bool, double> cpu;
            for (const bool ours : {round % 2 == 0, round % 2 != 0}) {
                ReloadLoopback();
                Turn turn;
                if (ours) {
                    Relay server({program, "--headless", "--camera", card}, log);
                    const std::string id = LogIn(Clock::now() + kStartLimit);
                    if (id.empty()) Fail("the program's web server did not answer:\n" + ReadText(log));
                    turn = Measure(server, viewers, kWebPort,
                                   "GET /control?sessid=" + id + "&stream=mjpeg HTTP/1.1\r\nHost: rig\r\n\r\n", log);
                } else {
                    Relay server({"ustreamer", "--device", kCamera, "--resolution", size, "--format", "YUYV",
                                  "--desired-fps", "30", "--quality", "80", "--encoder", "CPU", "--host", "127.0.0.1",
                                  "--port", std::to_string(kStreamerPort)},
                                 log);
                    const auto until = Clock::now() + kStartLimit;
                    while (!test::LoopbackClient(kStreamerPort).connected()) {
                        if (Clock::now() > until) Fail("µStreamer did not listen:\n" + ReadText(log));
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    }
                    turn = Measure(server, viewers, kStreamerPort, "GET /stream HTTP/1.1\r\nHost: rig\r\n\r\n", log);
                }
                const std::string key = std::to_string(viewers) + (ours ? " vistrelo" : " ustreamer");
                std::printf("round %d %-14s %6.1f frames/s per viewer %7.3f ms CPU per delivered frame\n", round + 1,
                            key.c_str(), turn.framesPerSecond, turn.cpuMsPerFrame);
                std::fflush(stdout);
                turns[key].push_back(turn);
                cpu[ours] = turn.cpuMsPerFrame;
            }
            const double ratio = cpu[false] > 0 ? cpu[true] / cpu[false] : 0.0;
            ratios[viewers].push_back(ratio);
            std::printf("round %d %d viewers: vistrelo / ustreamer CPU per delivered frame %.2f\n", round + 1, viewers,
                        ratio);
        }
    }

    const auto range = MedianRange;
    std::printf("\nmedians (range) of %d rounds, %s YUYV from vivid, JPEG quality 80\n", kRounds, size.c_str());
    std::printf("| viewers | server | frames/s per viewer | CPU ms per delivered frame |\n|---|---|---|---|\n");
    for (const int viewers : kViewers) {
        for (const char* server : {"vistrelo", "ustreamer"}) {
            std::vector<double> fps, cpu;
            for (const Turn& t : turns[std::to_string(viewers) + " " + server]) {
                fps.push_back(t.framesPerSecond);
                cpu.push_back(t.cpuMsPerFrame);
            }
            std::printf("| %d | %s | %s | %s |\n", viewers, server, range(fps, "%.1f (%.1f-%.1f)").c_str(),
                        range(cpu, "%.3f (%.3f-%.3f)").c_str());
        }
        std::printf("| %d | vistrelo / ustreamer CPU per delivered frame | %s | |\n", viewers,
                    range(ratios[viewers], "%.2f (%.2f-%.2f)").c_str());
    }
    return 0;
}
