#pragma once

// The daily sales workbook: the rows behind the dashboard's chart written as
// an XLSX file into the Downloads folder.

#include "services/dashboardAnalysis.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tuvek {

class Clock;

struct SheetRow {
    std::string a;
    std::string b;
    friend bool operator==(const SheetRow&, const SheetRow&) = default;
};

// The header of `period` and one row per point of the series the chart shows
// for it, in order. Without that series (no fetch succeeded yet) only the header.
std::vector<SheetRow> salesSheetRows(const SalesSeries& series, const QString& period);

// <downloadsDir>/dailySales_<day of month>_<millisecond>.xlsx, from two
// readings of the clock.
QString salesReportPath(const QString& downloadsDir, const Clock& clock);

// Writes `rows` as text cells of the first sheet, into a temporary file beside
// `path` that then replaces `path`; false (and nothing left behind) on failure.
bool writeSalesWorkbook(const QString& path, const std::vector<SheetRow>& rows);

// The whole save: rows, path, folder and file. The full path, or nullopt when
// anything failed (no folder, the write).
std::optional<QString> generateExcel(const SalesSeries& series, const QString& period, const QString& downloadsDir,
                                     const Clock& clock);

}  // namespace tuvek
