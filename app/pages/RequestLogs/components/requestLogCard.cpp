/*
 * Builds the card for one logged exchange and fills its labels from a stored copy of the data. The
 * constructor makes the widgets and ends with setData, which can be called again later to show
 * another exchange in the same widgets. Whether the card is open is settled at construction: a
 * closed card has no detail rows and their label pointers stay null, which setData relies on.
 * Copying reads the stored data, not the label text.
 */
#include "pages/RequestLogs/components/requestLogCard.h"

#include "theme/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tuvek {

namespace {

// A long press (0.5 s) on the row copies too.
class LongPress : public QObject {
public:
    // The row is the parent, so the filter and its timer go when the row does.
    LongPress(QWidget* row, std::function<void()> action) : QObject(row), action_(std::move(action)) {
        timer_.setSingleShot(true);
        timer_.setInterval(500);
        connect(&timer_, &QTimer::timeout, this, [this] { action_(); });
    }

protected:
    // Starts the timer on a press and stops it on release or when the pointer leaves: 300 ms does
    // nothing, 500 ms runs the action while the button is still down. Returning false lets the
    // widget handle the event as well, so text can still be selected.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) timer_.start();
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave) timer_.stop();
        return false;
    }

private:
    std::function<void()> action_;
    QTimer timer_;
};

}  // namespace

// The value is asked for at each click, not when the row is built. Callers find the label by its
// object name, since only the row is returned.
QWidget* RequestLogCard::RowCard(std::function<QString()> value, std::function<void()> action, const QString& label,
                                 int width, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("detailRow"));
    auto* text = new QLabel(label, row);
    text->setObjectName(QStringLiteral("detailText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setFixedWidth(width);
    auto* copy = new QToolButton(row);
    copy->setObjectName(QStringLiteral("copyButton"));
    copy->setText(QStringLiteral("Copy"));
    copy->setAutoRaise(true);
    QObject::connect(copy, &QToolButton::clicked, row, [value, action] {
        QGuiApplication::clipboard()->setText(value());
        action();
    });
    auto* line = new QFrame(row);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("detailLine"));
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(text, 0, Qt::AlignTop);
    top->addStretch();
    top->addWidget(copy, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addLayout(top);
    layout->addWidget(line);
    return row;
}

RequestLogCard::RequestLogCard(const RequestLogCardData& d, bool open, std::function<void()> onShowDetail,
                               std::function<void(const QString&)> onCopied, int windowWidth, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("requestLogCard"));
    setProperty("open", open);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("cardTitle"));
    title_->setWordWrap(true);
    auto* first = new QHBoxLayout;
    first->addWidget(title_, 1);
    if (open) {
        auto* close = new QToolButton(this);
        close->setObjectName(QStringLiteral("closeCard"));
        close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
        close->setAutoRaise(true);
        // The close mark and the button at the foot run the same callback; the card doesn't close
        // itself but leaves that to its owner.
        connect(close, &QToolButton::clicked, this, [onShowDetail] { onShowDetail(); });
        first->addWidget(close, 0, Qt::AlignTop);
    }
    method_ = new QLabel(this);
    status_ = new QLabel(this);
    auto* second = new QHBoxLayout;
    second->addWidget(method_);
    second->addStretch();
    second->addWidget(status_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addLayout(first);
    layout->addLayout(second);
    if (open) {
        // A window 1000 wide gives 800 - 80 = 720. The labels get this as a fixed width, so a new
        // window width needs a new card.
        const int width = windowWidth * 8 / 10 - 80;  // inside the panel, beside the copy button
        // Only the pointer is kept, so the text must outlive the card, as string literals do.
        auto copied = [onCopied](const char* text) { return [onCopied, text] { onCopied(QString::fromUtf8(text)); }; };
        // The copy buttons read the card's data when pressed: it may have changed since.
        auto field = [this](QString RequestLogCardData::*member) { return [this, member] { return data_.*member; }; };
        QWidget* url = RowCard(field(&RequestLogCardData::url), copied("Url Copied..."), QString(), width, this);
        QWidget* body = RowCard(field(&RequestLogCardData::requestBody), copied("Body Copied..."), QString(), width, this);
        QWidget* headers = RowCard(field(&RequestLogCardData::headers), copied("Token Copied..."), QString(), width, this);
        QWidget* response =
            RowCard(field(&RequestLogCardData::responseBody), copied("Response Copied..."), QString(), width, this);
        // The names must match the one RowCard sets: findChild gives null otherwise, and setData
        // would then write through a null pointer.
        url_ = url->findChild<QLabel*>(QStringLiteral("detailText"));
        body_ = body->findChild<QLabel*>(QStringLiteral("detailText"));
        headers_ = headers->findChild<QLabel*>(QStringLiteral("detailText"));
        response_ = response->findChild<QLabel*>(QStringLiteral("detailText"));
        auto copyResponse = [this, done = copied("Response Copied...")] {
            QGuiApplication::clipboard()->setText(data_.responseBody);
            done();
        };
        // The label takes mouse presses itself because its text is selectable, so a filter on the
        // row alone would miss them. The row's own filter serves the space around the label.
        response->installEventFilter(new LongPress(response, copyResponse));
        response_->installEventFilter(new LongPress(response_, copyResponse));
        for (QWidget* row : {url, body, headers, response}) layout->addWidget(row);
    }
    auto* more = new QPushButton(open ? QStringLiteral("Show Less") : QStringLiteral("Show More"), this);
    more->setObjectName(QStringLiteral("showMore"));
    more->setFlat(true);
    more->setProperty("textButton", true);
    connect(more, &QPushButton::clicked, this, [onShowDetail] { onShowDetail(); });
    layout->addWidget(more, 0, Qt::AlignRight);
    // Comes last because it writes to the labels made above.
    setData(d);
}

void RequestLogCard::setData(const RequestLogCardData& d) {
    data_ = d;
    // A non-null url_ marks an open card and asks for the long form.
    const QStringList lines = requestCardLines(d, url_ != nullptr);
    // The order must match that of requestCardLines. A closed card may get three lines at most, as
    // the labels after status_ are null, and an open one seven.
    QLabel* const labels[] = {title_, method_, status_, url_, body_, headers_, response_};
    for (qsizetype i = 0; i < lines.size(); ++i) labels[i]->setText(lines[i]);
}

}  // namespace tuvek
