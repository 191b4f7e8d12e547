#pragma once

// The main window's content once a user is signed in: the top bar, the
// network strip and the active page (or the download view while an update
// downloads). One frame lives for the rest of the run.

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tuvek {

class HomeAppBar;
class HomeState;
class TrayIcon;
struct ScreenServices;

class HomeFrame : public QWidget {
    Q_OBJECT
public:
    HomeFrame(ScreenServices& services, QWidget* parent = nullptr);
    ~HomeFrame() override;

    HomeState& state() const { return *state_; }
    HomeAppBar* appBar() const { return bar_; }
    TrayIcon* tray() const { return tray_; }
    QWidget* page() const { return page_; }

private:
    void didChangeDependencies();
    void rebuild();
    void showActivePage();

    ScreenServices& services_;
    HomeState* state_;
    TrayIcon* tray_ = nullptr;
    HomeAppBar* bar_;
    QLabel* strip_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    QWidget* downloadView_;
    QPointer<QWidget> page_;
};

}  // namespace tuvek
