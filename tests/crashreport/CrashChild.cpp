// A program that sets up the crash reporter as start-up does and then
// crashes in the way its first argument names.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "crashreport/CrashReporter.h"

namespace {

// Sets up the reporter, its filter and its key first and only then calls the crash chosen by mode,
// so the fault meets a reporter that is ready. The null-pointer and thread modes share one
// faulting store. Status 2 means no mode was given, and 3 an unknown mode or a crash call that
// returned.
volatile int* g_nowhere = nullptr;

// Kept out of line so that it has a stack frame of its own, whose name the debugger test looks for
// in the backtrace.
__attribute__((noinline)) void CrashByNullPointer() {
    *g_nowhere = 42;
    std::puts("still alive");
}

__attribute__((noinline)) void CrashByAbort() { std::abort(); }

__attribute__((noinline)) void CrashByException() { throw std::runtime_error("nobody catches this"); }

__attribute__((noinline)) void CrashOnSecondThread() {
    // The fault is raised off the main thread, while join() keeps main from returning 3 first.
    std::thread worker([] { CrashByNullPointer(); });
    worker.join();
}

void FaultInsideFilter() { *g_nowhere = 7; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // A core file per test run helps nobody.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    g_crashReporter = new CrashReporter("Quorvanta");
    InstallExceptionFilter(g_crashReporter);
    g_crashReporter->Open("Software\\Quorvanta\\Faultpost\\Vistrelo");
    g_crashReporter->AddRegistryKey("HKEY_CURRENT_USER\\SOFTWARE\\Quorvanta\\Vistrelo");
    g_crashReporter->SetAutoRestart(0);
    g_crashReporter->SetAutoRestartCmdLine("");
    g_crashReporter->SetAutoRestartMinDelay(20000);

    const char* mode = argv[1];
    if (!std::strcmp(mode, "null")) CrashByNullPointer();
    else if (!std::strcmp(mode, "abort")) CrashByAbort();
    else if (!std::strcmp(mode, "exception")) CrashByException();
    else if (!std::strcmp(mode, "thread")) CrashOnSecondThread();
    else if (!std::strcmp(mode, "nested")) {
        // The hook must be set before the abort, since it supplies the second fault while the
        // first is being handled.
        CrashReporter::SetFaultHookForTest(FaultInsideFilter);
        CrashByAbort();
    } else if (!std::strcmp(mode, "none")) {
        delete g_crashReporter;
        return 0;
    }
    return 3;
}
