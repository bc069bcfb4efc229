#pragma once
// The error of the worker-thread machinery, raised when a thread is started
// twice or without the command event it waits on.
// Thread rule: a value; any thread. Lock rule: none.
#include <stdexcept>
#include <string>

namespace ThreadATL {

inline constexpr const char* kAlreadyStarted = "Thread is already started!";
inline constexpr const char* kNoCommandEvent = "Thread has no command event";

class CThreadException : public std::runtime_error {
public:
    explicit CThreadException(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace ThreadATL
