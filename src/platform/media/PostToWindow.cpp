/*
 * Hands a window message to PostMessage unchanged and returns its result.
 */
#include "platform/media/CMediaEventQueue.h"

namespace platform {

bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessage(window, message, wParam, lParam);
}

}  // namespace platform
