/*
 * Turns the sales series of a chosen period into an XLSX file in the Downloads folder.
 * generateExcel drives the steps: make the folder, derive the file name from the clock, build the
 * rows as plain text, then write them. The workbook is built under a temporary name and renamed at
 * the end, so the final path does not show a half-written file. A failure in the folder or write
 * step is logged and returned as nullopt.
 */
#include "services/excelHandler.h"

#include "services/salesPoints.h"
#include "runtime/clock.h"
#include "text/isoTime.h"
#include "text/numberText.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cstdio>

namespace tuvek {

namespace {

// A member as a cell shows it: texts as they are, numbers in their text form,
// an absent member as "null".
std::string cellText(const Json& point, const char* key) {
    const auto it = point.find(key);
    if (it == point.end() || it->is_null()) return "null";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_float()) return doubleText(it->get<double>());
    return it->dump();
}

}  // namespace

std::vector<SheetRow> salesSheetRows(const SalesSeries& series, const QString& period) {
    const std::string sales = "Total Sales (\u20A6)";
    std::vector<SheetRow> rows;
    if (period == periods::today)
        rows.push_back({"Time", sales});
    else if (period == periods::currentYear)
        rows.push_back({"Month", sales});
    else
        rows.push_back({"Date (DD/MM)", sales});
    // The same choice as the chart's, so sheet and chart show one series; the pointer refers into
    // series and is not owned here.
    const Json* chosen = chosenSeries(series, period);
    if (!chosen) return rows;
    for (const Json& point : *chosen) {
        // A point that is not an object has no members to read and gets no row.
        if (!point.is_object()) continue;
        std::string a;
        if (period == periods::today)
            a = cellText(point, "time");
        else if (period == periods::currentYear)
            a = cellText(point, "month");
        else
            a = cellText(point, "day") + "/" + cellText(point, "month");
        rows.push_back({std::move(a), cellText(point, "totalsales")});
    }
    return rows;
}

QString salesReportPath(const QString& downloadsDir, const Clock& clock) {
    // The name carries the millisecond within the second: 123456 microseconds give 123.
    const int day = civilTime(clock.now()).day;
    const int millisecond = civilTime(clock.now()).microsecond / 1000;
    return QDir(downloadsDir).filePath(QStringLiteral("dailySales_%1_%2.xlsx").arg(day).arg(millisecond));
}

bool writeSalesWorkbook(const QString& path, const std::vector<SheetRow>& rows) {
    // A unique name in the same folder, so the rename replaces the old file whole.
    QTemporaryFile reserve(QFileInfo(path).absolutePath() + QStringLiteral("/.dailySales_XXXXXX.xlsx"));
    // The file must outlive this object, because the workbook is written over it by name; from
    // here on, removing it is up to this function.
    reserve.setAutoRemove(false);
    if (!reserve.open()) return false;
    const QString temp = reserve.fileName();
    reserve.close();
    const QByteArray tempName = QFile::encodeName(temp);

    bool ok = false;
    if (lxw_workbook* workbook = workbook_new(tempName.constData())) {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
        ok = sheet != nullptr;
        // Wide enough for the headers, so a spreadsheet shows them whole.
        if (ok) worksheet_set_column(sheet, 0, 1, 18, nullptr);
        // The loop stops at the first cell that fails, and ok then carries the failure past the
        // close.
        for (std::size_t i = 0; ok && i < rows.size(); ++i) {
            const auto row = static_cast<lxw_row_t>(i);
            ok = worksheet_write_string(sheet, row, 0, rows[i].a.c_str(), nullptr) == LXW_NO_ERROR &&
                 worksheet_write_string(sheet, row, 1, rows[i].b.c_str(), nullptr) == LXW_NO_ERROR;
        }
        // Closing writes the file; it also frees the workbook after a failed cell.
        ok = workbook_close(workbook) == LXW_NO_ERROR && ok;
    }
    if (ok) ok = std::rename(tempName.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) QFile::remove(temp);
    return ok;
}

std::optional<QString> generateExcel(const SalesSeries& series, const QString& period, const QString& downloadsDir,
                                     const Clock& clock) {
    if (downloadsDir.isEmpty() || !QDir().mkpath(downloadsDir)) {
        qDebug() << "generateExcel: no Downloads folder";
        return std::nullopt;
    }
    const QString path = salesReportPath(downloadsDir, clock);
    if (!writeSalesWorkbook(path, salesSheetRows(series, period))) {
        qDebug() << "generateExcel: could not write" << path;
        return std::nullopt;
    }
    return path;
}

}  // namespace tuvek
