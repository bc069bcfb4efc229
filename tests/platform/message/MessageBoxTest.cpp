/*
 * Checks message boxes that are answered in code: without a presenter the first button is
 * returned, and an installed presenter receives the request and supplies the answer until an empty
 * one replaces it.
 */
#include "platform/message/MessageBox.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(MessageBox, DefaultTakesTheFirstButton) {
    EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_OK), IDOK);
    EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_OKCANCEL | MB_ICONQUESTION), IDOK);
    EXPECT_EQ(MessageBox(nullptr, "text", "caption", MB_YESNO | MB_ICONEXCLAMATION), IDYES);
}

TEST(MessageBox, PresenterInterceptsUntilRemoved) {
    MessageBoxRequest seen;
    SetMessageBoxPresenter([&](const MessageBoxRequest& request) {
        // Copied so that the request can be examined after the call.
        seen = request;
        return IDNO;
    });
    HWND owner = CreateWindow({});
    // IDNO differs from the default IDYES, which proves that the presenter answered.
    EXPECT_EQ(MessageBox(owner, "Delete?", "Vistrelo", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(seen.owner, owner);
    EXPECT_EQ(seen.text, "Delete?");
    EXPECT_EQ(seen.caption, "Vistrelo");
    EXPECT_EQ(seen.style, MB_YESNO | MB_ICONQUESTION);
    SetMessageBoxPresenter({});
    EXPECT_EQ(MessageBox(owner, "Delete?", "Vistrelo", MB_YESNO), IDYES);
    DestroyWindow(owner);
}
