#pragma once
// Names the calling thread as top, ps -L, gdb and /proc/PID/task/*/comm show
// it, so the processor time of the frame path can be told from the rest.
namespace platform {

// The kernel keeps 15 characters; a longer name is cut there.
inline constexpr int kThreadNameMax = 15;

void NameThisThread(const char* name);

}  // namespace platform
