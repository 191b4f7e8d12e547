/*
 * Encrypts short texts with AES-256-GCM under a key kept in a file, and decrypts them again.
 * Constructing from a path loads the key or creates it on first use; from then on the key stays in
 * memory unchanged until the destructor wipes it. Each protected blob is self-contained: header,
 * nonce, ciphertext and tag in that order, so unprotect needs only the blob and the same key.
 * Set-up and encryption failures throw ProtectorError, while a blob that does not decrypt yields
 * an empty optional.
 */
#include "platform/protector.h"

#include <QDir>
#include <QStandardPaths>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>

namespace tuvek::platform {

Protector::~Protector() = default;

namespace {

// Starts each blob and is also authenticated with it. Changing these bytes makes blobs already
// stored unreadable.
constexpr std::uint8_t kHeader[4] = {'T', 'V', 'P', 1};
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
// 4 + 12 + 16 = 32 bytes, so a 5-byte text becomes a 37-byte blob.
constexpr std::size_t kOverhead = sizeof kHeader + kNonceBytes + kTagBytes;

// The error number is passed in because clean-up calls made before the throw can change errno.
[[noreturn]] void fail(const std::string& what, const std::string& path, int err) {
    throw ProtectorError(what + " " + path + ": " + std::strerror(err));
}

// Closes the descriptor when its scope ends, also when a throw leaves it. Don't copy one: both
// copies would close the same descriptor.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx newCtx() {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw ProtectorError("Cannot create a cipher context.");
    return ctx;
}

// Fills the key or throws; it has no false result. The file must be a regular one of exactly the
// key's size, so a truncated or foreign file is refused instead of being used in part.
bool readKey(int fd, const std::string& path, std::array<std::uint8_t, AesGcmProtector::kKeyBytes>& key) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail("Cannot read the key file", path, errno);
    if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(key.size()))
        throw ProtectorError("The key file " + path + " does not hold a key.");
    std::size_t got = 0;
    while (got < key.size()) {
        const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("Cannot read the key file", path, errno);
        // The file was shortened after its size was checked.
        if (n == 0) throw ProtectorError("The key file " + path + " does not hold a key.");
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates the missing folders of `folder`, each readable by the user alone.
void makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // Works from the root down: for "a/b" it makes "a", then "a/b". A folder that already
        // exists is accepted and keeps its mode; an empty path makes nothing.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) fail("Cannot create the folder", partial, errno);
    }
}

void writeAll(int fd, const std::uint8_t* p, std::size_t n, const std::string& path) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) fail("Cannot write the key file", path, errno);
        // A write may take only part of the data, so the loop goes on from where it stopped.
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void loadOrCreateKey(const std::string& path, std::array<std::uint8_t, AesGcmProtector::kKeyBytes>& key) {
    {
        Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
        if (f.fd >= 0) {
            readKey(f.fd, path, key);
            return;
        }
        // Only a missing file leads to creating a key. Any other failure, such as denied access or
        // a symbolic link refused by O_NOFOLLOW, throws, so an existing key is not replaced.
        if (errno != ENOENT) fail("Cannot open the key file", path, errno);
    }
    const std::filesystem::path target(path);
    makeFolders(target.parent_path());

    // The key appears under its name only once it is complete and on disk, so a
    // crash never leaves a short key behind; link() also settles a race with a
    // second process creating the key at the same time: the first one wins.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) throw ProtectorError("No random key available.");
    // Beside the target, because link() cannot cross file systems. A leftover of the same name is
    // removed first, or O_EXCL would refuse to create the file.
    const std::string tmp = path + ".new" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    {
        Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
        if (f.fd < 0) fail("Cannot create the key file", tmp, errno);
        writeAll(f.fd, key.data(), key.size(), tmp);
        if (::fsync(f.fd) != 0) {
            const int err = errno;
            ::unlink(tmp.c_str());
            fail("Cannot write the key file", tmp, err);
        }
    }
    // Unlike rename(), link() fails when the name exists, so it cannot overwrite another process's
    // key. The temporary name is dropped whatever the result.
    const int linked = ::link(tmp.c_str(), path.c_str());
    const int err = errno;
    ::unlink(tmp.c_str());
    if (linked != 0) {
        // Another process created the key first: its key replaces the one generated here, so both
        // processes end up with the same key.
        if (err != EEXIST) fail("Cannot create the key file", path, err);
        Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
        if (f.fd < 0) fail("Cannot open the key file", path, errno);
        readKey(f.fd, path, key);
        return;
    }
    // Syncing the folder makes the new name itself last through a crash. This is best effort: the
    // key is already usable, so a failure is ignored.
    Fd dir{::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY)};
    if (dir.fd >= 0) ::fsync(dir.fd);
}

}  // namespace

