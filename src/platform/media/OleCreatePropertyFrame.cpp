/*
 * Builds all pages first, connects each to the objects, then passes them in one request to the
 * installed presenter and disconnects them when it returns. The presenter is shared by the whole
 * process and guarded by a lock that is held only while it is replaced or copied.
 */
#include "platform/media/OleCreatePropertyFrame.h"

#include <mutex>

#include "platform/media/CoCreateInstance.h"

namespace platform {
namespace {
std::mutex g_presenterLock;
PropertyFramePresenter& Presenter() {
    static PropertyFramePresenter presenter;  // guarded by g_presenterLock
    return presenter;
}
}  // namespace

void SetPropertyFramePresenter(PropertyFramePresenter presenter) {
    std::lock_guard<std::mutex> guard(g_presenterLock);
    Presenter() = std::move(presenter);
}

HRESULT OleCreatePropertyFrame(HWND owner, int x, int y, const char* caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages, std::uint32_t locale) {
    if ((objectCount && !objects) || (pageCount && !pages)) return E_POINTER;
    PropertyFrameRequest request;
    request.owner = owner;
    request.x = x;
    request.y = y;
    request.caption = caption ? caption : "";
    request.locale = locale;
    // Runs on failure and after the frame closes, so pages in the request drop their object
    // references even if someone still holds a page.
    const auto disconnect = [&request] {
        for (auto& page : request.pages) page->SetObjects(0, nullptr);
    };
    for (ULONG i = 0; i < pageCount; ++i) {
        ComPtr<IPropertyPage> page;
        HRESULT hr = CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.AsVoidOut());
        if (SUCCEEDED(hr)) hr = page->SetObjects(objectCount, objects);
        if (FAILED(hr)) {
            disconnect();
            return hr;
        }
        request.pages.push_back(std::move(page));
    }
    // A private copy stays callable if another thread installs a different presenter meanwhile.
    PropertyFramePresenter presenter;
    {
        std::lock_guard<std::mutex> guard(g_presenterLock);
        presenter = Presenter();
    }
    // Called outside the lock: the frame is modal and may take long.
    const HRESULT hr = presenter ? presenter(request) : S_OK;
    disconnect();
    return hr;
}

}  // namespace platform
