#pragma once

#include <string_view>

namespace tuvek::store {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// Order of two valid UTF-8 texts by their UTF-16 code units (a shorter text
// before a longer one that begins with it). Returns <0, 0 or >0.
int compareUtf16(std::string_view a, std::string_view b);

}  // namespace tuvek::store
