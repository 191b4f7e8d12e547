#pragma once

// The dashboard: the agent's three totals, the sales chart of a chosen period
// with its workbook download, and the changelog once per build.

#include <QWidget>

class QLabel;

namespace tuvek {

class DashboardState;
class DropDown;
class InfoCard;
class SalesChart;
struct DashboardServices;

class DashboardPage : public QWidget {
    Q_OBJECT
public:
    // Starts the fetches and the changelog check at once.
    DashboardPage(DashboardServices services, QWidget* parent = nullptr);

    DashboardState& state() const { return *state_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void fitCards();
    void saveExcel();

    DashboardState* state_;
    InfoCard* count_;
    InfoCard* amount_;
    InfoCard* tax_;
    DropDown* period_;
    SalesChart* chart_;
};

}  // namespace tuvek
