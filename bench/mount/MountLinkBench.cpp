// Round trips between this process and a private tools/swivelrig-service:
// one Transact on the service channel, a plain Unix seqpacket request and
// reply between the same two processes, and a notification from the service
// to a window message. Each reports the median and the 99th percentile.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mount/CSwivelrigSvcSvrClient.h"
#include "mount/ServiceChannel.h"
#include "mount/ChannelNames.h"
#include "mount/SwivelrigProtocol.h"
#include "mount/SwivelrigServiceProcess.h"
#include "platform/ipc/SeqPacketSocket.h"
#include "platform/kernel/Paths.h"
#include "platform/message/ThreadQueue.h"
#include "platform/message/Window.h"
#include "support/TempDir.h"

namespace {

// Starts one service under private folders and then measures it from this process as a client. The
// first two benchmarks send the same text, so the difference between them is what the service
// channel costs over a bare socket; the third repeats a window's registration and pumps the
// thread's message queue until the notification arrives. Each collects one time per exchange and
// hands the list to Report, so the percentiles describe single round trips and not the library's
// average over a batch.
constexpr int kExchanges = 10000;
constexpr int kNotifications = 1000;
using Clock = std::chrono::steady_clock;

// Sorts the caller's list in place and needs at least one value. With 10000 times the median is at
// index 5000 and the 99th percentile at 9900; with 1000 they are at 500 and 990.
void Report(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["exchanges"] = static_cast<double>(micros.size());
}

double Micros(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Built once and shared, so both benchmarks carry the same payload and no string is put together
// inside a timed exchange.
const std::string& RequestText() {
    static const std::string text =
        std::string("prefix=") + swivelrig::kPrefix + "&command=get_device_count&param=";
    return text;
}

void BM_Transact(benchmark::State& state) {
    swivelrig::ServiceChannel channel;
    if (!channel.Open(swivelrig::ServiceChannelName())) {
        state.SkipWithError("no service channel");
        return;
    }
    CBuffer request, reply;
    request.Append(RequestText().c_str());
    std::vector<double> micros;
    micros.reserve(kExchanges);
    for (auto _ : state) {
        for (int i = 0; i < kExchanges; ++i) {
            const auto start = Clock::now();
            if (!channel.Transact(request, reply)) {
                // SkipWithError only marks the run as failed, so the function has to return by
                // itself, and Report does not see a partial list.
                state.SkipWithError("exchange failed");
                return;
            }
            micros.push_back(Micros(start));
        }
    }
    Report(state, micros);
}

void BM_UnixSocketEcho(benchmark::State& state) {
    std::unique_ptr<platform::SeqPacketSocket> socket;
    if (platform::SeqPacketSocket::Connect(platform::RuntimeFolder() + "/swivelrig-service.echo", socket) != 0) {
        state.SkipWithError("no echo socket");
        return;
    }
    const std::string& text = RequestText();
    std::vector<char> reply(swivelrig::kPipeBufferSize);
    std::vector<double> micros;
    micros.reserve(kExchanges);
    for (auto _ : state) {
        for (int i = 0; i < kExchanges; ++i) {
            const auto start = Clock::now();
            if (!socket->Send(text.data(), text.size(), 1000) || socket->Receive(reply.data(), reply.size(), 1000) <= 0) {
                state.SkipWithError("echo failed");
                return;
            }
            micros.push_back(Micros(start));
        }
    }
    Report(state, micros);
}

// From the request that makes the service repeat the mount's status to the
// window message of the notification it sends back through the pipe.
void BM_NotificationToWindow(benchmark::State& state) {
    CSwivelrigSvcSvrClient client;
    if (!client.Connect("Bench", 0)) {
        state.SkipWithError("no connect");
        return;
    }
    int received = 0;
    platform::HWND window = platform::CreateWindow(
        [&](platform::HWND, platform::UINT message, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
            if (message == platform::WM_SWIVELRIG_NOTIFY) ++received;
            return 0;
        });
    // Spins without sleeping, so no sleep interval is added to the measured time. The deadline
    // turns a lost notification into an error after 10 seconds.
    auto waitFor = [&](int count) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (received < count && Clock::now() < deadline) platform::ThreadQueue::Current().ProcessPending();
        return received >= count;
    };
    client.RegisterWindow(window, platform::WM_SWIVELRIG_NOTIFY, 0);
    // Registering brings a notification of its own. It is taken in here, or the first timed pass
    // would count it as its answer.
    if (!waitFor(1)) {
        state.SkipWithError("no notification");
        return;
    }
    const std::string registration = client.RegistrationText();
    std::vector<double> micros;
    for (auto _ : state) {
        for (int i = 0; i < kNotifications; ++i) {
            // Noted before the request goes out, so a notification that is handled before waitFor
            // starts still counts.
            const int before = received;
            CBuffer reply;
            const auto start = Clock::now();
            client.ServiceRequest(swivelrig::kRegisterSendDescription, registration, reply);
            if (!waitFor(before + 1)) {
                state.SkipWithError("notification lost");
                return;
            }
            micros.push_back(Micros(start));
        }
    }
    platform::DestroyWindow(window);
    Report(state, micros);
}

// One iteration already holds the whole batch of exchanges; further ones would only make the list
// longer. The time the library prints is therefore that of the batch, and the counters hold the
// figures per exchange.
BENCHMARK(BM_Transact)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnixSocketEcho)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotificationToWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A private runtime folder: the service's objects and sockets are this run's alone.
    test::TempDir config("mount-bench-config"), runtime("mount-bench-runtime");
    // Set before the service starts, which inherits them. The folders are declared before the
    // service, so they are destroyed after it.
    setenv("XDG_CONFIG_HOME", config.str().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
    test::SwivelrigServiceProcess service;
    if (!service.Start({"--echo", "--mount", "0:1.8:Bench rig"})) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
