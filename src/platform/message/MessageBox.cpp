#include "platform/message/MessageBox.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex g_lock;  // guards g_presenter
std::shared_ptr<const MessageBoxPresenter> g_presenter;

// No presenter: the box goes to standard error and its first button is taken,
// as the classic system's default button is without MB_DEFBUTTONn: IDOK for
// MB_OK and MB_OKCANCEL, IDYES for MB_YESNO.
int DefaultPresenter(const MessageBoxRequest& request) {
    std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
    return (request.style & 0xF) == MB_YESNO ? IDYES : IDOK;
}

}  // namespace

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style) {
    std::shared_ptr<const MessageBoxPresenter> presenter;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        presenter = g_presenter;
    }
    const MessageBoxRequest request{owner, text, caption, style};
    return presenter ? (*presenter)(request) : DefaultPresenter(request);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    auto next = presenter ? std::make_shared<const MessageBoxPresenter>(std::move(presenter)) : nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    g_presenter = std::move(next);
}

std::string WithReason(const std::string& text, int error) {
    return WithReason(text, error == 0 ? std::string() : std::string(std::strerror(error)));
}

std::string WithReason(const std::string& text, const std::string& reason) {
    if (reason.empty()) return text;
    return text + (text.empty() || text.back() == '\n' ? "" : "\n") + reason;
}

}  // namespace platform
