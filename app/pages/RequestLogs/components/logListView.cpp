/*
 * Shows a log in a table view that fits row heights only around the viewport, with two delegates
 * that measure and draw the rows. Model changes and resizes queue a fit for a later turn of the
 * event loop, while a scroll fits at once; the fit takes each height from the delegate's sizeHint.
 * The card delegate gets its height, its drawing and its click area from one layout function, so
 * the three agree. An open row is left unpainted, and rowsMoved tells the owner when to move what
 * it lays over it.
 */
#include "pages/RequestLogs/components/logListView.h"

#include "page_states/logListModel.h"
#include "theme/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace tuvek {

namespace {

constexpr int kPadH = 14;
constexpr int kPadV = 10;
constexpr int kLineGap = 6;

QFont boldOf(QFont font) {
    font.setBold(true);
    return font;
}

}  // namespace

LogListView::LogListView(QWidget* parent) : QTableView(parent) {
    setShowGrid(false);
    setWordWrap(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // Heights are set row by row as rows come into view; the view never asks
    // the whole log for them.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
}

// A null model is passed to the base class and nothing is connected or queued.
void LogListView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    if (!model) return;
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &LogListView::scheduleFit);
    connect(model, &QAbstractItemModel::modelReset, this, &LogListView::scheduleFit);
    connect(model, &QAbstractItemModel::dataChanged, this, &LogListView::scheduleFit);
    // Rows already in the model send no signal, so their first fit is queued here.
    scheduleFit();
}

void LogListView::setUsualRowHeight(int height) {
    verticalHeader()->setDefaultSectionSize(std::max(1, height));
}

void LogListView::scheduleFit() {
    // Many changes in one turn share a single fit: ten inserted rows queue one timer.
    if (fitQueued_) return;
    fitQueued_ = true;
    // After the view has taken in the change itself.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the fit, so that a change made during it can queue another.
        fitQueued_ = false;
        fitVisibleRows();
    });
}

// Walks down from the row at the top edge, giving each the height its delegate asks for. In a 300
// pixel viewport with the top row at 0, a first row of 250 ends at 250 and the walk goes on; a
// second of 100 ends at 350 and it stops. At most 200 rows are done in one pass.
void LogListView::fitVisibleRows() {
    if (fitting_ || !model()) return;
    const int rows = model()->rowCount();
    if (rows == 0) return;
    // Setting a height can scroll the view, and scrollContentsBy calls this method again; the flag
    // ends that inner call at once.
    fitting_ = true;
    const int bottom = viewport()->height();
    // rowAt gives -1 when no row lies at the top edge; the walk then begins at row 0.
    int row = std::max(0, rowAt(0));
    // A row grown or shrunk moves those under it: go on until the view is full.
    for (int done = 0; row < rows && done < 200; ++row, ++done) {
        const int want = std::max(1, sizeHintForRow(row));
        if (rowHeight(row) != want) setRowHeight(row, want);
        if (rowViewportPosition(row) + want >= bottom) break;
    }
    fitting_ = false;
}

void LogListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // These keys are used up here and don't reach the base class. Selection is off, so Copy takes
    // the display text of the current row instead of a selection.
    if (current.isValid()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: Q_EMIT rowActivated(current.row()); return;
        default: break;
        }
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(current.data().toString());
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void LogListView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    scheduleFit();
}

void LogListView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // Rows just scrolled in get their real heights before the signal goes out, so a listener reads
    // settled positions.
    fitVisibleRows();
    Q_EMIT rowsMoved();
}

void LogListView::updateGeometries() {
    QTableView::updateGeometries();
    // Geometry can change without a scroll, as when a row grows, so the signal is sent from here
    // too.
    Q_EMIT rowsMoved();
}

RequestLogCardDelegate::RequestLogCardDelegate(std::function<void(int)> onShowMore, std::function<bool(int)> isOpen,
                                               std::function<int()> openHeight, QObject* parent)
    : QStyledItemDelegate(parent), onShowMore_(std::move(onShowMore)), isOpen_(std::move(isOpen)),
      openHeight_(std::move(openHeight)) {}

