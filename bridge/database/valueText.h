// Text forms of numbers and times shared by the engines and the row writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bridge::database {

// Shortest text that reads back as the same double, without a fraction when
// whole ("12"); exponent form only outside 1e-6 <= |v| < 1e21 ("1e+21", "1e-7").
// NaN and infinities give "NaN", "+Inf", "-Inf".
std::string shortestDouble(double v);
std::string shortestFloat(float v);

// Decimal text without exponent, for a number sent to a server as text:
// 12.0 -> "12", 0.5 -> "0.5", 1e21 -> "1000000000000000000000".
std::string plainDecimal(double v);

struct CivilTime {
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::uint32_t nanosecond = 0;
    std::optional<int> offsetSeconds;  // east of UTC; none for a time without zone
};

// RFC 3339 with the fraction only as far as it is not zero and "Z" for UTC or a
// time without zone. An offset with seconds, which RFC 3339 cannot write, is
// turned into UTC. None when the fields do not make a valid date and time.
std::optional<std::string> rfc3339(const CivilTime& t);

// PostgreSQL's ISO text of a date, timestamp or timestamptz in RFC 3339; none
// for anything else ("infinity", BC dates, years past 9999).
std::optional<std::string> postgresTimeText(std::string_view pgText);

// A time of day or an elapsed time, "[-]HH:MM:SS[.fraction]" with trailing
// fraction zeros dropped; hours may pass 24.
std::string clockText(bool negative, unsigned hours, unsigned minutes, unsigned seconds, std::uint32_t nanosecond);

}  // namespace bridge::database
