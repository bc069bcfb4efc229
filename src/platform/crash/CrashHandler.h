#pragma once
// The process's last word on a fatal signal: SIGSEGV, SIGBUS, SIGILL, SIGFPE
// and SIGABRT (which is also where an uncaught C++ exception ends, through
// std::terminate and abort) are caught on an alternate signal stack and
// handed to one filter function, on whichever thread crashed.
//
// At most once: the first crashing thread runs the filter; a thread that
// crashes while it runs waits for the process to end, and while the filter
// runs every fatal signal is blocked on its thread, so a fault inside the
// filter ends the process at once with that signal's default action.
//
// The filter's answer: Handled ends the process with exit status 128 + the
// signal number, without a core dump; ContinueSearch restores the default
// action and raises the signal again, so the system's own handling (core
// dump, death by the signal) goes on.
//
// Thread rule: Install and Uninstall at start-up and shut-down on one
// thread. The filter runs in signal context: it may only do
// async-signal-safe work (no allocation, no locks, no stdio).
#include "platform/crash/MinidumpWriter.h"

namespace platform::crash {

enum class FilterResult { Handled, ContinueSearch };
using CrashFilter = FilterResult (*)(const CrashContext& crash);

class CrashHandler {
public:
    // Size of the alternate signal stack, enough for the report writers'
    // fixed buffers (they live on it while the filter runs).
    static constexpr std::size_t kAltStackSize = 512 * 1024;

    // Installs the handlers and gives the calling thread the alternate stack.
    // A later call replaces the filter. False when sigaction failed.
    static bool Install(CrashFilter filter);
    // Restores the dispositions that Install found.
    static void Uninstall();

    // Gives the calling thread an alternate stack of its own (threads do not
    // inherit one), so that a stack overflow on it still reaches the filter;
    // other threads run the filter on their own stack. Freed at thread exit.
    static void PrepareThisThread();

    // Sets the default action for every fatal signal; for freshly forked
    // helper processes, which must not report the parent's crash again.
    static void ResetToDefault();
};

}  // namespace platform::crash
