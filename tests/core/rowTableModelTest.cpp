// The table pages' model: what views read from it, checked cell by cell and
// by Qt's own model tester across row replacements.

#include "page_states/rowTableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tuvek {
namespace {

// The model reaches the fields only through the column functions, so the test can use a row type
// of its own.
struct Sale {
    QString number;
    double amount = 0;
};

// Gives no alignment, which leaves the column with the default that the first test expects to be
// left and vertically centred.
RowTableModel<Sale>::Column numberColumn() {
    return {QStringLiteral("Invoice No"), [](const Sale& s) { return QVariant(s.number); }};
}
RowTableModel<Sale>::Column amountColumn() {
    return {QStringLiteral("Amount"), [](const Sale& s) { return QVariant(s.amount); }, Qt::AlignRight | Qt::AlignVCenter};
}

class RowTableModelTest : public ::testing::Test {
protected:
    // Declared before the tester, which takes its address: members are built in this order and
    // destroyed in reverse, so the model outlives its tester.
    RowTableModel<Sale> model{{numberColumn(), amountColumn()}};
    // Fatal: a broken model contract aborts the test run instead of passing quietly.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(RowTableModelTest, CellsHeadersAndAlignmentFollowTheColumns) {
    // Three rows against two columns, so swapped row and column counts would show.
    model.setRows({{QStringLiteral("INV-1"), 12.5}, {QStringLiteral("INV-2"), 0}, {QStringLiteral("INV-3"), 7}});
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("INV-2"));
    EXPECT_DOUBLE_EQ(model.data(model.index(0, 1)).toDouble(), 12.5);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Invoice No"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Amount"));
    // Column 2 is one past the last, and rows have no headers; both answer with an invalid
    // QVariant rather than an empty text.
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_EQ(model.data(model.index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignLeft | Qt::AlignVCenter);
    // With three rows, row 3 is one past the end.
    EXPECT_FALSE(model.data(model.index(3, 0)).isValid());
    EXPECT_EQ(model.row(2).number, QStringLiteral("INV-3"));
}

TEST_F(RowTableModelTest, ReplacingTheRowsResetsTheViews) {
    // Attached before the first fill, so that fill's reset is counted too.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Goes from two rows to none and back to one, so the tester sees the model both emptied and
    // refilled.
    const std::vector<std::vector<Sale>> fills = {
        {{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}},
        {},
        {{QStringLiteral("C"), 3}},
    };
    for (const auto& rows : fills) {
        model.setRows(rows);
        EXPECT_EQ(model.rowCount(), static_cast<int>(rows.size()));
    }
    // One reset for each of the three fills, the empty one included.
    EXPECT_EQ(resets.count(), 3);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("C"));
    // A table has no children below its cells.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    // The base model's contract asks for both counts to be zero below a cell; otherwise a view
    // could take the table for a tree.
    EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
}

}  // namespace
}  // namespace tuvek
