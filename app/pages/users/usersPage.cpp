/*
 * Shows the API client users as a searchable list and opens the dialogs to add one, delete one or
 * show its connection data. Typing in the search box and confirmed actions go to state_, whose
 * changed signal makes UsersPage::rebuild() build all rows again. The row buttons and the dialogs
 * they open hold the user by shared pointer, so the user outlives the row it was clicked in.
 * UserConfigQr is a separate dialog that flips between a QR code and a table.
 */
#include "pages/users/usersPage.h"

#include "documents/qrCode.h"
#include "pages/components/popup.h"
#include "pages/dialogs.h"
#include "models/user.h"
#include "states/userStateProvider.h"
#include "theme/theme.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

namespace tuvek {

namespace {

QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

}  // namespace

UsersPage::UsersPage(UserStateProvider& users, Dialogs& dialogs, std::function<QList<NetInterface>()> interfaces,
                     QWidget* parent)
    : QWidget(parent), state_(new UsersPageState(users, this)), dialogs_(dialogs), interfaces_(std::move(interfaces)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 16, 16, 16);
    auto* bar = new QHBoxLayout;
    auto* title = boldLabel(QStringLiteral("API Client Users"), this);
    title->setObjectName(QStringLiteral("usersTitle"));
    bar->addWidget(title);
    bar->addStretch();
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("userSearch"));
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->addAction(theme::peopleIcon(theme::accent()), QLineEdit::LeadingPosition);
    // The search box does not touch the rows itself: the state takes the text, and the rows follow
    // through its changed signal.
    connect(search_, &QLineEdit::textChanged, state_, &UsersPageState::searchUser);
    bar->addWidget(search_);
    auto* add = new QPushButton(QStringLiteral("+"), this);
    add->setObjectName(QStringLiteral("addUserButton"));
    add->setToolTip(QStringLiteral("Add a user"));
    connect(add, &QPushButton::clicked, this, [this] { openCreateUser(); });
    bar->addWidget(add);
    v->addLayout(bar);
    // Users whose box could not be opened are not shown as none.
    if (!users.unreadable().isEmpty()) {
        auto* unreadable = new QLabel(users.unreadable(), this);
        unreadable->setObjectName(QStringLiteral("usersUnreadable"));
        unreadable->setWordWrap(true);
        // With the stored users unreadable, adding is switched off for the life of this page, as
        // nothing here enables the button again.
        add->setEnabled(false);
        v->addWidget(unreadable);
    }

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows live in this inner widget, so that rebuild() can empty list_ without touching the
    // search bar or the notice above it.
    listHost_ = new QWidget(scroll);
    listHost_->setObjectName(QStringLiteral("userList"));
    list_ = new QVBoxLayout(listHost_);
    list_->setAlignment(Qt::AlignTop);
    scroll->setWidget(listHost_);
    v->addWidget(scroll, 1);

    connect(state_, &UsersPageState::changed, this, &UsersPage::rebuild);
    rebuild();
}

// Throws away all rows and makes new ones from what the state shows now. It runs once from the
// constructor and then on each change.
void UsersPage::rebuild() {
    // Two fifths of the window, but at least 160 pixels: a window 1000 wide gives 400, one 300
    // wide would give 120 and so gets 160.
    search_->setFixedWidth(std::max(160, window()->width() * 2 / 5));
    // takeAt() hands over the layout item but not its widget, so both have to be disposed of. The
    // widget goes by deleteLater(), because a rebuild may be running inside a signal of that very
    // row.
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const auto users = state_->shown();
    // The message needs both an empty list and a text from the state; an empty list without a text
    // simply stays blank.
    if (users.empty() && !state_->notFound().isEmpty()) {
        auto* message = new QLabel(state_->notFound(), listHost_);
        message->setObjectName(QStringLiteral("userNotFound"));
        message->setAlignment(Qt::AlignCenter);
        list_->addWidget(message);
        return;
    }
    for (const auto& user : users) {
        auto* row = new QFrame(listHost_);
        row->setObjectName(QStringLiteral("userRow"));
        row->setProperty("clientName", QString::fromStdString(user->name));
        auto* h = new QHBoxLayout(row);
        auto* texts = new QVBoxLayout;
        auto* name = boldLabel(QString::fromStdString(user->name), row);
        name->setObjectName(QStringLiteral("userName"));
        auto* key = new QLabel(QString::fromStdString(user->key), row);
        key->setObjectName(QStringLiteral("userKey"));
        texts->addWidget(name);
        texts->addWidget(key);
        h->addLayout(texts, 1);
        auto* qr = new QPushButton(QStringLiteral("QR"), row);
        qr->setObjectName(QStringLiteral("userQrButton"));
        qr->setToolTip(QStringLiteral("Connection data"));
        // The lambda copies the shared pointer, so the button still has its user after the local
        // list of users is gone.
        connect(qr, &QPushButton::clicked, this, [this, user] { openUserConfigQr(user); });
        auto* remove = new QPushButton(QStringLiteral("Delete"), row);
        remove->setObjectName(QStringLiteral("userDeleteButton"));
        remove->setToolTip(QStringLiteral("Delete"));
        connect(remove, &QPushButton::clicked, this, [this, user] { removeUser(user); });
        h->addWidget(qr);
        h->addWidget(remove);
        list_->addWidget(row);
    }
}

