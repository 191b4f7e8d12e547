#pragma once

// The Tally export request on the wire: a logged POST of the request text to
// the server's base URL, the reply read into one TallyData per message.

#include "third_party_integration/tally/models/tallydata.h"
#include "third_party_integration/transport.h"

#include <string>
#include <vector>

namespace tuvek::tally {

class TallyTransportService final : public Transport {
public:
    // `logMessages`: write the JSON text of each reply's message list to the
    // developer log (Tally ERP 9 does).
    TallyTransportService(std::shared_ptr<IntegrationServices> services, std::string baseUrl, std::string requestText,
                          bool logMessages);

    // The base URL used whole; an empty or relative one fails the post.
    QUrl getEndpoint() const override;
    HeaderList getHeaders() const override { return {}; }
    QString textBody() const override { return QString::fromStdString(requestText_); }
    // The reply's messages as maps (tallyReply.h); throws TallyReplyError.
    std::vector<Json> parseResponseData(const QByteArray& bytes) const override;
    // One message; a failure becomes an invoice-parsing error in fetchData.
    TallyData toResponseData(const Json& map) const { return TallyData::fromJson(map); }

    // The POST; the reply's messages read in order. The first message that
    // fails to read fails the whole reply.
    QCoro::Task<std::vector<TallyData>> fetchData();

private:
    std::string baseUrl_;
    std::string requestText_;
    bool logMessages_;
};

using TallyERPTranportService = TallyTransportService;
using TallyPrimeTranportService = TallyTransportService;

}  // namespace tuvek::tally
