#include "store/utf8.h"

#include <algorithm>
#include <cstdint>

namespace tuvek::store {

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Fast path over ASCII runs.
        if (*p < 0x80) {
            ++p;
            continue;
        }
        unsigned c = *p;
        int extra;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
        if (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
        p += extra + 1;
    }
    return true;
}

namespace {
// Decodes the code point starting at s[i] (valid UTF-8 assumed).
std::uint32_t codePointAt(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned c = b(i);
    if (c < 0x80) return c;
    if (c < 0xE0) return ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
    if (c < 0xF0) return ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    return ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
}

// The first UTF-16 code unit of a code point: supplementary characters begin
// with a high surrogate, which sorts below U+E000..U+FFFF.
std::uint32_t firstUtf16Unit(std::uint32_t cp) {
    return cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp;
}
}  // namespace

int compareUtf16(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    if (i == n) return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    // Back up to the start of the character that differs.
    while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80) --i;
    const std::uint32_t ca = codePointAt(a, i);
    const std::uint32_t cb = codePointAt(b, i);
    const std::uint32_t ua = firstUtf16Unit(ca);
    const std::uint32_t ub = firstUtf16Unit(cb);
    if (ua != ub) return ua < ub ? -1 : 1;
    // Same first unit: both supplementary, ordered by code point like their low surrogates.
    return ca < cb ? -1 : 1;
}

}  // namespace tuvek::store