// Returns the dialog it opened. WA_DeleteOnClose destroys it once it is closed, so a caller must
// not keep the pointer beyond that.
QDialog* UsersPage::openCreateUser() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("createUserDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* v = new QVBoxLayout(dialog);
    v->addWidget(new QLabel(QStringLiteral("Client Name"), dialog));
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("clientNameField"));
    v->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* create = buttons->addButton(QStringLiteral("Create"), QDialogButtonBox::AcceptRole);
    create->setObjectName(QStringLiteral("createButton"));
    // The field starts empty and sends no textChanged for that, so the button has to be disabled
    // by hand here.
    create->setEnabled(false);
    // Blanks count as a name: nothing is trimmed.
    connect(field, &QLineEdit::textChanged, create, [create](const QString& t) { create->setEnabled(!t.isEmpty()); });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The name is read and passed on before accept() closes the dialog, since the field goes away
    // with it. The dialog is the context object, so the connection ends with it too.
    connect(create, &QPushButton::clicked, dialog, [this, dialog, field] {
        state_->addUser(field->text());
        dialog->accept();
    });
    v->addWidget(buttons);
    showPopup(dialog);
    field->setFocus();
    return dialog;
}

void UsersPage::removeUser(std::shared_ptr<User> user) {
    // The answer may come after the page has been closed; the weak pointer then turns it into
    // nothing, while the copied shared pointer keeps the user alive until the answer is in.
    QPointer<UsersPage> self(this);
    dialogs_.ask(this, {QString(), QStringLiteral("Do you want to delete the user?"), {QStringLiteral("No"), QStringLiteral("Yes")}},
                 [self, user](int answer) {
                     // Answers are indexes into the button texts above: 0 is "No" and 1 is "Yes".
                     // Reordering the buttons means changing this number.
                     if (self && answer == 1) self->state_->removeUser(*user);
                 });
}

QDialog* UsersPage::openUserConfigQr(std::shared_ptr<User> user) {
    QString host;
    try {
        // Without an interface source an empty list is searched. An exception leaves the host
        // empty, which the dialog below shows as its network message, so the click still gets a
        // reply.
        host = chooseHostAddress(interfaces_ ? interfaces_() : QList<NetInterface>());
    } catch (const std::exception&) {
    }
    auto* dialog = new UserConfigQr(std::move(user), host, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    showPopup(dialog);
    return dialog;
}

UserConfigQr::UserConfigQr(std::shared_ptr<User> user, QString hostAddress, QWidget* parent)
    : QDialog(parent), user_(std::move(user)), host_(std::move(hostAddress)) {
    setObjectName(QStringLiteral("userConfigQr"));
    auto* v = new QVBoxLayout(this);
    // Without a host there is nothing to connect to, so the dialog holds only this message. views_
    // and flip_ are not built on this path, and rebuild(), which uses both, must not be called.
    if (host_.isEmpty()) {
        auto* message = boldLabel(QStringLiteral("Please make sure you're connected to network"), this);
        message->setObjectName(QStringLiteral("noNetworkMessage"));
        v->addWidget(message);
        return;
    }
    connection_ = connectionText(host_, *user_);
    views_ = new QStackedWidget(this);
    auto* code = new QLabel(views_);
    code->setObjectName(QStringLiteral("qrCode"));
    code->setAccessibleName(QStringLiteral("qr code"));
    code->setFixedSize(200, 200);
    const QImage image = qrCodeImage(connection_, 8);
    // The fast transformation takes the nearest pixel and does not blend, so the squares of the
    // code keep hard black and white edges. The unscaled image stays available in the property set
    // below.
    code->setPixmap(QPixmap::fromImage(image).scaled(200, 200, Qt::KeepAspectRatio, Qt::FastTransformation));
    code->setProperty("qrImage", image);
    // The code is added first and the table second; rebuild() relies on these being pages 0 and 1.
    views_->addWidget(code);

    auto* table = new QTableWidget(4, 2, views_);
    table->setObjectName(QStringLiteral("connectionTable"));
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const QString rows[4][2] = {
        {QStringLiteral("Host GRPC"), QStringLiteral("http://") + host_ + QStringLiteral(":50051")},
        {QStringLiteral("Host Rest"), QStringLiteral("http://") + host_ + QStringLiteral(":8080")},
        {QStringLiteral("Key"), QString::fromStdString(user_->key)},
        {QStringLiteral("Secret"), QString::fromStdString(user_->secret)},
    };
    for (int r = 0; r < 4; ++r) {
        auto* name = new QTableWidgetItem(rows[r][0]);
        QFont f = name->font();
        f.setBold(true);
        name->setFont(f);
        table->setItem(r, 0, name);
        table->setItem(r, 1, new QTableWidgetItem(rows[r][1]));
    }
    // Measured only now that the cells are filled, as the minimum width after it is the sum of
    // both fitted columns plus 8 pixels.
    table->resizeColumnsToContents();
    table->setMinimumWidth(table->columnWidth(0) + table->columnWidth(1) + 8);
    views_->addWidget(table);
    v->addWidget(views_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // Made without a text: the rebuild() that ends the constructor gives it one and picks the
    // first page.
    flip_ = new QPushButton(this);
    flip_->setObjectName(QStringLiteral("flipButton"));
    connect(flip_, &QPushButton::clicked, this, [this] {
        showCode_ = !showCode_;
        rebuild();
    });
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(flip_);
    buttons->addWidget(close);
    v->addLayout(buttons);
    rebuild();
}

// Brings the page and the button into line with showCode_. The button names the view a click leads
// to, not the one showing: with showCode_ true, page 0 shows the code and the button reads "Show
// Text".
void UserConfigQr::rebuild() {
    views_->setCurrentIndex(showCode_ ? 0 : 1);
    flip_->setText(showCode_ ? QStringLiteral("Show Text") : QStringLiteral("Show Qr Code"));
}

}  // namespace tuvek
