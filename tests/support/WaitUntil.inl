#pragma once
#include <chrono>
#include <thread>

namespace test {

template <typename Pred>
bool WaitUntil(Pred done, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // polling step, not a wait for time
    }
    return true;
}

}  // namespace test
