#include "remote/LoginThrottle.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/Clock.h"

namespace remote {
namespace {

struct AddressRecord {
    std::uint32_t wrong = 0;  // since the last right one
    std::uint32_t lastDelayMs = 0;
    std::uint64_t lastSeen = 0;  // order of use, for forgetting the stalest
};

struct ThrottleState {
    std::mutex lock;  // guards everything below
    std::condition_variable cancelled;
    bool waitsCancelled = false;
    std::uint64_t useCounter = 0;
    std::unordered_map<std::string, AddressRecord> addresses;
};

// Never destroyed, so that it outlives every connection thread whatever the
// order of the clean-up at exit.
ThrottleState& State() {
    static ThrottleState* state = new ThrottleState;
    return *state;
}

// Scans the whole table for the lowest lastSeen. The caller must hold the lock.
void ForgetStalest(ThrottleState& state) {
    auto stalest = std::min_element(state.addresses.begin(), state.addresses.end(),
                                    [](const auto& a, const auto& b) { return a.second.lastSeen < b.second.lastSeen; });
    if (stalest != state.addresses.end()) state.addresses.erase(stalest);
}

}  // namespace

std::uint32_t AdmitLogin(const std::string& address) {
    ThrottleState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    const auto found = state.addresses.find(address);
    if (found == state.addresses.end() || found->second.wrong < kFreeWrongLogins) return 0;
    AddressRecord& record = found->second;
    record.lastSeen = ++state.useCounter;
    // The delay grows with each admission, not with each failure, so several logins tried at once
    // from one address get one, two, three steps and so on up to the maximum.
    record.lastDelayMs = std::min(record.lastDelayMs + kLoginDelayStepMs, kMaxLoginDelayMs);
    return record.lastDelayMs;
}

void LoginFailed(const std::string& address) {
    ThrottleState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    auto found = state.addresses.find(address);
    if (found == state.addresses.end()) {
        // Room is made before inserting: a new record starts with lastSeen 0 and would itself be
        // the stalest. Addresses already known never push another out.
        if (state.addresses.size() >= kMaxThrottledAddresses) ForgetStalest(state);
        found = state.addresses.emplace(address, AddressRecord{}).first;
    }
    found->second.lastSeen = ++state.useCounter;
    ++found->second.wrong;
}

void LoginSucceeded(const std::string& address) {
    ThrottleState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.addresses.erase(address);
}

void WaitBeforeLoginReply(std::uint32_t ms, ISocket& socket) {
    if (ms == 0) return;
    ThrottleState& state = State();
    std::unique_lock<std::mutex> hold(state.lock);
    if (state.waitsCancelled) return;
    hold.unlock();
    if (socket.HoldReplyBack(ms)) return;
    platform::Clock& clock = platform::ProgramClock();
    const platform::Clock::TimePoint until = clock.After(std::chrono::milliseconds(ms));
    hold.lock();
    clock.WaitUntil(hold, state.cancelled, until, [&] { return state.waitsCancelled; });
}

void CancelLoginWaits() {
    ThrottleState& state = State();
    {
        std::lock_guard<std::mutex> hold(state.lock);
        state.waitsCancelled = true;
    }
    state.cancelled.notify_all();
}

void AllowLoginWaits() {
    ThrottleState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.waitsCancelled = false;
}

void ResetLoginThrottle() {
    ThrottleState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    // Only the address records go; the hook and running waits are left alone.
    state.addresses.clear();
}

}  // namespace remote