AesGcmProtector::AesGcmProtector(const std::string& keyFile) {
    if (keyFile.empty()) throw ProtectorError("No key file given.");
    try {
        loadOrCreateKey(keyFile, key_);
    } catch (...) {
        // The destructor does not run when a constructor throws, so key bytes already read or
        // generated are wiped here.
        OPENSSL_cleanse(key_.data(), key_.size());
        throw;
    }
}

AesGcmProtector::AesGcmProtector(const std::array<std::uint8_t, kKeyBytes>& key) : key_(key) {}

AesGcmProtector::~AesGcmProtector() { OPENSSL_cleanse(key_.data(), key_.size()); }

std::vector<std::uint8_t> AesGcmProtector::protect(std::string_view plain) const {
    // OpenSSL takes lengths as int. Leaving room for the overhead keeps the whole blob within the
    // limit that unprotect accepts.
    if (plain.size() > static_cast<std::size_t>(INT_MAX) - kOverhead) throw ProtectorError("Text too long to protect.");
    std::vector<std::uint8_t> out(kOverhead + plain.size());
    std::memcpy(out.data(), kHeader, sizeof kHeader);
    std::uint8_t* nonce = out.data() + sizeof kHeader;
    std::uint8_t* cipher = nonce + kNonceBytes;
    std::uint8_t* tag = cipher + plain.size();
    // A fresh nonce for each call, since GCM breaks down when one repeats under the same key;
    // protecting a text twice therefore gives different blobs.
    if (RAND_bytes(nonce, kNonceBytes) != 1) throw ProtectorError("No random nonce available.");

    auto ctx = newCtx();
    int len = 0;
    // The order matters: the nonce length is set before the key and nonce, the header goes in as
    // authenticated data (null output) before the text, and the tag exists only after the final
    // step.
    const bool ok =
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), nonce) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, kHeader, sizeof kHeader) == 1 &&
        EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1;
    if (!ok) throw ProtectorError("Cannot protect the text.");
    return out;
}

std::optional<std::string> AesGcmProtector::unprotect(std::span<const std::uint8_t> blob) const {
    // The length is tested first, so the header comparison and the offsets below stay inside the
    // blob. A blob of exactly 32 bytes holds an empty text.
    if (blob.size() < kOverhead || blob.size() > static_cast<std::size_t>(INT_MAX) ||
        std::memcmp(blob.data(), kHeader, sizeof kHeader) != 0)
        return std::nullopt;
    const std::uint8_t* nonce = blob.data() + sizeof kHeader;
    const std::uint8_t* cipher = nonce + kNonceBytes;
    const std::size_t cipherLen = blob.size() - kOverhead;
    const std::uint8_t* tag = cipher + cipherLen;

    std::string plain(cipherLen, '\0');
    auto ctx = newCtx();
    int len = 0;
    // Mirrors protect, but the tag is handed over before the final step, which checks it. Until
    // that succeeds the decrypted bytes are unverified and must not be returned.
    const bool ok =
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, kHeader, sizeof kHeader) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, cipher,
                          static_cast<int>(cipherLen)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<std::uint8_t*>(tag)) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    // A different key, altered bytes or a wrong tag all end here alike; the unverified text is
    // wiped before it is dropped.
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

std::string defaultProtectorKeyFile() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (folder.isEmpty()) throw ProtectorError("No configuration folder for the protection key.");
    return QDir(folder).filePath(QStringLiteral("keys/protection.key")).toStdString();
}

}  // namespace tuvek::platform
