/*
 * Converts between microsecond instants, calendar fields and ISO-style text. Reading runs from the
 * grammar in parseIsoDateTime through fromCivil, which checks the fields, to checked, which
 * applies the store's range; both text writers start from civilTime. UTC values are worked out by
 * plain arithmetic, while local ones go through the C library and so depend on the process's time
 * zone.
 */
#include "text/isoTime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>

namespace tuvek {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// The store keeps whole milliseconds within ±8.64e15; an instant beyond that
// would make the box that holds it unwritable, so it is refused on the way in.
constexpr std::int64_t kMaxMillis = 8'640'000'000'000'000;
constexpr int kMaxYear = 300'000;  // well past the limit above; keeps the day arithmetic in range

// Rounds toward minus infinity, where C++ division rounds toward zero: -1 / 1'000'000 gives -1
// here, not 0. Instants before 1970 need this so that the remainder left for the smaller fields is
// never negative.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

bool isLeap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The month must already be known to be 1..12, as it indexes the table.
int daysInMonth(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the end of the year. 1970-01-01 becomes year 1969, era 4, year of era 369, day of year
    // 306, so day of era 135080; 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil; it fills only the date fields. Day 0 gives era 4, day of era
// 135080, year of era 369, day of year 306 and mp 10, hence January 1, and the last step adds the
// year back: 1970.
void civilFromDays(std::int64_t z, CivilTime& c) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(m);
    c.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// Compares whole milliseconds, so up to 999 microseconds beyond the limit still pass.
std::optional<DateTime> checked(std::int64_t micros, bool utc) {
    const std::int64_t ms = micros / 1000;  // the store truncates toward zero too
    if (ms > kMaxMillis || ms < -kMaxMillis) return std::nullopt;
    return DateTime{micros, utc};
}

// A group that took no part reads as 0, so a date without a time means midnight.
int toInt(const std::csub_match& m) { return m.matched ? std::atoi(m.str().c_str()) : 0; }

// Year with a sign and at least four digits, as the plain text form writes it.
std::string fourDigitYear(int y) {
    char buf[16];
    std::snprintf(buf, sizeof buf, y < 0 ? "-%04d" : "%04d", std::abs(y));
    return buf;
}

// Beyond four digits the year gets a sign and at least six: 12024 becomes +012024, while -5 stays
// -0005.
std::string isoYear(int y) {
    if (y >= -9999 && y <= 9999) return fourDigitYear(y);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%06d", y < 0 ? '-' : '+', std::abs(y));
    return buf;
}

}  // namespace

CivilTime civilTime(const DateTime& t) {
    const std::int64_t secs = floorDiv(t.micros, kMicrosPerSecond);
    CivilTime c;
    // Always 0..999'999: micros = -1 gives second -1 and microsecond 999'999, the last one of 1969
    // in UTC.
    c.microsecond = static_cast<int>(t.micros - secs * kMicrosPerSecond);
    if (!t.isUtc) {
        const auto tt = static_cast<std::time_t>(secs);
        std::tm tm{};
        if (::localtime_r(&tt, &tm)) {
            c.year = tm.tm_year + 1900;
            c.month = tm.tm_mon + 1;
            c.day = tm.tm_mday;
            c.hour = tm.tm_hour;
            c.minute = tm.tm_min;
            c.second = tm.tm_sec;
            return c;
        }
    }
    // Serves UTC values, and local ones that localtime_r could not convert, which then show UTC
    // fields.
    const std::int64_t days = floorDiv(secs, kSecondsPerDay);
    const std::int64_t sod = secs - days * kSecondsPerDay;
    civilFromDays(days, c);
    c.hour = static_cast<int>(sod / 3600);
    c.minute = static_cast<int>(sod / 60 % 60);
    c.second = static_cast<int>(sod % 60);
    return c;
}

std::optional<DateTime> fromCivil(const CivilTime& f, bool utc) {
    // The month is tested before daysInMonth uses it. Nothing is carried over: February 30, hour
    // 24 and second 60 are refused.
    if (f.year < -kMaxYear || f.year > kMaxYear || f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > daysInMonth(f.year, f.month) || f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 ||
        f.second < 0 || f.second > 59 || f.microsecond < 0 || f.microsecond > 999'999)
        return std::nullopt;
    std::int64_t secs = 0;
    if (utc) {
        const std::int64_t days =
            daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
        secs = days * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
    } else {
        std::tm tm{};
        tm.tm_year = f.year - 1900;
        tm.tm_mon = f.month - 1;
        tm.tm_mday = f.day;
        tm.tm_hour = f.hour;
        tm.tm_min = f.minute;
        tm.tm_sec = f.second;
        // Lets mktime decide whether daylight saving time applies at that date.
        tm.tm_isdst = -1;
        tm.tm_wday = -1;  // mktime sets it on success; -1 is also a valid result time
        const std::time_t tt = std::mktime(&tm);
        if (tm.tm_wday == -1) return std::nullopt;
        secs = static_cast<std::int64_t>(tt);
    }
    // Far years pass the 64-bit range once in microseconds; they are refused anyway.
    if (secs > kMaxMillis / 1000 + 1 || secs < -kMaxMillis / 1000 - 1) return std::nullopt;
    return checked(secs * kMicrosPerSecond + f.microsecond, utc);
}

std::optional<DateTime> parseIsoDateTime(std::string_view text) {
    // Groups: 1 to 3 date, 4 to 6 time, 7 fraction, 8 whole zone, 9 to 11 offset sign, hours and
    // minutes. Without separators the year gives digits back until month and day fit, so 20240131
    // reads as 2024, 01, 31.
    static const std::regex kGrammar(
        R"(^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})(?:[ T]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?$)");
    std::cmatch m;
    // Matches by pointer range, since a string_view need not end in a null; the groups point into
    // `text`.
    if (!std::regex_match(text.data(), text.data() + text.size(), m, kGrammar)) return std::nullopt;

    CivilTime f;
    f.year = toInt(m[1]);
    f.month = toInt(m[2]);
    f.day = toInt(m[3]);
    f.hour = toInt(m[4]);
    f.minute = toInt(m[5]);
    f.second = toInt(m[6]);
    if (m[7].matched) {
        // Cut or padded to six digits: "5" means 500000 microseconds, and a seventh digit is
        // dropped without rounding.
        std::string frac = m[7].str().substr(0, 6);
        frac.resize(6, '0');
        f.microsecond = std::atoi(frac.c_str());
    }
    // Text without a zone is local time. With Z or an offset the fields are first taken as UTC.
    const bool zoned = m[8].matched;
    auto t = fromCivil(f, zoned);
    if (!t) return std::nullopt;
    if (m[9].matched) {
        const int oh = toInt(m[10]);
        const int om = toInt(m[11]);
        if (oh > 23 || om > 59) return std::nullopt;
        const std::int64_t offset = (oh * 60 + om) * 60 * kMicrosPerSecond;
        // East of UTC is ahead, so a plus offset is subtracted: 00:30+01:00 is 23:30Z of the day
        // before. The shift can cross the range limit, hence the second check.
        return checked(t->micros - (m[9].str() == "-" ? -offset : offset), true);
    }
    return t;
}

// Writes three fraction digits, and three more only when they are not all zero: 123000
// microseconds give .123, 123456 give .123456.
std::string isoText(const DateTime& t) {
    const CivilTime c = civilTime(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "-%02d-%02dT%02d:%02d:%02d.%03d", c.month, c.day, c.hour, c.minute, c.second,
                  c.microsecond / 1000);
    std::string out = isoYear(c.year) + buf;
    if (c.microsecond % 1000 != 0) {
        std::snprintf(buf, sizeof buf, "%03d", c.microsecond % 1000);
        out += buf;
    }
    if (t.isUtc) out += 'Z';
    return out;
}

// Unlike isoText it has a space before the time, six fraction digits in every case and no plus
// sign on years above 9999.
std::string dateTimeText(const DateTime& t) {
    const CivilTime c = civilTime(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "-%02d-%02d %02d:%02d:%02d.%06d", c.month, c.day, c.hour, c.minute, c.second,
                  c.microsecond);
    std::string out = fourDigitYear(c.year) + buf;
    if (t.isUtc) out += 'Z';
    return out;
}

DateTime nowUtc() {
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    return DateTime{now.time_since_epoch().count(), true};
}

DateTime nowLocal() { return toLocal(nowUtc()); }

}  // namespace tuvek
