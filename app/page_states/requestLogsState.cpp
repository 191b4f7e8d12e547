#include "page_states/requestLogsState.h"

#include "models/invoice.h"
#include "models/requestLogModal.h"
#include "page_states/enableDev.h"
#include "services/logs.h"
#include "states/homeStateProvider.h"
#include "store/box.h"
#include "store/store.h"

#include <QDebug>

namespace tuvek {

namespace {

constexpr const char* kRequestBox = "RequestLog";
constexpr const char* kErrorBox = "errors";
constexpr const char* kInvoiceBox = "invoice";

QString text(const std::optional<std::string>& field) { return field ? QString::fromStdString(*field) : QString(); }

}  // namespace

RequestLogsState::RequestLogsState(store::Store& store, Logs& logs, EnableDev& dev, HomeStateProvider& home,
                                   QObject* parent)
    : QObject(parent), store_(store), logs_(logs), dev_(dev), home_(home) {
    try {
        syncedInvoices_ = static_cast<int>(syncedInvoiceCount(store_.openBox(kInvoiceBox)));
        requestListener_ = store_.openBox(kRequestBox).listen([this](const store::BoxEvent&) { emit logsChanged(); });
        errorListener_ = store_.openBox(kErrorBox).listen([this](const store::BoxEvent&) { emit logsChanged(); });
    } catch (const std::exception& e) {
        qDebug().noquote() << "RequestLogs:" << e.what();
    }
}

RequestLogsState::~RequestLogsState() {
    try {
        if (requestListener_) store_.openBox(kRequestBox).unlisten(requestListener_);
        if (errorListener_) store_.openBox(kErrorBox).unlisten(errorListener_);
    } catch (const std::exception& e) {
        qDebug().noquote() << "RequestLogs:" << e.what();
    }
}

std::size_t RequestLogsState::requestCount() const {
    try {
        return store_.openBox(kRequestBox).length();
    } catch (const std::exception&) {
        return 0;
    }
}

std::vector<RequestLogCardData> RequestLogsState::requests() const {
    std::vector<RequestLogCardData> cards;
    try {
        const auto values = store_.openBox(kRequestBox).values();
        for (auto it = values.rbegin(); it != values.rend(); ++it) {
            const auto row = it->record<RequestLogModal>();
            if (!row) continue;
            cards.push_back({text(row->title), text(row->method), text(row->statusCode), text(row->url),
                             text(row->requestBody), text(row->responseBody), text(row->headers)});
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "RequestLogs:" << e.what();
    }
    return cards;
}

QStringList RequestLogsState::errors() const {
    QStringList entries;
    try {
        for (const store::Value& v : store_.openBox(kErrorBox).values())
            if (const auto* s = v.getIf<std::string>()) entries.prepend(QString::fromStdString(*s));
    } catch (const std::exception& e) {
        qDebug().noquote() << "RequestLogs:" << e.what();
    }
    return entries;
}

void RequestLogsState::toggleView() {
    errorView_ = !errorView_;
    emit changed();
}

void RequestLogsState::onShowDetailPress(int position) {
    detailOpen_ = !detailOpen_;
    selectedCard_ = position;
    emit changed();
}

void RequestLogsState::deleteShownLog() {
    try {
        store_.openBox(errorView_ ? kErrorBox : kRequestBox).clear();
    } catch (const std::exception& e) {
        qDebug().noquote() << "Emptying the log:" << e.what();
    }
}

void RequestLogsState::deleteInvoices() {
    if (syncedInvoices_ <= 0) return;
    try {
        store_.openBox(kInvoiceBox).clear();
    } catch (const std::exception& e) {
        qDebug().noquote() << "Emptying the invoices:" << e.what();
    }
}

bool RequestLogsState::saveErrorList() { return logs_.saveFile(errors()); }

void RequestLogsState::closeTab() {
    dev_.resetCount();
    home_.setActivePage(HomePages::systemConfiguration);
}

}  // namespace tuvek
