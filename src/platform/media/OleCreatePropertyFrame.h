#pragma once
// The property frame: makes the pages of the given classes for an object and
// has the front end show them modally. The media layer draws nothing itself:
// the Qt side installs a presenter (as it does for message boxes); tests
// install one that edits and applies pages directly. With no presenter the
// pages are made, connected and closed unchanged, so a program without a
// window system still answers.
//
// Thread rule: the presenter runs on the calling thread (the user-interface
// thread), which it blocks while the frame is open.
#include <functional>
#include <string>
#include <vector>

#include "platform/media/ComPtr.h"
#include "platform/media/IPropertyPage.h"
#include "platform/message/Window.h"

namespace platform {

struct PropertyFrameRequest {
    HWND owner = nullptr;
    int x = 0, y = 0;  // in the owner's client area
    std::string caption;  // empty: the front end names the frame after the pages
    std::vector<ComPtr<IPropertyPage>> pages;  // made and connected to the objects
    std::uint32_t locale = 0;
};

// Returns the frame's result: S_OK once the user closed it (with or without
// applying), a failure when it could not be shown.
using PropertyFramePresenter = std::function<HRESULT(const PropertyFrameRequest&)>;

// Makes each page with CoCreateInstance, gives it the objects, shows the
// frame and lets the objects go again. A page class that cannot be made or
// takes none of the objects fails the call before anything is shown.
HRESULT OleCreatePropertyFrame(HWND owner, int x, int y, const char* caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages, std::uint32_t locale);

// Installs the presenter for the whole process; an empty one restores the default.
void SetPropertyFramePresenter(PropertyFramePresenter presenter);

}  // namespace platform
