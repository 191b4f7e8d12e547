#pragma once

// The Semper POS requests: the invoice fetch and the verification of a stored
// reply (a logged GET of the transport base).

#include "third_party_integration/transport.h"

#include <string>
#include <vector>

namespace tuvek::semper {

// What both requests need, from the settings record.
struct SemperSettings {
    std::string apiKey;   // integrationKey, header "x-api-key"
    std::string token;    // integrationApiToken, header "x-token"
    std::string baseUrl;  // integrationBaseUrl
    std::string venueId;  // integrationApiVersion, query "pVenueID"
};

// base + path + "?pVenueID=" + venue + "&" + key + "=" + value, as the server
// expects it: the values go in as they are, and the whole text is read as a URL.
QUrl semperUrl(const SemperSettings& settings, const char* path, const char* key, const std::string& value);
HeaderList semperHeaders(const SemperSettings& settings);

class SemperTransportService final : public Transport {
public:
    SemperTransportService(std::shared_ptr<IntegrationServices> services, SemperSettings settings,
                           std::string verificationCode);

    QUrl getEndpoint() const override;
    HeaderList getHeaders() const override;
    // The body as UTF-8 JSON: one map {"isVerified": the value, false for null}.
    std::vector<Json> parseResponseData(const QByteArray& bytes) const override;
    // The flag of one answer map; anything but true or false fails.
    bool toResponseData(const Json& map) const;

    // The answers to the verification request. Empty when the server gave
    // none; a failure of the request (already logged) is rethrown, so the run
    // records what went wrong.
    QCoro::Task<std::vector<bool>> fetchData();

private:
    SemperSettings settings_;
    std::string verificationCode_;
};

}  // namespace tuvek::semper
