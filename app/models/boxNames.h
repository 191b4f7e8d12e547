#pragma once

// The names of the boxes the app opens. The app names a box only through
// these. Tests spell the names out: they are the names of the files on disk,
// so a changed constant that would leave the stored files behind fails them.

namespace tuvek::boxes {

inline constexpr const char* kUserAuth = "user_auth";
inline constexpr const char* kEnv = "ENV_STORE";
inline constexpr const char* kInvoice = "invoice";
inline constexpr const char* kInvoiceNo = "invoiceNo";
inline constexpr const char* kUser = "user";
inline constexpr const char* kThirdPartyConfig = "THIRD_PARTY_CONFIG_STORE";
inline constexpr const char* kConfigHistory = "CONFIG_HISTORY";
inline constexpr const char* kQuickBookCred = "QuickBookCred";
inline constexpr const char* kXeroCredentials = "XeroCredentials";
inline constexpr const char* kZohoBookCred = "ZohoBookCred";
inline constexpr const char* kRequestLog = "RequestLog";
inline constexpr const char* kLastInvoice = "lastInvoice";
inline constexpr const char* kSemperPosInvoice = "SemperPOSInvoice";
inline constexpr const char* kErrors = "errors";
// Opened by the posting queue when it starts, not at start-up.
inline constexpr const char* kErrorInvoices = "ErrorInvoices";
inline constexpr const char* kAppInfo = "appInfo";
// Opened by the integration engine when it is made, not at start-up.
inline constexpr const char* kCallPauses = "CALL_PAUSES";
// The numbers the authority has accepted, kept apart from the queue so that
// emptying the queue does not let a source queue them again. Opened at
// start-up with the boxes above, side by side.
inline constexpr const char* kAcceptedInvoices = "ACCEPTED_INVOICES";

}  // namespace tuvek::boxes