// Stacks the card from the top down; only the width, the fonts and the title decide its height,
// not the height of the given rectangle. With a row at 0, a title 32 high and plain text 16 high,
// the title starts at 15, the method at 53 and "Show More" at 75, 24 high. The card runs from 5 to
// 109, so it is 104 high and heightFor gives 114, which leaves half of kGap on either side.
RequestLogCardDelegate::Layout RequestLogCardDelegate::layout(const QStyleOptionViewItem& option,
                                                              const QString& title) const {
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    const QRect row(option.rect.left(), option.rect.top(), width, std::max(option.rect.height(), 1));
    const QFontMetrics plain(option.font);
    const QFontMetrics bold(boldOf(option.font));
    Layout l;
    const int inner = std::max(40, width - 1 - 2 * kPadH);
    const int left = row.left() + kPadH;
    int y = row.top() + kGap / 2 + kPadV;
    // The tall rectangle lets the title wrap freely; an empty title still takes one line.
    const int titleHeight =
        std::max(bold.height(), bold.boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap, title).height());
    l.title = QRect(left, y, inner, titleHeight);
    y += titleHeight + kLineGap;
    l.method = QRect(left, y, inner, plain.height());
    // Both share one rectangle: paint draws the method at its left and the status at its right.
    l.status = l.method;
    y += plain.height() + kLineGap;
    const QString more = QStringLiteral("Show More");
    const int moreWidth = plain.horizontalAdvance(more) + 16;
    l.showMore = QRect(left + inner - moreWidth, y, moreWidth, plain.height() + 8);
    y += l.showMore.height() + kPadV;
    l.card = QRect(row.left(), row.top() + kGap / 2, width - 1, y - row.top() - kGap / 2);
    return l;
}

QSize RequestLogCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The open row takes the height of the widget over it, so that the rows below start under that
    // widget.
    if (isOpen_ && isOpen_(index.row()) && openHeight_) return {option.rect.width(), openHeight_()};
    const auto* model = qobject_cast<const LogListModel*>(index.model());
    return {option.rect.width(), heightFor(option, model ? model->card(index.row()).title : QString())};
}

int RequestLogCardDelegate::heightFor(const QStyleOptionViewItem& option, const QString& title) const {
    return layout(option, title).card.height() + kGap;
}

QRect RequestLogCardDelegate::showMoreRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const LogListModel*>(index.model());
    return layout(option, model ? model->card(index.row()).title : QString()).showMore;
}

void RequestLogCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    // The open card is a widget of its own over this row.
    if (isOpen_ && isOpen_(index.row())) return;
    const auto* model = qobject_cast<const LogListModel*>(index.model());
    if (!model) return;
    const RequestLogCardData d = model->card(index.row());
    const Layout l = layout(option, d.title);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool focused = option.state & QStyle::State_HasFocus;
    painter->setPen(QPen(focused ? theme::accent() : QColor(0xE0, 0xE0, 0xE0), focused ? 2 : 1));
    painter->setBrush(QColor(0xFA, 0xFA, 0xFA));
    // The half pixel inset puts a one pixel outline on whole pixels; without it, antialiasing
    // would spread the line over two.
    painter->drawRoundedRect(QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->setPen(Qt::black);
    painter->setFont(boldOf(option.font));
    // The first three entries are used by position, so the closed form must give title, method and
    // status in that order.
    const QStringList lines = requestCardLines(d, false);
    painter->drawText(l.title, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, lines[0]);
    painter->setFont(option.font);
    painter->drawText(l.method, Qt::AlignLeft | Qt::AlignVCenter, lines[1]);
    painter->drawText(l.status, Qt::AlignRight | Qt::AlignVCenter, lines[2]);
    painter->setPen(theme::accent());
    painter->drawText(l.showMore, Qt::AlignCenter, QStringLiteral("Show More"));
    painter->restore();
}

bool RequestLogCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress) return false;
    if (isOpen_ && isOpen_(index.row())) return false;  // the open card takes its own clicks
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !showMoreRect(option, index).contains(mouse->position().toPoint()))
        return false;
    // The press is only claimed; the callback waits for the release, so one click runs it once.
    if (event->type() == QEvent::MouseButtonRelease && onShowMore_) onShowMore_(index.row());
    return true;
}

void ErrorEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem inner = option;
    inner.rect.adjust(0, kPad, 0, -kPad);
    // Keeps the base class from drawing its own focus mark in the shrunken rectangle; the frame
    // below goes round the whole row instead.
    inner.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, inner, index);
    painter->save();
    painter->setPen(QColor(0xE0, 0xE0, 0xE0));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(theme::accent());
        // drawRect reaches one pixel past the width and height it is given, so both are cut by one
        // to stay inside the row.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

QSize ErrorEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Adds the padding paint takes away and one pixel for the line: text 80 high gives a row of
    // 93.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 2 * kPad + 1);
}

}  // namespace tuvek
