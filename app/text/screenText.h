#pragma once

// Text forms the screens and documents share: two-decimal amounts, the date
// patterns of the invoice screens and the tax invoice, and file names built
// from numbers that come from outside.

#include "store/value.h"

#include <QString>

#include <optional>
#include <string>

namespace tuvek {

// The currency sign before every amount shown or printed.
inline const QString kNaira = QStringLiteral("₦");

// Two decimals, halves away from zero on the exact binary value (0.125 -> "0.13").
QString fixed2(double v);
// The shortest round-trip form with ".0" on whole values (1500 -> "1500.0").
QString shortest(double v);
// An optional text as the screens join it: absent -> "null".
QString orNull(const std::optional<std::string>& s);
QString orEmpty(const std::optional<std::string>& s);

// "March 05, 2024 03:07 PM": the time converted to local time first.
QString screenDateTime(const store::DateTime& t);
// "05/03/2024 15:07 PM": the time as held (UTC stays UTC), for the tax invoice.
QString documentDateTime(const store::DateTime& t);

// A part of a file name from outside (an invoice or bill number): "/", "\",
// ".." and control characters become "_", so it cannot leave its folder.
QString safeFileNamePart(const QString& part);
// prefix + "_" + number + "_" + day of month + "_" + milliseconds + "." + extension,
// with the number made safe; no leading zeros. Day and milliseconds of `now`
// (local).
QString savedFileName(const QString& prefix, const QString& number, const store::DateTime& now,
                      const QString& extension);

}  // namespace tuvek
