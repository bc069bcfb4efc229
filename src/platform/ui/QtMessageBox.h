#pragma once
// Message boxes shown with QMessageBox.
#include "platform/message/MessageBox.h"

namespace platform {

// Shows the box modally and returns the button taken (IDOK, IDCANCEL, IDYES,
// IDNO). The icon and buttons come from the style; the first button is the
// default. Closing the box without a button gives IDCANCEL for MB_OKCANCEL,
// IDNO for MB_YESNO and IDOK for MB_OK. Called on another thread, it shows the
// box on the GUI thread and waits for it. Without a QApplication it takes the
// first button, as the default presenter does.
int ShowQtMessageBox(const MessageBoxRequest& request);

// SetMessageBoxPresenter(ShowQtMessageBox).
void InstallQtMessageBoxPresenter();

}  // namespace platform
