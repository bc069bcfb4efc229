#include "mount/CSwivelrigClientThread.h"

#include <cstdlib>
#include <cstring>

#include "mount/CSwivelrigSvcSvrClient.h"
#include "mount/ReplyDecimal.h"
#include "mount/SupportAddress.h"
#include "mount/SwivelrigProtocol.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/message/MessageBox.h"

namespace {

constexpr const char* kPipeErrorCaption = "Error";
constexpr const char* kCreatePipeOperation = "CreateNamedPipe";

// Appends `error` right after the text when the whole still fits in the text
// area with its terminator; otherwise the reply is the text unchanged.
void AppendError(CBuffer& buffer, const char* error) {
    auto* text = reinterpret_cast<char*>(buffer.GetData());
    const std::size_t area = std::min<std::size_t>(swivelrig::kNotificationTextSize,
                                                   static_cast<std::size_t>(buffer.GetLength()));
    const std::size_t length = strnlen(text, area);
    const std::size_t extra = std::strlen(error);
    // A length equal to the area means no terminator was found. The extra 1 is for the terminator:
    // 5 characters plus an error of 4 need 10 bytes.
    if (length == area || length + extra + 1 > swivelrig::kNotificationTextSize) return;
    std::memcpy(text + length, error, extra + 1);
}

}  // namespace

CSwivelrigClientThread::CSwivelrigClientThread(const std::string& pipeName, CSwivelrigSvcSvrClient& client)
    : CPipeCommunicatorThread(pipeName), m_client(client) {}

CSwivelrigClientThread::~CSwivelrigClientThread() {
    // Stopped here, while the handlers that the worker calls still exist.
    PostCommand(ThreadATL::kCommandStop);
    Join();
}

int CSwivelrigClientThread::StatusCode(const std::string& status) {
    // The match is exact: "removed" gives 5, "Removed" gives -1.
    for (const auto& entry : kSwivelrigStatusCodes)
        if (status == entry.status) return entry.code;
    return -1;
}

void CSwivelrigClientThread::ThreadHandler() { RunPipeLoop(); }

std::uint32_t CSwivelrigClientThread::WatchIntervalMs() const { return swivelrig::kServiceWatchMs; }

void CSwivelrigClientThread::OnWatch() { m_client.WatchService(); }

void CSwivelrigClientThread::OnPipeCreateFailed(int error) {
    platform::MessageBox(nullptr, swivelrig::FormatErrorText(kCreatePipeOperation, error), kPipeErrorCaption,
                         platform::MB_ICONSTOP);
    platform::OutputDebugString("Unable to create named pipe!");
}

void CSwivelrigClientThread::MessageHandler(CBuffer& buffer) {
    using namespace swivelrig;
    platform::OutputDebugString("Received notification from Swivelrig Service\n");
    // The keys are read over the text area only.
    CBuffer text;
    text.Append(buffer.GetData(), static_cast<std::int32_t>(
                                      std::min<std::size_t>(kNotificationTextSize, static_cast<std::size_t>(buffer.GetLength()))));
    std::string prefix, handle, useHandle, version, status;
    if (!text.GetValue(kKeyPrefix, prefix) || prefix != kPrefix) {
        AppendError(buffer, kInvalidPrefix);
        return;
    }
    if (!text.GetValue(kKeyHandle, handle)) {
        AppendError(buffer, kNoHandleReply);
        return;
    }
    const bool hasUseHandle = text.GetValue(kKeyUseHandle, useHandle);
    const int use = ReplyDecimal(useHandle);
    text.GetValue(kKeyVersion, version);
    text.GetValue(kKeyStatus, status);
    if ((status == "initialized" || status == "removed") &&
        ((hasUseHandle && !useHandle.empty()) || use == m_client.GetUsedHandle()))
        m_client.SetDeviceUsed(ReplyDecimal(handle), status != "removed");
    platform::DebugTracef("Device ID: %d (used %d), version: %s, status: %s\n", use, m_client.GetUsedHandle(),
                          version.c_str(), status.c_str());
    const int code = StatusCode(status);
    if (code >= 0) m_client.NotifyWindows(code, use);
}
