#pragma once
// The error of the worker-thread machinery, raised when a thread is started twice.
// Thread rule: a value; any thread. Lock rule: none.
#include <stdexcept>
#include <string>

namespace ThreadATL {

inline constexpr const char* kAlreadyStarted = "Thread is already started!";

class CThreadException : public std::runtime_error {
public:
    explicit CThreadException(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace ThreadATL
