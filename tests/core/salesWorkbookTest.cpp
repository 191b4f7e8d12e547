/*
 * Writes sales workbooks with generateExcel and reads them back independently, opening the XLSX
 * file as a zip archive and parsing its XML. zipMember extracts one part and readFirstSheet joins
 * the parts into rows of text, which the tests compare with the expected table. The fixture's
 * clock is set by hand because the file name is derived from it. The last test makes the write
 * fail and checks that nothing is left in the folder.
 */
#include "services/excelHandler.h"
#include "support/qt/appFixture.h"
#include "text/isoTime.h"

#include <QDir>
#include <QFile>

#include <pugixml.hpp>
#include <zip.h>

#include <map>

namespace tuvek::testing {
namespace {

using namespace Qt::StringLiterals;

// One member of a zip archive as text; empty when it is missing.
std::string zipMember(const QString& archive, const char* name) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!zip) return {};
    std::string out;
    zip_stat_t st;
    // The stat comes first because it gives the uncompressed size, which sizes the buffer for the
    // read.
    if (zip_stat(zip, name, 0, &st) == 0) {
        if (zip_file_t* f = zip_fopen(zip, name, 0)) {
            out.resize(st.size);
            // A short read clears the text, so a damaged member looks like a missing one instead
            // of passing as partial XML.
            if (zip_fread(f, out.data(), st.size) != static_cast<zip_int64_t>(st.size)) out.clear();
            zip_fclose(f);
        }
    }
    zip_close(zip);
    return out;
}

struct Sheet {
    std::string name;
    std::vector<std::vector<std::string>> rows;  // cell texts by row, as written
    bool allShared = true;                      // every cell a shared-string cell
};

// The first worksheet of an XLSX file, its cells resolved through the shared strings.
Sheet readFirstSheet(const QString& path) {
    Sheet sheet;
    pugi::xml_document workbook, strings, cells;
    const std::string wb = zipMember(path, "xl/workbook.xml");
    const std::string ss = zipMember(path, "xl/sharedStrings.xml");
    const std::string ws = zipMember(path, "xl/worksheets/sheet1.xml");
    // Without a workbook or worksheet part the sheet comes back with no name and no rows, which
    // the comparisons in the tests then report. Missing shared strings do not stop the read.
    if (!workbook.load_string(wb.c_str()) || !cells.load_string(ws.c_str())) return sheet;
    sheet.name = workbook.child("workbook").child("sheets").child("sheet").attribute("name").value();
    std::vector<std::string> shared;
    if (strings.load_string(ss.c_str()))
        for (pugi::xml_node si : strings.child("sst").children("si")) shared.push_back(si.child("t").text().get());
    for (pugi::xml_node row : cells.child("worksheet").child("sheetData").children("row")) {
        std::vector<std::string> texts;
        for (pugi::xml_node c : row.children("c")) {
            // In the XLSX format t="s" marks a cell whose value is an index into the shared
            // strings. Other cells keep their raw value and clear allShared.
            if (std::string(c.attribute("t").value()) != "s") {
                sheet.allShared = false;
                texts.push_back(c.child("v").text().get());
                continue;
            }
            // The index counts from zero, so a value of 2 means the third shared string. One
            // outside the table becomes "?", which matches no expected cell.
            const std::size_t index = c.child("v").text().as_uint();
            texts.push_back(index < shared.size() ? shared[index] : "?");
        }
        sheet.rows.push_back(texts);
    }
    return sheet;
}

using SalesWorkbookTest = AppFixture;

// The series are by day, by time of day and by month, in that order. The time is once a text and
// once a number, to check that 14 is written as "14".
const SalesSeries kSeries{
    Json::parse(R"([{"month":6,"day":5,"totalsales":"1500"},{"month":6,"day":12,"totalsales":"20.5"}])"),
    Json::parse(R"([{"month":6,"day":14,"time":"09:00","totalsales":"3"},{"month":6,"day":15,"time":14,"totalsales":"4"}])"),
    Json::parse(R"([{"month":5,"totalsales":"100"},{"month":6,"totalsales":"0"}])"),
};

