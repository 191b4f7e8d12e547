/*
 * Lays out the bulk upload page: a row to fetch the template, pick a workbook and upload it, and
 * below it the history of earlier uploads. The widgets hold no logic of their own; clicks go to
 * InvoiceBulkUploadState, and its signals come back as a view change, a snack bar or a cleared
 * path. The history is a stack of three views chosen by rebuild(), and its table reads the state's
 * model directly. The download buttons lie on top of the table cells and are not part of the
 * model, so placeSheetButtons() sets them again after every model reset.
 */
#include "pages/invoice/bulkUploadPage.h"

#include "models/BulkUploadInvoice/bulkUploadHistory.h"
#include "pages/components/button.h"
#include "pages/components/dropDown.h"
#include "pages/components/snackBar.h"
#include "pages/dialogs.h"
#include "theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

namespace tuvek {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("bulkDivider"));
    return line;
}

QLabel* title(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("bulkTitle"));
    return l;
}

// A labelled drop-down whose one choice is already made; choosing changes nothing.
QWidget* fixedChoice(const QString& caption, const QString& choice, const char* name, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* label = new QLabel(caption, box);
    label->setObjectName(QStringLiteral("bulkCaption"));
    v->addWidget(label);
    // The list holds one entry, which is also the selected one, so the handler has nothing to do.
    auto* drop = new DropDown({choice}, [](const QString&) {}, choice, 30, box);
    drop->setObjectName(QString::fromLatin1(name));
    drop->setMinimumWidth(150);
    v->addWidget(drop);
    return box;
}

}  // namespace

