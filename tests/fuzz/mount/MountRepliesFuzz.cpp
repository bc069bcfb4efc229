// The mount service's replies as the client reads them: device counts, the
// device enumeration, positions and descriptions, and the status values the
// pan/tilt/zoom layer takes out of a description. A stand-in service in this
// process answers every exchange on the service channel and on the device
// channel of mount 0 with the next reply of the input, written raw into the
// text area (a reply of 4096 bytes leaves no terminator).
// Input: operation bytes, a zero byte, then the replies, each ended by a zero byte.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "mount/CSwivelrigSvcSvrClient.h"
#include "mount/ChannelNames.h"
#include "mount/SwivelrigProtocol.h"
#include "platform/ipc/SharedEvent.h"
#include "platform/ipc/SharedMemory.h"
#include "platform/ipc/SharedMutex.h"
#include "platform/service/ServiceState.h"
#include "ptz/MountCommandTexts.h"
#include "ptz/MountModel.h"
#include "ptz/StatusValue.h"

using namespace swivelrig;

namespace {

// How long a stand-in channel waits for a request before it looks again.
constexpr std::uint32_t kIdleWaitMs = 60000;
constexpr std::size_t kMaxOperations = 32;
constexpr int kFuzzMount = 0;

void Check(bool condition) {
    if (!condition) std::abort();
}

// The replies still to give, shared by both channels: the client makes one
// exchange at a time.
std::mutex g_replyLock;
std::deque<std::string> g_replies;  // guarded by g_replyLock

std::string g_lastReply;             // guarded by g_replyLock

std::string NextReply() {
    std::lock_guard<std::mutex> hold(g_replyLock);
    g_lastReply.clear();
    if (!g_replies.empty()) {
        g_lastReply = std::move(g_replies.front());
        g_replies.pop_front();
    }
    return g_lastReply;
}

// The number that the last reply gives for `key`, as the client must read
// it: the C library's decimal reading, held to the range of an int, so that
// a number too long for it never wraps into another, valid-looking one.
long long LastReplyNumber(const std::string& key) {
    std::string text;
    {
        std::lock_guard<std::mutex> hold(g_replyLock);
        text = g_lastReply.substr(0, kTextAreaSize);
    }
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return 0;
    const std::string value = text.substr(at + key.size(), text.find('&', at) - at - key.size());
    const long long number = std::strtoll(value.c_str(), nullptr, 10);
    return std::clamp<long long>(number, INT_MIN, INT_MAX);
}

// One channel of the stand-in service: the four named objects and a thread
// that answers each request. Never destroyed (the thread runs until exit).
class StandInChannel {
public:
    explicit StandInChannel(const std::string& channel) : m_names(ChannelObjectNames(channel)) {
        using platform::SharedEvent;
        if (SharedEvent::Create(m_names.exec, SharedEvent::ResetMode::Auto, m_exec) != 0 ||
            SharedEvent::Create(m_names.done, SharedEvent::ResetMode::Auto, m_done) != 0 ||
            platform::SharedMutex::Create(m_names.free, m_free) != 0 ||
            platform::SharedMemory::Create(m_names.map, kMappingSize, m_view) != 0)
            __builtin_trap();
        std::thread([this] { Serve(); }).detach();
    }
    void Unlink() {
        for (const std::string* name : {&m_names.exec, &m_names.done, &m_names.free, &m_names.map})
            platform::SharedMemory::Unlink(*name);
    }

private:
    void Serve() {
        auto* area = static_cast<char*>(m_view->data());
        for (;;) {
            if (!m_exec->Wait(kIdleWaitMs)) continue;
            // The request the client wrote: its length field counts its text exactly.
            std::uint32_t length = 0;
            std::memcpy(&length, area + kLengthOffset, sizeof length);
            Check(length < kTextAreaSize && length == strnlen(area, kTextAreaSize));
            const std::string request(area, length);
            Check(request.rfind(std::string("prefix=") + kPrefix + "&command=", 0) == 0);
            // The reply goes over the request, as the service writes it; what
            // lies past its terminator is the request's rest.
            const std::string reply = NextReply();
            const std::size_t size = reply.size() < kTextAreaSize ? reply.size() : kTextAreaSize;
            std::memcpy(area, reply.data(), size);
            if (size < kTextAreaSize) area[size] = '\0';
            m_done->Set();
        }
    }

