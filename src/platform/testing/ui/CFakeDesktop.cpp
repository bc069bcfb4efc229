#include "platform/testing/ui/CFakeDesktop.h"

namespace platform::testing {

void CFakeDesktop::SetCursorPos(QPoint position) {
    cursor = position;
    moves.push_back(position);
}

bool CFakeDesktop::OpenFile(const std::string& path) {
    opened.push_back(path);
    return opens;
}

}  // namespace platform::testing
