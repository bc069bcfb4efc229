#pragma once
// A folder under $TMPDIR (or /tmp) that exists for the lifetime of the object
// and is removed with everything in it afterwards.
#include <filesystem>
#include <string>

namespace test {

class TempDir {
public:
    explicit TempDir(const std::string& tag = "vistrelo-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// Runs until `done` is true or `limitMs` passes; returns the last value of
// `done`. Tests wait on events this way, never by sleeping a fixed time.
template <typename Pred>
bool WaitUntil(Pred done, int limitMs = 10000);

// The whole of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace test

#include "support/WaitUntil.inl"
