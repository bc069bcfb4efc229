#pragma once
// The process-wide things the web server reads but does not own: the remote
// settings record of the main window, the Dashboard window, the status the
// Dashboard publishes, and the one image buffer the Dashboard encodes into.
//
// Thread rule: publish from the user-interface thread; read from any thread.
// Lock rule: the status store has a lock of its own, never held while another
// is taken; the image lock is held from the image request until its bytes are
// copied out.
#include <cstddef>
#include <mutex>

#include "store/RemoteSettings.h"
#include "platform/message/Window.h"
#include "remote/RemoteStatus.h"

namespace remote {

// 1920 x 1080 x 3 bytes and a kilobyte to spare: a JPEG of any output size fits.
constexpr std::size_t kImageBufferSize = 6221824;

// The main window publishes its record once and keeps it alive; nullptr
// withdraws it. While none is published every command is refused and no login
// succeeds.
void PublishRemoteSettings(const RemoteSettings* settings);
// A copy of the published record, or an all-zero one.
RemoteSettings ReadRemoteSettings();

// The Dashboard publishes itself when it is created; nullptr when it goes.
void PublishDashboardWindow(platform::HWND dashboard);
platform::HWND DashboardWindow();

void PublishRemoteStatus(const RemoteStatus& status);
RemoteStatus ReadRemoteStatus();

// The buffer passed with WM_DASH_GETIMAGE, kImageBufferSize bytes; and the
// lock that serialises image requests around it.
unsigned char* ImageBuffer();
std::mutex& ImageBufferLock();

}  // namespace remote
