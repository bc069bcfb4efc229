#include "platform/crash/CrashHandler.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace platform::crash {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
constexpr int kHandledExitBase = 128;  // the shells' "died of signal N" status, without the death

std::atomic<CrashFilter> g_filter{nullptr};
std::atomic<pid_t> g_reportingThread{0};  // the thread that runs the filter; 0 before any crash
struct sigaction g_previous[kSignalCount];
bool g_installed = false;

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Owns one thread's alternate stack; unmapped when the thread ends.
struct AltStack {
    void* memory = nullptr;
    ~AltStack() {
        if (!memory) return;
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        sigaltstack(&none, nullptr);
        munmap(memory, CrashHandler::kAltStackSize);
    }
};
thread_local AltStack t_altStack;

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    const pid_t tid = CurrentTid();
    pid_t expected = 0;
    if (!g_reportingThread.compare_exchange_strong(expected, tid)) {
        // Another thread is reporting (the filter's own thread has every
        // fatal signal blocked, so it never gets here): wait for the end.
        for (;;) pause();
    }
    CrashContext crash;
    crash.signal = signal;
    crash.code = info ? info->si_code : 0;
    crash.faultAddress = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    crash.tid = tid;
    crash.context = static_cast<const ucontext_t*>(context);
    const CrashFilter filter = g_filter.load();
    const FilterResult result = filter ? filter(crash) : FilterResult::ContinueSearch;
    if (result == FilterResult::Handled) _exit(kHandledExitBase + signal);
    // The signal is blocked while we run; raised again with the default action
    // it is delivered as soon as the handler returns (a fault would recur anyway).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    syscall(SYS_tgkill, getpid(), tid, signal);
}

}  // namespace

void CrashHandler::PrepareThisThread() {
    if (t_altStack.memory) return;
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kAltStackSize);
        return;
    }
    t_altStack.memory = memory;
}

bool CrashHandler::Install(CrashFilter filter) {
    g_filter.store(filter);
    PrepareThisThread();
    if (g_installed) return true;
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : kFatalSignals) sigaddset(&action.sa_mask, s);
    for (int i = 0; i < kSignalCount; ++i) {
        if (sigaction(kFatalSignals[i], &action, &g_previous[i]) != 0) {
            for (int k = 0; k < i; ++k) sigaction(kFatalSignals[k], &g_previous[k], nullptr);
            return false;
        }
    }
    g_installed = true;
    return true;
}

void CrashHandler::Uninstall() {
    if (!g_installed) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    g_installed = false;
    g_filter.store(nullptr);
}

void CrashHandler::ResetToDefault() {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int s : kFatalSignals) sigaction(s, &fallback, nullptr);
}

}  // namespace platform::crash