TEST_F(SalesWorkbookTest, SheetForEachPeriod) {
    const QString downloads = home.path() + u"/Downloads"_s;
    // The file name takes the day and the last field divided by 1000: day 5 and 42'000 give
    // dailySales_5_42.xlsx.
    clock->t = *fromCivil({2025, 6, 5, 12, 0, 0, 42'000}, false);
    const std::string sales = "Total Sales (\u20A6)";
    struct Case {
        const char* period;
        std::vector<std::vector<std::string>> rows;
    };
    // Today reads the second series, Current Year the third, and both day ranges the first. The
    // rows are not filtered against the clock: 12/6 appears although the clock stands at 5 June.
    const Case cases[] = {
        {"Today", {{"Time", sales}, {"09:00", "3"}, {"14", "4"}}},
        {"Last 7 Days", {{"Date (DD/MM)", sales}, {"5/6", "1500"}, {"12/6", "20.5"}}},
        {"Last 30 Days", {{"Date (DD/MM)", sales}, {"5/6", "1500"}, {"12/6", "20.5"}}},
        {"Current Year", {{"Month", sales}, {"5", "100"}, {"6", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        const std::optional<QString> path = generateExcel(kSeries, QString::fromLatin1(c.period), downloads, *clock);
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, downloads + u"/dailySales_5_42.xlsx"_s);
        const Sheet sheet = readFirstSheet(*path);
        EXPECT_EQ(sheet.name, "Sheet1");
        // Amounts are stored as text as well, so no cell is a number.
        EXPECT_TRUE(sheet.allShared);
        EXPECT_EQ(sheet.rows, c.rows);
    }
    // Each save replaced the last; no temporary file stays behind.
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files | QDir::Hidden), QStringList{u"dailySales_5_42.xlsx"_s});
}

TEST_F(SalesWorkbookTest, WithoutSeriesOnlyTheHeader) {
    const QString downloads = home.path() + u"/Downloads"_s;
    // An empty set of series is not a failure: a file is still written, with the header row alone.
    const std::optional<QString> path = generateExcel({}, u"Last 7 Days"_s, downloads, *clock);
    ASSERT_TRUE(path);
    EXPECT_EQ(readFirstSheet(*path).rows, (std::vector<std::vector<std::string>>{{"Date (DD/MM)", "Total Sales (\u20A6)"}}));
    // A missing day or month is written as null.
    const SalesSeries partial{Json::parse(R"([{"month":6,"totalsales":"1"}])"), nullptr, nullptr};
    // Asks for the rows directly, without a file. The cell is day/month, so the missing day gives
    // "null/6".
    EXPECT_EQ(salesSheetRows(partial, u"Last 7 Days"_s).back(), (SheetRow{"null/6", "1"}));
}

TEST_F(SalesWorkbookTest, FailedWriteLeavesNothing) {
    const QString downloads = home.path() + u"/Downloads"_s;
    QDir().mkpath(downloads);
    // A folder where the file should go: the rename fails.
    clock->t = *fromCivil({2025, 6, 5, 12, 0, 0, 7'000}, false);
    // Creating "inside" makes the target name a folder that is not empty, which a rename cannot
    // replace with a file.
    QDir().mkpath(downloads + u"/dailySales_5_7.xlsx/inside"_s);
    EXPECT_FALSE(generateExcel(kSeries, u"Today"_s, downloads, *clock));
    // Lists files only, so the blocking folder does not appear. Hidden ones are included to catch
    // a temporary file whose name starts with a dot.
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files | QDir::Hidden), QStringList{});
    // An empty folder path is also answered with no result.
    EXPECT_FALSE(generateExcel(kSeries, u"Today"_s, QString(), *clock));
}

}  // namespace
}  // namespace tuvek::testing
