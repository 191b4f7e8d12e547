/*
 * Ties each stored credential record to its struct through a table of field number, name and
 * member, passed to TableCodec with the type id. The QuickBooks and Xero outer records hold one
 * nested record each, and the adapter of that nested record describes the tokens. Adapters that
 * mark fields as protected take a protector and move it into the base; the two outer ones mark
 * none and take none.
 */
#include "models/accountingCredentials.h"

namespace tuvek {

// The tokens sit one level down, so their protection depends on CredentialsAdapter, not on this
// table.
QuickBookCredentialsAdapter::QuickBookCredentialsAdapter()
    : TableCodec(kTypeId, "QuickBookCredentials",
                 {
                     field(0, "credentials", &QuickBookCredentials::credentials),
                 }) {}

CredentialsAdapter::CredentialsAdapter(ProtectorPtr protector)
    : TableCodec(kTypeId, "Credentials",
                 {
                     field(0, "accessToken", &Credentials::accessToken, {.isProtected = true}),
                     field(1, "refreshToken", &Credentials::refreshToken, {.isProtected = true}),
                     field(2, "idToken", &Credentials::idToken, {.isProtected = true}),
                     field(3, "tokenEndpoint", &Credentials::tokenEndpoint),
                     field(4, "scopes", &Credentials::scopes),
                     field(5, "expiration", &Credentials::expiration),
                 },
                 std::move(protector)) {}

// Here the access token is optional too, unlike in the other two token records.
ZohoBookCredentialsAdapter::ZohoBookCredentialsAdapter(ProtectorPtr protector)
    : TableCodec(kTypeId, "ZohoBookCredentials",
                 {
                     field(0, "accessToken", &ZohoBookCredentials::accessToken, {.isProtected = true}),
                     field(1, "refreshToken", &ZohoBookCredentials::refreshToken, {.isProtected = true}),
                     field(2, "expiry", &ZohoBookCredentials::expiry),
                 },
                 std::move(protector)) {}

XeroCredentialsAdapter::XeroCredentialsAdapter()
    : TableCodec(kTypeId, "XeroCredentials",
                 {
                     field(0, "credData", &XeroCredentials::credData),
                 }) {}

// Fields 0 to 2 match those of Credentials, but 3 is the tenant here and the endpoint there, so
// the tables cannot stand in for each other.
XeroCredDataAdapter::XeroCredDataAdapter(ProtectorPtr protector)
    : TableCodec(kTypeId, "XeroCredData",
                 {
                     field(0, "accessToken", &XeroCredData::accessToken, {.isProtected = true}),
                     field(1, "refreshToken", &XeroCredData::refreshToken, {.isProtected = true}),
                     field(2, "idToken", &XeroCredData::idToken, {.isProtected = true}),
                     field(3, "tenantId", &XeroCredData::tenantId),
                     field(4, "tokenEndpoint", &XeroCredData::tokenEndpoint),
                     field(5, "scopes", &XeroCredData::scopes),
                     field(6, "expiration", &XeroCredData::expiration),
                     field(7, "isExpired", &XeroCredData::isExpired),
                 },
                 std::move(protector)) {}

}  // namespace tuvek
