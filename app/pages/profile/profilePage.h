#pragma once

// The signed-in agent's account, read-only: the logo and three sections of
// labelled values, with the switch to the bills page.

#include <QWidget>

class QBoxLayout;
class QLabel;

namespace tuvek {

class HomeStateProvider;
class HttpClient;
class LogoLabel;
class ProfileMenu;
struct UserAuth;

class ProfilePage : public QWidget {
    Q_OBJECT
public:
    // `user` as read when the page is made (null: none signed in); the logo is
    // fetched from its logoUrl through `http`.
    ProfilePage(std::shared_ptr<const UserAuth> user, HomeStateProvider& home, HttpClient& http,
                QWidget* parent = nullptr);

    QLabel* logo() const;

private:
    QWidget* buildBox(const UserAuth* user, QWidget* parent);
    QBoxLayout* buildSections(const UserAuth* user, QWidget* box);

    ProfileMenu* menu_;
    LogoLabel* logo_;
};

}  // namespace tuvek
