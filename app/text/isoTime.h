#pragma once

// Dates and times as the app reads and writes them: the ISO 8601 input grammar,
// the ISO text of posted and logged times, calendar fields in UTC or local time.
//
// A store::DateTime is an instant (microseconds since 1970-01-01T00:00:00Z)
// plus whether it is meant as UTC or as local time; "local" is the process's
// time zone (TZ), read through localtime_r/mktime. The calendar is the
// proleptic Gregorian one. All functions are safe to call from any thread.

#include "store/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tuvek {

using store::DateTime;

// Calendar fields of an instant in one zone.
struct CivilTime {
    int year = 1970;
    int month = 1;        // 1..12
    int day = 1;          // 1..days of the month
    int hour = 0;         // 0..23
    int minute = 0;       // 0..59
    int second = 0;       // 0..59
    int microsecond = 0;  // 0..999999
    friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// The fields of t in its own zone: UTC when t.isUtc, else local time.
CivilTime civilTime(const DateTime& t);

// The instant those fields name in UTC (utc true) or in local time. Fields out
// of range ("2024-02-30", hour 24, second 60) give nullopt instead of rolling
// over, as do instants the store cannot keep (beyond ±8.64e15 ms of 1970).
// A local time that a clock change skips or repeats takes mktime's choice.
std::optional<DateTime> fromCivil(const CivilTime& fields, bool utc);

// Parses the ISO 8601 input grammar used for every date the app receives:
//   date       [+-]YYYY[YY] ["-"] MM ["-"] DD
//   then, optionally, "T" or " " and a time: HH [[":"] MM [[":"] SS [("." | ",") fraction]]]
//   and after the time, optionally, a zone: [" "] ("Z" | "z" | ("+" | "-") HH [[":"] MM])
// A zone makes a UTC value ("2024-03-01T10:00+01:00" is 09:00Z); without one the
// value is local time, and a date alone is local midnight. Fraction digits past
// the sixth are cut off. Text outside the grammar, or fields out of range (see
// fromCivil, and zone offsets past 23:59), give nullopt.
std::optional<DateTime> parseIsoDateTime(std::string_view text);

// ISO text of t: "2024-05-01T10:07:42.123", three more digits only when the
// microseconds are not zero ("…42.123456"), and "Z" only for a UTC value.
// Years outside 0..9999 are written with a sign and six digits ("+012345").
std::string isoText(const DateTime& t);

// Plain text of t as logs and screens show it: "2024-05-01 10:07:42.123456",
// always six decimals, "Z" appended for a UTC value.
std::string dateTimeText(const DateTime& t);

// The current time, as local time or as UTC.
DateTime nowLocal();
DateTime nowUtc();

// The same instant meant as UTC or as local time.
inline DateTime toUtc(DateTime t) { return {t.micros, true}; }
inline DateTime toLocal(DateTime t) { return {t.micros, false}; }

}  // namespace tuvek
