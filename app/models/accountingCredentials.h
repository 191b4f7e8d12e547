#pragma once

// Stored tokens of the accounting systems: QuickBooks Online (box
// "QuickBookCred", key "QuickBook"), Xero (box "XeroCredentials", key
// "XeroCredentials") and Zoho Books (box "ZohoBookCred", key "ZohoBook").
// Token fields are stored protected.

#include "models/recordCodec.h"

#include <optional>
#include <string>
#include <vector>

namespace tuvek {

// The app's own record of a QuickBooks Online credential set (not the OAuth client's).
struct Credentials : store::Record {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::string> idToken;
    std::optional<std::string> tokenEndpoint;
    std::optional<std::vector<std::string>> scopes;
    std::optional<store::DateTime> expiration;  // local time; none: never expires
};

struct QuickBookCredentials : store::Record {
    Credentials credentials;
};

struct XeroCredData : store::Record {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::string> idToken;
    std::optional<std::string> tenantId;
    std::optional<std::string> tokenEndpoint;
    std::optional<std::vector<std::string>> scopes;
    std::optional<store::DateTime> expiration;
    std::optional<bool> isExpired;
};

struct XeroCredentials : store::Record {
    XeroCredData credData;
};

struct ZohoBookCredentials : store::Record {
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;
    std::optional<store::DateTime> expiry;
};

class QuickBookCredentialsAdapter final : public TableCodec<QuickBookCredentials> {
public:
    static constexpr int kTypeId = 30;
    QuickBookCredentialsAdapter();
};

class CredentialsAdapter final : public TableCodec<Credentials> {
public:
    static constexpr int kTypeId = 31;
    explicit CredentialsAdapter(ProtectorPtr protector);
};

class ZohoBookCredentialsAdapter final : public TableCodec<ZohoBookCredentials> {
public:
    static constexpr int kTypeId = 32;
    explicit ZohoBookCredentialsAdapter(ProtectorPtr protector);
};

class XeroCredentialsAdapter final : public TableCodec<XeroCredentials> {
public:
    static constexpr int kTypeId = 37;
    XeroCredentialsAdapter();
};

class XeroCredDataAdapter final : public TableCodec<XeroCredData> {
public:
    static constexpr int kTypeId = 38;
    explicit XeroCredDataAdapter(ProtectorPtr protector);
};

}  // namespace tuvek
