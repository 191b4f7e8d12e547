#pragma once

// Protection of credentials at rest, bound to the current user: what the record
// codecs use for token, password and key fields before they reach a box file.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tuvek::platform {

class ProtectorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Turns a text into bytes only this user can turn back. Implementations are
// immutable after construction and safe to use from any thread.
class Protector {
public:
    virtual ~Protector();
    // The protected form of `plain`. Throws ProtectorError when it cannot be made.
    virtual std::vector<std::uint8_t> protect(std::string_view plain) const = 0;
    // The text back; nullopt when `blob` was not made by this protector (another
    // user's or machine's key, damaged or foreign bytes).
    virtual std::optional<std::string> unprotect(std::span<const std::uint8_t> blob) const = 0;
};

// AES-256-GCM under a random 32-byte key kept in a file that only the user can
// read. A blob is "TVP" + version 1, a 12-byte random nonce, the ciphertext and
// the 16-byte tag; the four header bytes are authenticated too.
class AesGcmProtector final : public Protector {
public:
    static constexpr std::size_t kKeyBytes = 32;

    // Reads the key from `keyFile`, or creates the file (mode 0600; missing
    // folders 0700) with a fresh random key when there is none. Keep the file
    // outside the box folder so that a copied store does not carry its key.
    // Throws ProtectorError when the file cannot be read or made, or does not
    // hold exactly 32 bytes.
    explicit AesGcmProtector(const std::string& keyFile);
    // A protector over a given key (tests).
    explicit AesGcmProtector(const std::array<std::uint8_t, kKeyBytes>& key);
    ~AesGcmProtector() override;
    AesGcmProtector(const AesGcmProtector&) = delete;
    AesGcmProtector& operator=(const AesGcmProtector&) = delete;

    std::vector<std::uint8_t> protect(std::string_view plain) const override;
    std::optional<std::string> unprotect(std::span<const std::uint8_t> blob) const override;

private:
    std::array<std::uint8_t, kKeyBytes> key_{};
};

// Where the app keeps its protection key: a "keys" folder in the user's
// configuration location for the app, apart from the box folder.
std::string defaultProtectorKeyFile();

}  // namespace tuvek::platform
