#include "platform/protect/Protect.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Paths.h"
#include "platform/sys/Sys.h"

namespace platform {
namespace {

constexpr const char* kLayer = "protect";
constexpr const char* kKeyFileName = "protect.key";
constexpr mode_t kKeyFileMode = 0600;
constexpr std::size_t kKeySize = 32;  // AES-256
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::uint8_t kMagic[4] = {'V', 'P', 'B', '1'};
// 4 + 12 = 16 bytes stand before the ciphertext, so a blob is always 32 bytes longer than its
// plain data once the tag is added.
constexpr std::size_t kHeaderSize = sizeof kMagic + kNonceSize;
// Inclusive limit of 1,048,576 bytes, checked in both directions; the OpenSSL calls take lengths
// as int.
constexpr std::size_t kMaxPlainSize = 1u << 20;  // far above any secret; keeps sizes within int

using Key = std::array<std::uint8_t, kKeySize>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
    Key bytes{};
    // OPENSSL_cleanse rather than memset, which the compiler may drop for an object about to die.
    ~KeyHolder() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Both permission errors become ERROR_ACCESS_DENIED; anything else, such as ENOSPC or ELOOP,
// becomes ERROR_CANTOPEN. ENOENT gets no special treatment here, so ReadKey tests for it before
// calling.
ErrorCode ErrnoCode(int err) { return err == EACCES || err == EPERM ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN; }

// Reads exactly kKeySize bytes from `path`. ERROR_FILE_NOT_FOUND when the file is missing.
ErrorCode ReadKey(const std::string& path, Key& key) {
    struct stat info {};
    if (const auto found = sys::Stat(path.c_str(), &info); !found) {
        if (found.error() == ENOENT) return ERROR_FILE_NOT_FOUND;
        TraceSysFailure(kLayer, found.failure());
        return ErrnoCode(found.error());
    }
    // The owner read bit is the user's word, also for root.
    if (!(info.st_mode & S_IRUSR)) {
        DebugTracef("protect: %s is not readable (mode %03o)\n", path.c_str(), info.st_mode & 0777);
        return ERROR_ACCESS_DENIED;
    }
    const auto fd = sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (!fd) {
        TraceSysFailure(kLayer, fd.failure());
        return fd.error() == ENOENT ? ERROR_FILE_NOT_FOUND : ErrnoCode(fd.error());
    }
    std::uint8_t buf[kKeySize + 1];
    // A read error counts as a short key: both leave no usable key.
    const auto read = sys::ReadFull(fd->get(), buf, sizeof buf, path);
    const std::size_t got = read ? read.value() : 0;
    if (got != kKeySize) {
        OPENSSL_cleanse(buf, sizeof buf);
        DebugTracef("protect: %s holds %zu bytes, not a %zu-byte key\n", path.c_str(), got, kKeySize);
        return ERROR_CANTOPEN;
    }
    std::memcpy(key.data(), buf, kKeySize);
    OPENSSL_cleanse(buf, sizeof buf);
    return ERROR_SUCCESS;
}

// Makes a new key file without ever replacing one: the key is written and
// synced to a temporary file that is then hard-linked to the final name, which
// fails when another process got there first; readers never see a partial key.
// Either way the caller reads back the winner.
ErrorCode CreateKey(const std::string& folder, const std::string& path) {
    KeyHolder fresh;
    if (RAND_bytes(fresh.bytes.data(), static_cast<int>(fresh.bytes.size())) != 1) {
        DebugTracef("protect: no random bytes for a new key\n");
        return ERROR_CANTOPEN;
    }
    std::string temp = folder + "/.protect.key.XXXXXX";
    sys::Fd fd(mkstemp(temp.data()));
    if (!fd) {
        const int err = errno;
        DebugTracef("protect: cannot make a temporary key file in %s: errno %d\n", folder.c_str(), err);
        return ErrnoCode(err);
    }
    sys::Result<void> made = sys::Fchmod(fd.get(), kKeyFileMode, temp);
    if (made) made = sys::WriteAll(fd.get(), fresh.bytes.data(), fresh.bytes.size(), temp);
    if (made) made = sys::Fsync(fd.get(), temp);
    if (auto closed = sys::Close(std::move(fd), temp); made) made = closed;
    if (made) {
        if (auto linked = sys::Link(temp.c_str(), path.c_str()); !linked && linked.error() != EEXIST) {
            // A file system without hard links: a rename that refuses to replace.
            const int error = linked.error();
            const bool noLinks = error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
            auto renamed = noLinks ? sys::RenameNoReplace(temp.c_str(), path.c_str()) : sys::Result<void>(linked);
            if (!renamed && renamed.error() != EEXIST) made = renamed;
        }
    }
    (void)sys::Unlink(temp.c_str());  // fails harmlessly after a rename
    if (!made) {
        DebugTracef("protect: cannot make %s: %s\n", path.c_str(), made.failure().Text().c_str());
        return ErrnoCode(made.error());
    }
    return ERROR_SUCCESS;
}

// The user's key, made on first use.
ErrorCode LoadKey(Key& key) {
    const std::string folder = ConfigFolder();
    if (folder.empty()) {
        DebugTracef("protect: no configuration folder for the key\n");
        return ERROR_CANTOPEN;
    }
    const std::string path = folder + "/" + kKeyFileName;
    ErrorCode err = ReadKey(path, key);
    // Only a missing file leads to a new key. An unreadable or wrongly sized one is reported and
    // left in place, since replacing it would make existing blobs undecryptable.
    if (err != ERROR_FILE_NOT_FOUND) return err;
    err = CreateKey(folder, path);
    if (err != ERROR_SUCCESS) return err;
    // Uses what is on disk, not the bytes just generated, because another process may have won. If
    // the file is gone again, the result is ERROR_CANTOPEN, so callers never see
    // ERROR_FILE_NOT_FOUND from here.
    err = ReadKey(path, key);
    return err == ERROR_FILE_NOT_FOUND ? ERROR_CANTOPEN : err;
}

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

}  // namespace

ErrorCode ProtectData(const std::vector<std::uint8_t>& plain, std::vector<std::uint8_t>& blob) {
    blob.clear();
    if (plain.size() > kMaxPlainSize) return ERROR_INVALID_PARAMETER;
    KeyHolder key;
    ErrorCode err = LoadKey(key.bytes);
    if (err != ERROR_SUCCESS) return err;

    // GCM ciphertext is as long as its input, so the full size is known up front. For 5 plain
    // bytes the blob has 37: nonce at 4, body at 16, tag at 21.
    std::vector<std::uint8_t> out(kHeaderSize + plain.size() + kTagSize);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    std::uint8_t* nonce = out.data() + sizeof kMagic;
    std::uint8_t* body = out.data() + kHeaderSize;
    std::uint8_t* tag = body + plain.size();
    // Each blob needs a fresh nonce, since GCM loses its protection when one repeats under the
    // same key. Equal plain data therefore gives different blobs.
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
        DebugTracef("protect: no random bytes for a nonce\n");
        return ERROR_CANTOPEN;
    }
    // The call order matters: the nonce length is set before key and nonce, an update with a null
    // output feeds authenticated data only, and the tag can be read only after the final call.
    Cipher ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // The magic is authenticated too, so the version cannot be swapped.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                    EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), nullptr, &length, kMagic, sizeof kMagic) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), body, &length, plain.data(), static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), body + length, &length) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    if (!ok) {
        DebugTracef("protect: encryption failed\n");
        OPENSSL_cleanse(out.data(), out.size());
        return ERROR_INVALID_DATA;
    }
    blob = std::move(out);
    return ERROR_SUCCESS;
}

