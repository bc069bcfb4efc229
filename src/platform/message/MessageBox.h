#pragma once
// The one message-box function of the program. Core code calls it without
// knowing how the box is shown: the Qt front end installs a presenter; with
// none installed the text goes to standard error and the default button is
// taken: the first one, as in the classic system without MB_DEFBUTTONn (IDOK
// for MB_OK and MB_OKCANCEL, IDYES for MB_YESNO). Tests install a presenter
// that records the box. The presenter runs on the thread that calls MessageBox.
#include <functional>
#include <string>

#include "platform/message/Window.h"

namespace platform {

// Buttons and icons, combined with |.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONSTOP = 0x10;  // also the error icon
constexpr UINT MB_ICONERROR = MB_ICONSTOP;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;

// Results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageBoxRequest {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT style = MB_OK;
};

using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style);

// A failure shown to a user keeps its own text and names the reason on a
// line of its own below it: the system's error text for `error` (an errno
// value), or `reason` as given; nothing is added for 0 or an empty reason.
std::string WithReason(const std::string& text, int error);
std::string WithReason(const std::string& text, const std::string& reason);

// Installs the presenter for the whole process; an empty one restores the default.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

}  // namespace platform
