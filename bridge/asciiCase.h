// Letter-case-blind comparison of ASCII names (hosts, media types, engines).
#pragma once

#include <cstddef>
#include <string_view>

namespace bridge {

// Only A-Z fold; other bytes must match exactly. Never allocates.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace bridge
