/*
 * Posts the export request to the Tally server and reads the reply into TallyData records.
 * fetchData calls the base class's postData, which takes the URL from getEndpoint and gives the
 * reply bytes to parseResponseData; the resulting maps are then read one by one.
 */
#include "third_party_integration/tally/transportService.h"

#include "third_party_integration/tally/tallyReply.h"

#include <QDebug>

namespace tuvek::tally {

TallyTransportService::TallyTransportService(std::shared_ptr<IntegrationServices> services, std::string baseUrl,
                                             std::string requestText, bool logMessages)
    : Transport(std::move(services)),
      baseUrl_(std::move(baseUrl)),
      requestText_(std::move(requestText)),
      logMessages_(logMessages) {}

QUrl TallyTransportService::getEndpoint() const { return QUrl(QString::fromStdString(baseUrl_)); }

std::vector<Json> TallyTransportService::parseResponseData(const QByteArray& bytes) const {
    std::vector<Json> messages = tallyMessages(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (logMessages_) {
        Json list = Json::array();
        for (const Json& message : messages) list.push_back(message);
        // The replace handler swaps invalid UTF-8 for a substitute character. The default handler
        // would throw, and a reply that was read well would be lost to its own logging.
        qDebug().noquote() << QString::fromStdString(list.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    return messages;
}

QCoro::Task<std::vector<TallyData>> TallyTransportService::fetchData() {
    // postData does not judge the status, so the body of an error reply reaches tallyMessages too.
    const std::vector<Json> messages = co_await postData();
    co_return readEach<TallyData>(messages, [this](const Json& map) { return toResponseData(map); });
}

}  // namespace tuvek::tally
