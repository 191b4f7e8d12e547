/*
 * Converts doubles to text and back through std::to_chars and std::from_chars, which ignore the
 * locale, so the decimal sign stays a point. doubleText takes the shortest digits and their
 * exponent apart and places the point itself; decimalFromText has a regular expression judge the
 * whole text before the number in it is converted.
 */
#include "text/numberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <regex>

namespace tuvek {

std::string doubleText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";

    // to_chars without a precision gives the shortest digits that round-trip;
    // the scientific form hands them over as d[.ddd]e±XX, which is laid out below.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    const auto expText = sci.substr(e + 1);
    // from_chars accepts a minus but not a plus, so the plus of "e+03" is stepped over.
    std::from_chars(expText.data() + (expText.front() == '+' ? 1 : 0), expText.data() + expText.size(), exponent);

    std::string out = std::signbit(v) ? "-" : "";
    const double magnitude = std::fabs(v);
    // Zero is also below 1e-6; the first test keeps it in plain notation, as "0.0".
    if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
        out += digits[0];
        if (digits.size() > 1) out += '.' + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exponent));
        return out;
    }
    // 1500 arrives as "1.5e+03": digits "15", exponent 3, so 4 integer digits and two zeros to
    // add, "1500.0". 0.05 ("5e-02") gives -1, hence one zero after "0.".
    const int intDigits = exponent + 1;  // digits before the decimal point
    const int n = static_cast<int>(digits.size());
    if (intDigits <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-intDigits), '0') + digits;
    } else if (intDigits >= n) {
        out += digits + std::string(static_cast<std::size_t>(intDigits - n), '0') + ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(intDigits)) + '.' +
               digits.substr(static_cast<std::size_t>(intDigits));
    }
    return out;
}

std::optional<double> decimalFromText(std::string_view text, bool blanksAround) {
    // from_chars alone would take "inf", "nan" and the "1" of "1,180.00".
    static const std::regex plain(R"(([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?))");
    static const std::regex padded(R"(\s*([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)\s*)");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_match(text.begin(), text.end(), m, blanksAround ? padded : plain)) return std::nullopt;
    // Group 1 is the number without the blanks around it.
    const char* first = text.data() + m.position(1);
    const char* last = first + m.length(1);
    if (*first == '+') ++first;
    double out = 0;
    const auto [end, ec] = std::from_chars(first, last, out);
    // "1e999" passes the pattern but overflows a double, which ec reports.
    if (ec != std::errc() || end != last) return std::nullopt;
    return out;
}

}  // namespace tuvek
