#pragma once

// The home frame's top bar: logo, "QOVA", the page tabs, the "Logs" tab and the
// server chip when they apply, the office name and the profile button.

#include "states/homeStateProvider.h"

#include <QPushButton>
#include <QWidget>

#include <optional>

class QLabel;

namespace tuvek {

struct ScreenServices;

// One tab; marked (white box, accent caption) while its page is active.
class AppBarButton : public QPushButton {
    Q_OBJECT
public:
    AppBarButton(HomePages page, const QString& caption, HomeStateProvider& home, QWidget* parent = nullptr);
    HomePages page() const { return page_; }
    bool marked() const { return marked_; }
    void setActivePage(HomePages active);
    // Narrow windows get tighter tabs.
    void setCompact(bool compact);

private:
    void restyle();
    HomePages page_;
    bool marked_ = false;
    bool compact_ = false;
};

class HomeAppBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;

    HomeAppBar(ScreenServices& services, QWidget* parent = nullptr);

    // Builds the bar again from the flags and state objects as they are now.
    void rebuild(bool sandBox);

    QPushButton* serverChip() const { return chip_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateChip();
    void fitWidth(int width);
    void showOfficeName();

    ScreenServices& services_;
    QList<AppBarButton*> tabs_;
    AppBarButton* logs_;
    QPushButton* chip_;
    std::optional<bool> chipRunning_;  // as last shown
    QLabel* office_;
    QString officeName_;
    int officeWidth_ = 220;
    QPushButton* profile_;
};

}  // namespace tuvek
