#include "platform/kernel/DeviceError.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex g_lock;
std::string g_last;  // guarded by g_lock

}  // namespace

void NoteDeviceError(const std::string& device, const std::string& operation, int error) {
    std::string text = device;
    if (!operation.empty()) text += " (" + operation + ")";
    text += ": ";
    text += std::strerror(error);
    std::lock_guard<std::mutex> hold(g_lock);
    g_last = std::move(text);
}

std::string TakeDeviceError() {
    std::lock_guard<std::mutex> hold(g_lock);
    return std::exchange(g_last, std::string());
}

}  // namespace platform
