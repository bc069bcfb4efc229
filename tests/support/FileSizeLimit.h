#pragma once
// A write failure on a real file system without root or a mount: while an
// object lives, this process may not grow a regular file past `bytes`
// (RLIMIT_FSIZE), so the write that would cross it fails with EFBIG, as one
// on a full disk fails with ENOSPC. SIGXFSZ, which would end the process, is
// ignored meanwhile. Registry writes fail too while it lives, so keep it short.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &m_before), 0);
        m_signal = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_before;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_before);
        signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_before{};
    sighandler_t m_signal = SIG_DFL;
};

}  // namespace test
