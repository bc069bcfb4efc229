#pragma once
// The service's log: one JSON object a line, flushed line by line, so tests
// and users can follow it while the service runs. Every object has "seq" (1,
// 2, ...) and "kind": "state", "request", "notify", "control" or "fault".
//
// Thread rule: any thread. Lock rule: m_lock around the file.
#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace swivelrig {

inline constexpr const char* kDefaultLogName = "swivelrig-service.log";

class CommandLog {
public:
    // Appends to `path`; false when it cannot be opened.
    bool Open(const std::string& path);
    ~CommandLog();
    void Write(nlohmann::json entry);

private:
    std::mutex m_lock;
    std::FILE* m_file = nullptr;  // m_lock
    unsigned long long m_seq = 0; // m_lock
};

}  // namespace swivelrig
