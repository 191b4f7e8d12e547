#pragma once

// The API client users page: the list with its search, the "Client Name"
// dialog, the delete confirmation and the connection dialog with its QR code.

#include "page_states/usersPageState.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

namespace tuvek {

class Dialogs;

class UsersPage : public QWidget {
    Q_OBJECT
public:
    // `interfaces` lists the machine's network interfaces for the connection dialog.
    UsersPage(UserStateProvider& users, Dialogs& dialogs, std::function<QList<NetInterface>()> interfaces,
              QWidget* parent = nullptr);

    UsersPageState& state() { return *state_; }

    // The dialogs (window-modal, opened with open()); the delete
    // confirmation goes through the dialogs seam.
    QDialog* openCreateUser();
    void removeUser(std::shared_ptr<User> user);
    QDialog* openUserConfigQr(std::shared_ptr<User> user);

private:
    void rebuild();

    UsersPageState* state_;
    Dialogs& dialogs_;
    std::function<QList<NetInterface>()> interfaces_;
    QLineEdit* search_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QWidget* listHost_ = nullptr;
};

// The connection dialog: the host address, then the QR code or the table.
class UserConfigQr : public QDialog {
    Q_OBJECT
public:
    UserConfigQr(std::shared_ptr<User> user, QString hostAddress, QWidget* parent = nullptr);
    const QString& connection() const { return connection_; }
    bool showingCode() const { return showCode_; }

private:
    void rebuild();
    std::shared_ptr<User> user_;
    QString host_;
    QString connection_;
    bool showCode_ = true;
    QStackedWidget* views_ = nullptr;
    QPushButton* flip_ = nullptr;
};

}  // namespace tuvek
