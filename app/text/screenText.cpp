/*
 * Formats amounts, optional texts, dates and file names for screens and documents. Both date
 * functions take calendar fields from civilTime and print them through heldFields with the C
 * locale, so month names stay English whatever the system language is.
 */
#include "text/screenText.h"

#include "text/isoTime.h"
#include "text/numberText.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace tuvek {

QString fixed2(double v) { return QString::number(v, 'f', 2); }

QString shortest(double v) { return QString::fromStdString(doubleText(v)); }

QString orNull(const std::optional<std::string>& s) {
    return s ? QString::fromStdString(*s) : QStringLiteral("null");
}

QString orEmpty(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(); }

namespace {

// The fields are labelled UTC even when they are local, so that Qt prints them unchanged and
// applies no clock change of its own.
QDateTime heldFields(const CivilTime& c) {
    return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second), QTimeZone::utc());
}

}  // namespace

QString screenDateTime(const store::DateTime& t) {
    const CivilTime local = civilTime(toLocal(t));
    return QLocale::c().toString(heldFields(local), QStringLiteral("MMMM dd, yyyy hh:mm AP"));
}

QString documentDateTime(const store::DateTime& t) {
    return QLocale::c().toString(heldFields(civilTime(t)), QStringLiteral("dd/MM/yyyy HH:mm AP"));
}

QString safeFileNamePart(const QString& part) {
    QString out;
    out.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part.at(i);
        // Two dots are consumed together, while a single dot stays: "a/../b" becomes "a____b" and
        // "..." becomes "__.".
        if (c == u'.' && i + 1 < part.size() && part.at(i + 1) == u'.') {
            out += QStringLiteral("__");
            ++i;
        } else if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) {
            out += u'_';
        } else {
            out += c;
        }
    }
    return out;
}

QString savedFileName(const QString& prefix, const QString& number, const store::DateTime& now,
                      const QString& extension) {
    // The fields are read in the zone that now carries; nothing is converted here.
    const CivilTime c = civilTime(now);
    // Whole milliseconds, cut off rather than rounded: 123999 gives 123.
    const int ms = c.microsecond / 1000;
    return prefix + u'_' + safeFileNamePart(number) + u'_' + QString::number(c.day) + u'_' + QString::number(ms) + u'.' +
           extension;
}

}  // namespace tuvek
