#include "store/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tuvek::store {

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Fast path over ASCII runs, 16 bytes at a time: box files are mostly ASCII.
        while (end - p >= 16) {
            std::uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + 8, 8);
            if ((a | b) & 0x8080808080808080ull) break;
            p += 16;
        }
        if (p == end) break;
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

int compareUtf16(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c == 0) return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    // UTF-8 byte order is code point order. UTF-16 differs only where a
    // supplementary character (a high surrogate, lead byte F0..F4) meets one of
    // U+E000..U+FFFF (lead byte EE or EF): the surrogate sorts first.
    std::size_t i = 0;
    while (a[i] == b[i]) ++i;
    while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80) --i;  // same boundaries in both
    const auto la = static_cast<unsigned char>(a[i]);
    const auto lb = static_cast<unsigned char>(b[i]);
    if (la >= 0xF0 && (lb == 0xEE || lb == 0xEF)) return -1;
    if (lb >= 0xF0 && (la == 0xEE || la == 0xEF)) return 1;
    return c < 0 ? -1 : 1;
}

}  // namespace tuvek::store
