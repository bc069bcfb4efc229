/*
 * Seals byte strings with ProtectData, opens them again with UnprotectData, and pins down the blob
 * layout, the key file and the error codes for bad input. Both calls rest on one key file in the
 * config folder, made on first use, and several tests damage, lock or swap that file between
 * calls. Where a second key or rival processes are needed, the test forks; the child answers
 * through a pipe and its exit status, since a gtest failure recorded in the child does not count
 * in the parent.
 */
#include "platform/protect/Protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/Paths.h"
#include "support/TempDir.h"

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A blob is 4 bytes of magic, a 12-byte nonce, the ciphertext (as long as the plaintext) and a
// 16-byte tag. Twenty bytes of text thus give 16 + 20 + 16 = 52.
constexpr std::size_t kHeader = 4 + 12;
constexpr std::size_t kTag = 16;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string KeyPath() { return ConfigFolder() + "/protect.key"; }

// EXPECT rather than ASSERT, because gtest's fatal assertions work only in functions returning
// void. After a failure the caller goes on with whatever is in `blob`.
Bytes Protected(const Bytes& plain) {
    Bytes blob;
    EXPECT_EQ(ProtectData(plain, blob), ERROR_SUCCESS);
    return blob;
}

// Writes all of `data` to `fd`, then reads all from `fd` until EOF.
bool WriteAllTo(int fd, const Bytes& data) {
    return write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
}
// Ends only when every write end of the pipe is closed, the caller's own included, so the caller
// must close its copy first.
Bytes ReadAllFrom(int fd) {
    Bytes out;
    std::uint8_t buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
}

// Runs `body` in a child process whose XDG_CONFIG_HOME is another, fresh
// folder (another user's key) and returns what the child wrote to its pipe.
template <typename Body>
Bytes AsAnotherUser(Body body) {
    // The child leaves through _exit, which runs no destructors, so this folder object is
    // destroyed once, in the parent, after the child has been reaped.
    test::TempDir other("vistrelo-other-user");
    int pipeFd[2];
    EXPECT_EQ(pipe(pipeFd), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFd[0]);
        setenv("XDG_CONFIG_HOME", other.str().c_str(), 1);
        const Bytes out = body();
        _exit(WriteAllTo(pipeFd[1], out) ? 0 : 1);
    }
    // Without this close the parent would itself hold the pipe open and the read below would never
    // see EOF.
    close(pipeFd[1]);
    // Drain before waitpid: a child with more output than the pipe can hold blocks in write, and
    // waiting for it first would deadlock.
    Bytes out = ReadAllFrom(pipeFd[0]);
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return out;
}

}  // namespace

TEST(Protect, RoundTripsTextsOfEverySize) {
    // The sizes cover empty input, both sides of 16 bytes and one larger text.
    for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 19u, 255u, 4096u}) {
        Bytes plain(size);
        // A pattern that varies by position, so shifted or swapped bytes show up: 1, 8, 15 and so
        // on, wrapping at i = 37, where 260 becomes 4.
        for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const Bytes blob = Protected(plain);
        ASSERT_EQ(blob.size(), kHeader + size + kTag) << size;
        EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "VPB1");
        // Starts non-empty, so the size 0 case also proves that old content of the output is
        // dropped.
        Bytes back = {0xEE};
        ASSERT_EQ(UnprotectData(blob, back), ERROR_SUCCESS) << size;
        EXPECT_EQ(back, plain) << size;
    }
}

