/*
 * Tests AesGcmProtector, both with a key handed in and with a key file it makes or loads itself.
 * The in-memory test builds two protectors on different fixed keys, so a blob from one is foreign
 * to the other. The key-file tests work in a TempDir, deleted with its contents when the test body
 * ends.
 */
#include "platform/protector.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tuvek::platform {
namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters inside the buffer it is given, so the template
        // must be a writable string.
        std::string tmpl = (fs::temp_directory_path() / "tuvek-protector-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Keeps only the permission bits, so the file type in st_mode does not disturb a comparison with
// 0600.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

std::array<std::uint8_t, 32> key(std::uint8_t fill) {
    std::array<std::uint8_t, 32> k{};
    k.fill(fill);
    return k;
}

TEST(AesGcmProtector, RoundTripsAndRefusesForeignOrDamagedBytes) {
    const AesGcmProtector mine(key(1));
    const AesGcmProtector other(key(2));
    for (std::string_view plain : {std::string_view(""), std::string_view("token"),
                                   std::string_view("Grüße \xF0\x9F\x98\x80 and a longer secret text")}) {
        const auto blob = mine.protect(plain);
        // 4 bytes of header, 12 of nonce and 16 of tag: "token" becomes 5 + 32 = 37 bytes.
        EXPECT_EQ(blob.size(), plain.size() + 32);
        EXPECT_EQ(mine.unprotect(blob), std::string(plain));
        EXPECT_EQ(other.unprotect(blob), std::nullopt);
    }
    const auto a = mine.protect("same");
    EXPECT_NE(a, mine.protect("same")) << "a fresh nonce each time";

    // One flipped bit anywhere: header, nonce, ciphertext or tag.
    for (std::size_t i : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{16}, a.size() - 1}) {
        auto damaged = a;
        damaged[i] ^= 0x01;
        EXPECT_EQ(mine.unprotect(damaged), std::nullopt) << "byte " << i;
    }
    EXPECT_EQ(mine.unprotect(std::span(a).first(a.size() - 1)), std::nullopt);
    EXPECT_EQ(mine.unprotect({}), std::nullopt);
}

TEST(AesGcmProtector, KeyFileIsMadeOnceAndReadableOnlyByTheUser) {
    TempDir dir;
    const fs::path keyFile = dir.path() / "config" / "keys" / "protection.key";
    std::vector<std::uint8_t> blob;
    {
        // The block ends this protector before the next one is made, so the second has to get the
        // key from disk.
        AesGcmProtector first(keyFile.string());
        blob = first.protect("secret");
    }
    EXPECT_EQ(fs::file_size(keyFile), 32u);
    EXPECT_EQ(modeOf(keyFile), 0600u);
    EXPECT_EQ(modeOf(keyFile.parent_path()), 0700u);
    EXPECT_EQ(modeOf(keyFile.parent_path().parent_path()), 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(keyFile.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file left behind";

    AesGcmProtector again(keyFile.string());
    EXPECT_EQ(again.unprotect(blob), "secret");

    const fs::path other = dir.path() / "other.key";
    AesGcmProtector fresh(other.string());
    EXPECT_EQ(fresh.unprotect(blob), std::nullopt) << "a new key is a new random key";
}

TEST(AesGcmProtector, DamagedKeyFileIsAnError) {
    TempDir dir;
    const fs::path keyFile = dir.path() / "short.key";
    // The temporary stream closes at the end of the statement, so its 9 bytes are written before
    // the constructor reads them.
    std::ofstream(keyFile) << "too short";
    EXPECT_THROW(AesGcmProtector(keyFile.string()), ProtectorError);
    fs::create_directory(dir.path() / "folder.key");
    EXPECT_THROW(AesGcmProtector((dir.path() / "folder.key").string()), ProtectorError);
}

}  // namespace
}  // namespace tuvek::platform