InvoiceBulkUpload::InvoiceBulkUpload(BulkUploadServices services, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), state_(new InvoiceBulkUploadState(std::move(services), this)), dialogs_(dialogs) {
    setObjectName(QStringLiteral("bulkUpload"));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("bulkContent"));
    // Wide enough for the upload row and the table's six columns; the area scrolls sideways below it.
    content->setMinimumWidth(600);
    // The content widget was created without a parent; setWidget() makes the scroll area its
    // owner.
    scroll->setWidget(content);

    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(10);
    v->addWidget(divider(content));
    v->addWidget(buildUploadSection(content));
    v->addWidget(divider(content));
    v->addWidget(buildHistoryHeader(content));

    // The order of the three additions below fixes the indexes rebuild() uses: 0 no history, 1
    // progress, 2 table.
    history_ = new QStackedWidget(content);
    auto* none = new QLabel(QStringLiteral("History Not Available"), history_);
    none->setObjectName(QStringLiteral("historyNotAvailable"));
    none->setAlignment(Qt::AlignCenter);
    history_->addWidget(none);
    auto* progress = new QProgressBar(history_);
    progress->setObjectName(QStringLiteral("historyProgress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    auto* progressHost = new QWidget(history_);
    auto* ph = new QVBoxLayout(progressHost);
    // The layout keeps the thin bar at the top; added to the stack directly, it would be given the
    // whole area.
    ph->addWidget(progress, 0, Qt::AlignTop);
    history_->addWidget(progressHost);
    table_ = new QTableView(history_);
    table_->setObjectName(QStringLiteral("bulkHistoryTable"));
    // The model belongs to the state. This call also connects the table to the model's reset, and
    // it has to come before the page's own connection to modelReset further down.
    table_->setModel(&state_->history());
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Keeps a few rows in sight in a low window, where the scroll area then scrolls vertically.
    table_->setMinimumHeight(200);
    history_->addWidget(table_);
    v->addWidget(history_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(state_, &PageState::changed, this, &InvoiceBulkUpload::rebuild);
    connect(state_, &InvoiceBulkUploadState::message, this, [this](const QString& text) { showSnackBar(this, text); });
    // path_ is set by buildUploadSection(), which has already run by now.
    connect(state_, &InvoiceBulkUploadState::fileCleared, this, [this] { path_->clear(); });
    // Slots run in the order they were connected, so the table handles the reset first and
    // discards its old cell widgets, and only then are new buttons placed. The other way round,
    // the table would throw away the new ones.
    connect(&state_->history(), &QAbstractItemModel::modelReset, this, &InvoiceBulkUpload::placeSheetButtons);
    // No signal has come yet, so the first view is chosen by hand.
    rebuild();
}

QWidget* InvoiceBulkUpload::buildUploadSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(title(QStringLiteral("Bulk Invoice Upload"), section));
    auto* row = new QHBoxLayout;
    auto* download = new Button(
        QStringLiteral("Download Template"), [this] { state_->downloadTemplate(); }, false, theme::white(), 8, section);
    download->setObjectName(QStringLiteral("downloadTemplateButton"));
    row->addWidget(download);

    auto* selector = new QFrame(section);
    selector->setObjectName(QStringLiteral("fileSelector"));
    auto* s = new QHBoxLayout(selector);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(0);
    path_ = new QLineEdit(selector);
    path_->setObjectName(QStringLiteral("excelPath"));
    path_->setPlaceholderText(QStringLiteral("Select Excel File"));
    s->addWidget(path_, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse"), selector);
    browse->setObjectName(QStringLiteral("browseButton"));
    browse->setCursor(Qt::PointingHandCursor);
    connect(browse, &QPushButton::clicked, this, &InvoiceBulkUpload::chooseExcelFile);
    s->addWidget(browse);
    row->addWidget(selector, 1);

    auto* upload =
        new Button(QStringLiteral("Upload"), [this] { state_->uploadFile(); }, false, theme::white(), 8, section);
    upload->setObjectName(QStringLiteral("uploadButton"));
    row->addWidget(upload);
    v->addLayout(row);
    return section;
}

QWidget* InvoiceBulkUpload::buildHistoryHeader(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* v = new QVBoxLayout(header);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(title(QStringLiteral("Bulk Invoice Upload History"), header));
    auto* row = new QHBoxLayout;
    row->addWidget(fixedChoice(QStringLiteral("Time Period"), QStringLiteral("Last Seven Days"), "timePeriodDropDown", header));
    row->addWidget(fixedChoice(QStringLiteral("Status"), QStringLiteral("Processed"), "statusDropDown", header));
    row->addStretch();
    // The history has no text filter: the field is for the look alone.
    auto* search = new QLineEdit(header);
    search->setObjectName(QStringLiteral("historySearch"));
    search->setPlaceholderText(QStringLiteral("Search"));
    search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    search->setMinimumWidth(160);
    // The drop-downs carry a caption above them and the field has none, so it is aligned to the
    // bottom to stand level with them.
    row->addWidget(search, 0, Qt::AlignBottom);
    v->addLayout(row);
    return header;
}

// A show event comes whenever the page returns to view, not just the first time. This class keeps
// no flag for it, so telling the first from the rest is left to firstShown().
void InvoiceBulkUpload::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_->firstShown();
}

void InvoiceBulkUpload::chooseExcelFile() {
    // The dialog answers later, when the page may already have been replaced, so the callback
    // checks a QPointer before it touches anything.
    QPointer<InvoiceBulkUpload> self(this);
    dialogs_.openFile(this, {QStringLiteral("Select Excel File"), QStringLiteral("Excel (*.xlsx *.xls)"), {}},
                      [self](std::optional<QString> path) {
                          // A cancelled dialog changes nothing: an earlier choice stays both in
                          // the state and in the field.
                          if (!self || !path) return;
                          self->state_->chooseExcelFile(*path);
                          // The field is written last, so a fileCleared() sent during the call
                          // above cannot leave it empty.
                          self->path_->setText(*path);
                      });
}

void InvoiceBulkUpload::rebuild() {
    // The empty list first: until rows have come, a load shows no progress.
    if (state_->history().rowCount() == 0) history_->setCurrentIndex(0);
    else history_->setCurrentIndex(state_->loading() ? 1 : 2);
}

// Goes through every row and its two sheet columns, and puts a button only where the job offers
// that sheet; the other cells keep what the model shows.
void InvoiceBulkUpload::placeSheetButtons() {
    const auto& model = state_->history();
    for (int row = 0; row < model.rowCount(); ++row) {
        const BulkUploadHistory& job = model.row(row);
        for (int column : {int(InvoiceBulkUploadState::inputSheetColumn), int(InvoiceBulkUploadState::outputSheetColumn)}) {
            const bool offered =
                column == InvoiceBulkUploadState::inputSheetColumn ? job.offersInputSheet() : job.offersOutputSheet();
            if (!offered) continue;
            auto* button = new QToolButton(table_);
            button->setObjectName(column == InvoiceBulkUploadState::inputSheetColumn ? QStringLiteral("inputSheetButton")
                                                                                     : QStringLiteral("outputSheetButton"));
            button->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
            button->setAutoRaise(true);
            button->setToolTip(column == InvoiceBulkUploadState::inputSheetColumn ? QStringLiteral("InputSheet")
                                                                                  : QStringLiteral("OutputSheet"));
            // Row and column are captured as plain numbers. They stay right because a reset
            // replaces all the buttons; a model that inserted or moved single rows would need
            // another way to find the job.
            connect(button, &QToolButton::clicked, this, [this, row, column] { state_->downloadAt(row, column); });
            // The table takes ownership of the button and removes it at the next reset, so no list
            // of buttons is kept.
            table_->setIndexWidget(model.index(row, column), button);
        }
    }
    // A reset can take the row count from zero to some or back, so the view is chosen again here
    // without waiting for the state's changed().
    rebuild();
}

}  // namespace tuvek
