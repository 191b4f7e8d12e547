#pragma once

// Text forms of numbers shared by the posted JSON, the screens and the logs.

#include <optional>
#include <string>
#include <string_view>

namespace tuvek {

// The shortest decimal text that reads back to exactly the same double, always
// with a fraction part: 100 -> "100.0", 0.1 + 0.2 -> "0.30000000000000004",
// -0.0 -> "-0.0". Plain decimal notation for 1e-6 <= |v| < 1e21 (1e20 ->
// "100000000000000000000.0", 1e-6 -> "0.000001"); exponent notation outside
// that range, with a signed exponent and no padding (1e-7 -> "1e-7",
// 1.5e21 -> "1.5e+21"). NaN and the infinities give "NaN", "Infinity" and
// "-Infinity" (callers writing JSON must not pass them; see jsonText.h).
std::string doubleText(double v);

// A decimal number in a text ("12.5", "-3", "+1e3", ".5"; no "inf" or "nan");
// with `blanksAround`, blanks before and after it are allowed (" -3e2 ").
// nullopt for anything else, also for a number out of the double range.
std::optional<double> decimalFromText(std::string_view text, bool blanksAround);

}  // namespace tuvek
