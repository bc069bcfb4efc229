#include "CommandLog.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/sys/Sys.h"

namespace swivelrig {

bool CommandLog::Open(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto fd = platform::sys::Open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (!fd) return false;
    m_file = fdopen(fd->get(), "a");
    if (m_file) fd->release();  // the stream owns it now
    return m_file != nullptr;
}

CommandLog::~CommandLog() {
    if (m_file) std::fclose(m_file);
}

void CommandLog::Write(nlohmann::json entry) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_file) return;
    // Numbering and writing happen under one hold of the lock, so lines stand in the order of
    // their numbers.
    entry["seq"] = ++m_seq;
    // Requests come from outside: bytes that are not UTF-8 are replaced, never thrown on.
    const std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fputs(line.c_str(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

}  // namespace swivelrig