ErrorCode UnprotectData(const std::vector<std::uint8_t>& blob, std::vector<std::uint8_t>& plain) {
    plain.clear();
    // The minimum size is tested first: it keeps memcmp within the blob and the subtraction from
    // wrapping around. The smallest blob accepted is 32 bytes, with an empty body.
    if (blob.size() < kHeaderSize + kTagSize || std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0 ||
        blob.size() - kHeaderSize - kTagSize > kMaxPlainSize) {
        DebugTracef("protect: blob of %zu bytes is not a version 1 blob\n", blob.size());
        return ERROR_INVALID_DATA;
    }
    KeyHolder key;
    // This too creates a key when none exists; the blob then fails authentication.
    ErrorCode err = LoadKey(key.bytes);
    if (err != ERROR_SUCCESS) return err;

    const std::uint8_t* nonce = blob.data() + sizeof kMagic;
    const std::uint8_t* body = blob.data() + kHeaderSize;
    const std::size_t bodySize = blob.size() - kHeaderSize - kTagSize;
    // Copied because EVP_CIPHER_CTX_ctrl takes a non-const pointer and the blob is const.
    std::array<std::uint8_t, kTagSize> tag;
    std::memcpy(tag.data(), body + bodySize, kTagSize);

    // Decrypted into a scratch buffer that reaches the caller only once the tag matched.
    std::vector<std::uint8_t> out(bodySize + 1);
    Cipher ctx(EVP_CIPHER_CTX_new());
    int length = 0, tail = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                    EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), nullptr, &length, kMagic, sizeof kMagic) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), out.data(), &length, body, static_cast<int>(bodySize)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), out.data() + length, &tail) == 1;
    if (!ok) {
        // The buffer may already hold decrypted bytes that failed the tag check, so they are wiped
        // before it is freed.
        OPENSSL_cleanse(out.data(), out.size());
        DebugTracef("protect: blob of %zu bytes does not authenticate under this user's key\n", blob.size());
        return ERROR_INVALID_DATA;
    }
    // Drops the extra byte: a 5-byte body used a 6-byte buffer, and length + tail is 5 + 0.
    out.resize(static_cast<std::size_t>(length + tail));
    plain = std::move(out);
    return ERROR_SUCCESS;
}

}  // namespace platform
