#include "remote/ServerFrames.h"

#include <mutex>

#include "platform/message/SendGroup.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteLinks.h"

namespace remote {

SharedImage::Bytes CurrentFrameJpeg(platform::HWND dashboard) {
    std::unique_lock<std::mutex> buffer(ImageBufferLock(), std::defer_lock);
    SharedImage::Bytes jpeg = ServerImage().Get(
        [&]() -> std::size_t {
            buffer.lock();
            const platform::LRESULT written = SendToDashboard(dashboard, platform::WM_DASH_GETIMAGE, 0,
                                                              reinterpret_cast<platform::LPARAM>(ImageBuffer()));
            return written > 0 && static_cast<std::size_t>(written) <= kImageBufferSize
                       ? static_cast<std::size_t>(written)
                       : 0;
        },
        [&](std::size_t written) {
            auto bytes = std::make_shared<const std::vector<unsigned char>>(ImageBuffer(), ImageBuffer() + written);
            return SharedImage::Bytes(std::move(bytes));
        });
    if (buffer.owns_lock()) buffer.unlock();
    return jpeg;
}

MjpegFanout& ServerStream() {
    // Never destroyed, like the other process-wide state of the server; its
    // producer ends in the server's stop.
    static MjpegFanout* stream = new MjpegFanout(
        []() -> MjpegFanout::Bytes {
            const platform::HWND dashboard = DashboardWindow();
            if (!dashboard || !ReadRemoteSettings().snap) return nullptr;
            return CurrentFrameJpeg(dashboard);
        },
        [] { return ServerImage().FrameInterval(); });
    return *stream;
}

}  // namespace remote
