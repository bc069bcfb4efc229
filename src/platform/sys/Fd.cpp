#include "platform/sys/Fd.h"

#include <unistd.h>

namespace platform::sys {

void Fd::reset(int fd) {
    if (m_fd >= 0 && m_fd != fd) ::close(m_fd);
    m_fd = fd;
}

}  // namespace platform::sys
