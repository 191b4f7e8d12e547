#pragma once

// The calls the app makes to the authority's back end: sign-in, key fetch,
// live check and invoice posting, on the base URL of the chosen environment.

#include "models/userAuth.h"
#include "services/httpClient.h"
#include "services/invoiceList.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tuvek {

class Environment;
class Logs;
class NetInfo;
namespace store {
class Store;
}

// A refused sign-in or key fetch; what() is the text the login page shows after "Exception: ".
class AuthError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AuthorityClient {
public:
    AuthorityClient(const Environment& env, HttpClient& http, Logs& logs, const NetInfo& netInfo)
        : env_(env), http_(http), logs_(logs), netInfo_(netInfo) {}

    // The machine's MAC address as "00-1A-2B-3C-4D-5E", or "" when there is none.
    QString getMacAddress() const;

    // Signs in with the trimmed user id and password, identifying the machine by
    // `deviceId`. A refusal shows the back end's "message" through showMessage
    // and writes the reason to the response log file; every failure of the
    // exchange ends in AuthError("Unauthorized user"). Throws NoEnvironmentError
    // when no environment is stored.
    QCoro::Task<std::shared_ptr<UserAuth>> authenticateUser(QString deviceId, QString email, QString password,
                                                           std::function<void(const QString&)> showMessage);

    // The user's private key; AuthError("Can't fetch private key!") on any
    // status but 200; network errors reach the caller unchanged.
    QCoro::Task<QString> getPrivateKey(std::shared_ptr<const UserAuth> user);

    // GET /cap/users/partner/sync-tuvek with the token ("null" when nobody is signed in).
    QCoro::Task<HttpResponse> syncTuvek(QString token);
    QUrl syncTuvekUrl() const;  // throws NoEnvironmentError

    // POST /invoice/invoice/create with the posting form of an invoice.
    QCoro::Task<HttpResponse> createInvoice(QString token, QByteArray body);
    QUrl createInvoiceUrl() const;  // throws NoEnvironmentError

    // The invoice numbers of the agent's invoices from `fromDate` to `toDate`
    // (the History tab's list, as the user of `store` signed in), for the
    // look-up of a post whose answer was lost; nullopt when the list cannot
    // be read.
    QCoro::Task<std::optional<ListedNumbers>> invoiceNumbers(store::Store& store, QString fromDate, QString toDate);

    // Hears the Date of each of the authority's answers, as it comes: the
    // integration engine's best clock where a source tells no time.
    void setReplyDates(std::function<void(const QByteArray&)> note) { noteDate_ = std::move(note); }

    // The MAC address given to the last sign-in.
    const QString& currentDeviceId() const { return currentDeviceId_; }

    // The headers of an authorised call: "Authorization: Bearer <token>" and JSON.
    static HeaderList bearerHeaders(const QString& token);

private:
    const Environment& env_;
    HttpClient& http_;
    Logs& logs_;
    const NetInfo& netInfo_;
    QString currentDeviceId_;
    std::function<void(const QByteArray&)> noteDate_;

    // Tells noteDate_ the answer's Date.
    void told(const HttpResponse& response) const;
};

// Reads the sign-in reply: "response" with "token" and "user". The device list
// at response.user.authentication.deviceDetails must be present; the entry
// whose "deviceId" is `currentDeviceId` gives objectID and deviceIndex (from 1);
// an empty list gives "No ID Found" and 2; a list without this machine fails.
std::shared_ptr<UserAuth> userAuthFromJson(const Json& reply, const std::string& currentDeviceId);

}  // namespace tuvek
