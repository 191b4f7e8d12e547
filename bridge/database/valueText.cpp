/*
 * Formats numbers, dates and clock times as text without using the locale. Times read from
 * PostgreSQL are parsed into a CivilTime by postgresTimeText and then checked and printed by
 * rfc3339, so range checks sit in one place. Input that does not fit gives nullopt, which lets the
 * caller fall back to the original text. The helpers that append digits rely on their callers for
 * valid ranges.
 */
#include "database/valueText.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace bridge::database {
namespace {

// Gives the fewest digits that read back to the same value of that type. From 1e-6 up to but not
// including 1e21 it writes plain decimals, outside that range an exponent: 1e20 is written out in
// full, 1e21 becomes "1e+21".
template <typename Float>
std::string shortest(Float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char buf[400];
    const Float a = std::fabs(v);
    const bool plain = a == 0 || (a >= Float(1e-6) && a < Float(1e21));
    auto res = std::to_chars(buf, buf + sizeof buf, v, plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string out(buf, res.ptr);
    if (!plain) {
        // "1e+07" -> "1e+7": no padding zeros in the exponent.
        auto e = out.find('e');
        // e + 2 skips the letter and the sign. The loop stops before the last character, so at
        // least one exponent digit remains: "1e-07" loses one zero and becomes "1e-7".
        if (e != std::string::npos && e + 2 < out.size()) {
            std::size_t digits = e + 2;
            std::size_t firstNonZero = digits;
            while (firstNonZero + 1 < out.size() && out[firstNonZero] == '0') ++firstNonZero;
            out.erase(digits, firstNonZero - digits);
        }
    }
    return out;
}

// The year limit keeps the output at four digits; ok() refuses days such as February 30.
bool validDate(int y, int m, int d) {
    using namespace std::chrono;
    if (y < 0 || y > 9999) return false;
    return year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}.ok();
}

// Needs v between 0 and 99; other values would yield characters that are not digits.
void append2(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

void appendFraction(std::string& out, std::uint32_t nanosecond) {
    if (nanosecond == 0) return;
    char digits[10];
    // Padding to nine digits keeps the leading zeros: 5000000 ns gives "005000000" and, after
    // trimming the end, ".005".
    std::snprintf(digits, sizeof digits, "%09u", static_cast<unsigned>(nanosecond));
    int len = 9;
    while (len > 0 && digits[len - 1] == '0') --len;
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(len));
}

// Reads exactly n digits at pos.
bool digitsAt(std::string_view s, std::size_t pos, std::size_t n, int& value) {
    if (pos + n > s.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

std::string shortestDouble(double v) { return shortest(v); }
// A separate float version matters: 0.1f prints as "0.1", but widened to double it would show the
// extra digits of its binary value.
std::string shortestFloat(float v) { return shortest(v); }

std::string plainDecimal(double v) {
    if (!std::isfinite(v)) return shortest(v);
    // Without an exponent the largest double takes 309 digits and the smallest 326 characters, so
    // the buffer fits them with a sign.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

// Second 60 is accepted for leap seconds. A missing offset and a zero offset both print as "Z".
std::optional<std::string> rfc3339(const CivilTime& in) {
    CivilTime t = in;
    if (!validDate(t.year, t.month, t.day) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 60 || t.nanosecond > 999'999'999)
        return std::nullopt;
    // RFC 3339 offsets have only hours and minutes, so one with seconds is applied and the time
    // written in UTC. 1890-01-01 00:00:00 at +00:19:32 becomes 1889-12-31T23:40:28Z.
    if (t.offsetSeconds && *t.offsetSeconds % 60 != 0) {
        using namespace std::chrono;
        auto days = sys_days{year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)}};
        auto instant = days + hours{t.hour} + minutes{t.minute} + seconds{t.second} - seconds{*t.offsetSeconds};
        // floor, not truncation, because instants before 1970 are negative and the clock part must
        // not be.
        auto dayPart = floor<std::chrono::days>(instant);
        year_month_day ymd{dayPart};
        hh_mm_ss clock{instant - dayPart};
        t.year = static_cast<int>(ymd.year());
        t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
        t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
        t.hour = static_cast<int>(clock.hours().count());
        t.minute = static_cast<int>(clock.minutes().count());
        t.second = static_cast<int>(clock.seconds().count());
        t.offsetSeconds = 0;
        // The shift can leave the four-digit years, for example from the first hours of year 0
        // into year -1.
        if (t.year < 0 || t.year > 9999) return std::nullopt;
    }
    std::string out;
    out.reserve(35);
    char yearText[8];
    std::snprintf(yearText, sizeof yearText, "%04d", t.year);
    out.append(yearText);
    out.push_back('-');
    append2(out, t.month);
    out.push_back('-');
    append2(out, t.day);
    out.push_back('T');
    append2(out, t.hour);
    out.push_back(':');
    append2(out, t.minute);
    out.push_back(':');
    append2(out, t.second);
    appendFraction(out, t.nanosecond);
    const int offset = t.offsetSeconds.value_or(0);
    if (offset == 0) {
        out.push_back('Z');
    } else {
        // The sign is split off first so the divisions work on a positive number: -12600 gives 3
        // hours and 30 minutes, "-03:30".
        const int a = offset < 0 ? -offset : offset;
        out.push_back(offset < 0 ? '-' : '+');
        append2(out, a / 3600);
        out.push_back(':');
        append2(out, a / 60 % 60);
    }
    return out;
}

std::optional<std::string> postgresTimeText(std::string_view s) {
    // DateStyle ISO: "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS[.ffffff]", optionally
    // followed by "+HH", "+HH:MM" or "+HH:MM:SS".
    CivilTime t;
    // The fixed positions refuse "infinity" and years of five digits.
    if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !digitsAt(s, 0, 4, t.year) || !digitsAt(s, 5, 2, t.month) ||
        !digitsAt(s, 8, 2, t.day))
        return std::nullopt;
    std::size_t pos = 10;
    if (pos < s.size()) {
        // The length test comes before the colon tests, which would otherwise index past the end.
        if (s[pos] != ' ' || s.size() < pos + 9 || s[pos + 3] != ':' || s[pos + 6] != ':' ||
            !digitsAt(s, pos + 1, 2, t.hour) || !digitsAt(s, pos + 4, 2, t.minute) ||
            !digitsAt(s, pos + 7, 2, t.second))
            return std::nullopt;
        pos += 9;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            std::uint32_t nanos = 0;
            std::size_t n = 0;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                // Digits past the ninth are read but dropped. Shorter fractions are scaled up
                // below, so ".5" becomes 500000000 ns.
                if (n < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s[pos] - '0');
                ++n;
                ++pos;
            }
            if (n == 0) return std::nullopt;
            for (std::size_t i = n; i < 9; ++i) nanos *= 10;
            t.nanosecond = nanos;
        }
        if (pos < s.size()) {
            const char sign = s[pos];
            if (sign != '+' && sign != '-') return std::nullopt;
            int h = 0, m = 0, sec = 0;
            if (!digitsAt(s, pos + 1, 2, h)) return std::nullopt;
            pos += 3;
            if (pos < s.size()) {
                if (s[pos] != ':' || !digitsAt(s, pos + 1, 2, m)) return std::nullopt;
                pos += 3;
            }
            if (pos < s.size()) {
                if (s[pos] != ':' || !digitsAt(s, pos + 1, 2, sec)) return std::nullopt;
                pos += 3;
            }
            // Anything left over, such as " BC", makes the whole text unreadable instead of giving
            // a wrong year.
            if (pos != s.size()) return std::nullopt;
            const int total = h * 3600 + m * 60 + sec;
            t.offsetSeconds = sign == '-' ? -total : total;
        }
    }
    return rfc3339(t);
}

// %02u sets only a minimum width, so hours above 99 print in full, as in "-838:59:59".
std::string clockText(bool negative, unsigned hours, unsigned minutes, unsigned seconds, std::uint32_t nanosecond) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%02u:%02u:%02u", negative ? "-" : "", hours, minutes, seconds);
    std::string out(buf);
    appendFraction(out, nanosecond);
    return out;
}

}  // namespace bridge::database
