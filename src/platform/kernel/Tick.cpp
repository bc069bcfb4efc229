#include "platform/kernel/Tick.h"

#include "platform/kernel/Clock.h"

namespace platform {

std::uint32_t GetTickCount() { return ProgramClock().TickCount(); }

}  // namespace platform
