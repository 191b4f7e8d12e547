#pragma once

// The base of every connector's transport: the logged GET and POST, with the
// request-log rows and error entries every connector shares.
//
// A transport object serves one run: the run owns it and awaits getData() or
// postData() to the end while it lives.

#include "models/jsonReader.h"
#include "services/httpClient.h"
#include "third_party_integration/thridPartyIntegrationException.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <vector>

namespace tuvek {

class IntegrationServices;

// The log text form of a decoded JSON value: {key: value, …}, [a, b], texts
// without quotes, null, true, false, integers as they are, reals with ".0".
QString jsonLogText(const Json& value);

// An HTML form body (application/x-www-form-urlencoded): fields in order, a
// blank as "+", every byte but A-Z a-z 0-9 * - . _ percent-encoded.
QByteArray formEncode(const QList<QPair<QString, QString>>& fields);

class Transport {
public:
    explicit Transport(std::shared_ptr<IntegrationServices> services);
    virtual ~Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // What each connector supplies.
    virtual QUrl getEndpoint() const = 0;
    virtual HeaderList getHeaders() const = 0;  // sent and logged in this order
    virtual Json getBody() const;               // an object; {} unless overridden
    virtual QString textBody() const;           // "" unless overridden: then getBody() is sent
    virtual std::vector<Json> parseResponseData(const QByteArray& bytes) const = 0;

    // GET: never fails. 200 with a JSON body: a "Transport Get Data" row and
    // parseResponseData of the bytes. 401: unauthorizedAccess, no row. Another
    // status: a row with the reason phrase (else the body, else "[]") and
    // internalServerError. Any failure, also a 200 body that is not JSON, gives
    // an empty list and a "Transport Get Error" entry.
    QCoro::Task<std::vector<Json>> getData();

    struct GetOutcome {
        std::vector<Json> data;
        std::exception_ptr error;  // what emptied `data`, if anything did
    };
    // getData, also telling what emptied the list.
    QCoro::Task<GetOutcome> getDataOutcome();

    // POST of textBody() when it is not "", else getBody(): with `encode` as
    // JSON text, else a text as UTF-8 ("text/plain; charset=utf-8") and an
    // object as an HTML form, unless getHeaders() names a Content-Type. Logs a
    // "Transport Post Data" row whatever the status and returns
    // parseResponseData of the reply; failures reach the caller.
    QCoro::Task<std::vector<Json>> postData(bool encode = false);

protected:
    // Reads every object of `list` with `read` (the connector's toResponseData);
    // a failure becomes ThridPartyIntegrationException(invoicePrasingError)
    // with the error's text.
    template <class T, class Read>
    std::vector<T> readEach(const std::vector<Json>& list, Read read) const {
        std::vector<T> out;
        out.reserve(list.size());
        for (const Json& item : list) {
            try {
                out.push_back(read(item));
            } catch (const ThridPartyIntegrationException&) {
                throw;
            } catch (const std::exception& e) {
                throw parsingError(e.what());
            }
        }
        return out;
    }
    ThridPartyIntegrationException parsingError(const std::string& detail) const;

private:
    std::shared_ptr<IntegrationServices> services_;
};

}  // namespace tuvek