TEST(Protect, SamePlaintextGivesDifferentBlobsWithoutTheTextInThem) {
    const Bytes plain = Text("secret-password-19c");
    const Bytes a = Protected(plain), b = Protected(plain);
    // Equal inputs must not give equal blobs, or a reader of stored blobs could tell that two
    // passwords are the same.
    EXPECT_NE(a, b);
    const std::string text(a.begin(), a.end());
    EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST(Protect, KeyFileIsOwnerOnlyAndThirtyTwoBytes) {
    Protected(Text("x"));
    struct stat info {};
    ASSERT_EQ(stat(KeyPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ConfigFolder())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

struct Region {
    const char* name;
    std::size_t begin, end;  // byte range within a blob of a 20-byte plaintext
};

void PrintTo(const Region& region, std::ostream* os) { *os << region.name; }

class Tampering : public ::testing::TestWithParam<Region> {};

TEST_P(Tampering, EveryChangedByteIsAnErrorNeverPlaintext) {
    const Bytes plain = Text("twenty-byte-password");
    const Bytes blob = Protected(plain);
    ASSERT_EQ(blob.size(), kHeader + 20 + kTag);
    for (std::size_t i = GetParam().begin; i < GetParam().end; ++i) {
        // One flip of the lowest bit and one of the highest. XOR with a non-zero mask always
        // changes the byte, so no round tests an intact blob by accident.
        for (const std::uint8_t flip : {0x01, 0x80}) {
            Bytes bad = blob;
            bad[i] ^= flip;
            // Filled beforehand, so the check for empty proves that a failed call clears the
            // output.
            Bytes out = {1, 2, 3};
            EXPECT_EQ(UnprotectData(bad, out), ERROR_INVALID_DATA) << "byte " << i;
            EXPECT_TRUE(out.empty()) << "byte " << i;
        }
    }
}

// The four ranges meet without gaps and cover all 52 bytes: 0-4, 4-16, 16-36 and 36-52, each end
// exclusive. A change to the layout must be carried over here.
INSTANTIATE_TEST_SUITE_P(Blob, Tampering,
                         ::testing::Values(Region{"magic", 0, 4}, Region{"nonce", 4, 16},
                                           Region{"ciphertext", 16, 36}, Region{"tag", 36, 52}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Protect, TruncatedOrExtendedBlobsAreErrors) {
    const Bytes blob = Protected(Text("password"));
    // Runs through every proper prefix, the empty blob included. For "password" that is lengths 0
    // to 39 of a 40-byte blob.
    for (std::size_t length = 0; length < blob.size(); ++length) {
        Bytes out = {9};
        EXPECT_EQ(UnprotectData(Bytes(blob.begin(), blob.begin() + length), out), ERROR_INVALID_DATA) << length;
        EXPECT_TRUE(out.empty());
    }
    Bytes longer = blob;
    longer.push_back(0);
    Bytes out;
    EXPECT_EQ(UnprotectData(longer, out), ERROR_INVALID_DATA);
    EXPECT_TRUE(out.empty());
}

TEST(Protect, BlobOfAnotherUserDoesNotUnprotect) {
    const Bytes plain = Text("their password");
    const Bytes foreign = AsAnotherUser([&] { return Protected(plain); });
    // A ProtectData failure inside the child is not counted here, so the size check is what
    // reveals it.
    ASSERT_EQ(foreign.size(), kHeader + plain.size() + kTag);
    Bytes out;
    EXPECT_EQ(UnprotectData(foreign, out), ERROR_INVALID_DATA);
    EXPECT_TRUE(out.empty());

    // And ours does not open under theirs.
    const Bytes mine = Protected(Text("my password"));
    // The child reduces its findings to one byte, 1 for the right error with empty output, and the
    // parent does the asserting.
    const Bytes verdict = AsAnotherUser([&] {
        Bytes theirs;
        const ErrorCode err = UnprotectData(mine, theirs);
        return Bytes{static_cast<std::uint8_t>(err == ERROR_INVALID_DATA && theirs.empty() ? 1 : 0)};
    });
    EXPECT_EQ(verdict, Bytes{1});
}

TEST(Protect, ProcessesRacingAtFirstUseEndWithOneKey) {
    constexpr int kRacers = 6;
    int go[2], results[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    std::vector<pid_t> racers;
    for (int r = 0; r < kRacers; ++r) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            char byte;
            // Blocks until the last write end of `go` is closed, then returns 0. Every child
            // therefore has to close its inherited copy before waiting, and the parent's close
            // releases them together.
            if (read(go[0], &byte, 1) != 0) _exit(3);
            Bytes blob;
            // "racer 0" is 7 bytes and its blob 39, so the length fits in the single prefix byte
            // added below.
            if (ProtectData(Text("racer " + std::to_string(r)), blob) != ERROR_SUCCESS) _exit(1);
            // Blobs are short, so one write each stays whole in the pipe.
            blob.insert(blob.begin(), static_cast<std::uint8_t>(blob.size()));
            _exit(WriteAllTo(results[1], blob) ? 0 : 2);
        }
        racers.push_back(pid);
    }
    close(go[0]);
    // Has to come before ReadAllFrom, which otherwise waits on the parent's own write end.
    close(results[1]);
    close(go[1]);
    const Bytes all = ReadAllFrom(results[0]);
    close(results[0]);
    for (pid_t pid : racers) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int opened = 0;
    // Walks the length-prefixed records: with 39-byte blobs they start at 0, 40, 80 and so on. All
    // are opened here with the one key that is left on disk, so a racer that had sealed with a key
    // of its own would fail.
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t size = all[at];
        const Bytes blob(all.begin() + at + 1, all.begin() + at + 1 + size);
        Bytes plain;
        EXPECT_EQ(UnprotectData(blob, plain), ERROR_SUCCESS);
        opened += plain.size() > 0;
        at += 1 + size;
    }
    EXPECT_EQ(opened, kRacers);
}

TEST(Protect, UnreadableKeyIsAccessDenied) {
    const Bytes blob = Protected(Text("x"));
    // Write-only for the owner. The blob was made before this, so the denials below also show that
    // the key file is consulted again on later calls.
    ASSERT_EQ(chmod(KeyPath().c_str(), 0200), 0);
    Bytes out;
    EXPECT_EQ(UnprotectData(blob, out), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ProtectData(Text("y"), out), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(out.empty());
}

TEST(Protect, DamagedKeyFileIsAnErrorAndIsNotReplaced) {
    const Bytes blob = Protected(Text("x"));
    { std::ofstream(KeyPath(), std::ios::binary | std::ios::trunc) << "short"; }
    Bytes out;
    EXPECT_EQ(UnprotectData(blob, out), ERROR_CANTOPEN);
    EXPECT_EQ(ProtectData(Text("y"), out), ERROR_CANTOPEN);
    // Still the 5 bytes of "short". A silently made new key would be 32 bytes long and would leave
    // the older blobs unreadable for good.
    EXPECT_EQ(std::filesystem::file_size(KeyPath()), 5u);
}
