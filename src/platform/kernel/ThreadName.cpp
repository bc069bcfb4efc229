#include "platform/kernel/ThreadName.h"

#include <sys/prctl.h>

#include <cstring>

namespace platform {

void NameThisThread(const char* name) {
    if (!name) return;
    char cut[kThreadNameMax + 1] = {};
    std::strncpy(cut, name, kThreadNameMax);
    prctl(PR_SET_NAME, cut, 0, 0, 0);  // a name is a diagnostic aid: a refusal changes nothing
}

}  // namespace platform