    ChannelNames m_names;
    std::unique_ptr<platform::SharedEvent> m_exec, m_done;
    std::unique_ptr<platform::SharedMutex> m_free;
    std::unique_ptr<platform::SharedMemory> m_view;
};

char g_folder[] = "/tmp/vistrelo-fuzz-mount-XXXXXX";

// A private runtime folder with a "running" service and its two channels,
// and a client connected to them and using mount 0.
CSwivelrigSvcSvrClient& Client() {
    static CSwivelrigSvcSvrClient* client = [] {
        if (!mkdtemp(g_folder)) __builtin_trap();
        setenv("XDG_RUNTIME_DIR", g_folder, 1);
        if (platform::PublishServiceState(kServiceName, platform::SERVICE_RUNNING) != 0) __builtin_trap();
        static StandInChannel* service = new StandInChannel(ServiceChannelName());
        static StandInChannel* device = new StandInChannel(DeviceChannelName(kFuzzMount));
        std::atexit([] {
            service->Unlink();
            device->Unlink();
            std::error_code ignored;
            std::filesystem::remove_all(g_folder, ignored);
        });
        auto* made = new CSwivelrigSvcSvrClient();
        // The empty reply to "register_client" has no "result": connected
        // without a notification thread.
        if (!made->Connect("Fuzz", 0) || !made->use_device(kFuzzMount, false) || !made->IsDeviceChannelOpen())
            __builtin_trap();
        return made;
    }();
    return *client;
}

// A buffer of exactly `size` bytes on the heap, so a write past it shows.
std::unique_ptr<char[]> Exact(std::size_t size) {
    std::unique_ptr<char[]> buffer(new char[size]);
    std::memset(buffer.get(), 'x', size);
    return buffer;
}

// The status values the pan/tilt/zoom layer reads from a description.
void ReadStatusValues(const char* text) {
    const std::string_view status(text, strnlen(text, kDescriptionSize));
    for (const char* key : {::kKeyZoomPosition, ::kKeyAutoFocus, ::kKeyZoomStepSize, ::kKeyZoomSpeed, ::kKeyVersion}) {
        std::string value;
        if (FindValue(status, key, value)) {
            Check(value.find('&') == std::string::npos && status.find(std::string(key) + value) != std::string::npos);
            if (std::string_view(key) == ::kKeyVersion) FindMountModel(value);
            FindDecimal(status, key);
        } else {
            Check(value.empty() && FindDecimal(status, key) == -1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CSwivelrigSvcSvrClient& client = Client();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t opsEnd = input.find('\0');
    if (opsEnd == std::string::npos) return 0;
    const std::string ops = input.substr(0, opsEnd < kMaxOperations ? opsEnd : kMaxOperations);
    {
        std::lock_guard<std::mutex> hold(g_replyLock);
        g_replies.clear();
        for (std::size_t at = opsEnd + 1; at < input.size();) {
            const std::size_t end = input.find('\0', at);
            g_replies.push_back(input.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }

    for (const char op : ops) {
        const unsigned code = static_cast<unsigned char>(op);
        switch (code % 8) {
            case 0: {
                const int count = client.GetDeviceCount();
                if (count != -1) Check(count == LastReplyNumber("device_count="));
                break;
            }
            case 1: client.BeginDeviceList(); break;
            case 2: client.RestartDeviceList(); break;
            case 3: {
                const std::size_t room = code >> 3;  // 0 gives no buffer at all
                auto version = room ? Exact(room) : nullptr;
                const int handle = client.GetNextDevice(version.get(), room);
                if (handle != -1) Check(handle == LastReplyNumber("handle="));
                // Either left alone or a terminated text that fits.
                if (version)
                    Check(strnlen(version.get(), room) < room || std::string(version.get(), room) == std::string(room, 'x'));
                break;
            }
            case 4: {
                float x = 0, y = 0;
                client.GetPosition(x, y);
                break;
            }
            case 5:
            case 6: {
                auto description = Exact(kDescriptionSize);
                const bool got = code % 8 == 5 ? client.GetDeviceDescription(static_cast<int>(code >> 3), description.get())
                                               : client.GetStatus(description.get());
                if (got) {
                    Check(strnlen(description.get(), kDescriptionSize) < kDescriptionSize);
                    ReadStatusValues(description.get());
                }
                break;
            }
            default: client.use_device(kFuzzMount, true); break;
        }
    }
    return 0;
}
