#pragma once

// What the bills page does, without widgets: the chosen period, the bills and
// the tax collected, and the way to one bill's details. Made afresh on every
// visit of the page.

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <vector>

namespace tuvek {

struct BuildSettings;
class Clock;
class EnvState;
class HomeStateProvider;
class HttpClient;
class InvoiceStateProvider;
struct MyInvoices;
namespace store {
class Store;
}

struct MyInvoiceServices {
    HttpClient& http;
    const EnvState& env;
    store::Store& store;
    const Clock& clock;
    InvoiceStateProvider& invoices;
    HomeStateProvider& home;
    const BuildSettings& settings;  // the payment pages
};

class MyInvoiceState : public QObject {
    Q_OBJECT
public:
    static const QStringList& periods();  // "Last Month", "6 Month"

    explicit MyInvoiceState(MyInvoiceServices services, QObject* parent = nullptr);

    const QString& selectedPeriod() const { return selectedPeriod_; }
    bool loading() const { return loading_; }
    const QString& message() const { return message_; }  // shown when there are no bills
    double taxTotal() const { return taxTotal_; }
    const std::vector<std::shared_ptr<MyInvoices>>& bills() const { return bills_; }

    // The first showing: the bills and the tax total load side by side.
    void firstShown();
    // A period choice: loading on, the bills load again (the tax total does not).
    void onDropDownSelection(const QString& period);
    // A card's tap: the bill becomes the selected one and its details show.
    void openMyInvoiceDetails(std::shared_ptr<MyInvoices> bill);
    void onProfileSelected();
    void onMysInvoiceSelected();

    // Only the reply of the latest request is applied: one for a period no
    // longer selected is dropped.
    QCoro::Task<void> getMyInvoices();
    QCoro::Task<void> getTaxCollection();

Q_SIGNALS:
    void changed();

private:
    MyInvoiceServices services_;
    QString selectedPeriod_ = QStringLiteral("Last Month");
    bool loading_ = true;
    QString message_;
    double taxTotal_ = 0;
    std::vector<std::shared_ptr<MyInvoices>> bills_;
    std::uint64_t load_ = 0;
    bool firstShown_ = false;
};

}  // namespace tuvek
