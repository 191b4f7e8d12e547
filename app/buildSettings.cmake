# Settings of the build. Each is a CMake cache value; at run time an environment
# variable of the same name overrides it (tests and staging use that). In code
# each is a member of BuildSettings (runtime/buildSettings.h, generated here),
# named after it without "TUVEK_" in camel case: TUVEK_PROBE_HOST is probeHost.
# To add one: append "TUVEK_NAME|default|description" to TUVEK_SETTINGS.
set(TUVEK_SETTINGS
  "TUVEK_APP_VERSION|${PROJECT_VERSION}|Version the running app reports and compares updates against"
  "TUVEK_BUILD_NUMBER|1|Build number shown beside the version"
  "TUVEK_SANDBOX_BASE_URL|https://sandbox-api.qova.invalid|Authority back end, SandBox environment (no trailing slash)"
  "TUVEK_SANDBOX_API_KEY|000000000000000000000000|Access key of the SandBox back end (24 hex digits)"
  "TUVEK_PRODUCTION_BASE_URL|https://api.qova.invalid|Authority back end, Production environment (no trailing slash)"
  "TUVEK_PRODUCTION_API_KEY|000000000000000000000000|Access key of the Production back end (24 hex digits)"
  "TUVEK_LIVE_CHECK_SECONDS|1800|Period of the signed-in user's live check"
  "TUVEK_PROBE_HOST|www.google.com|Host name looked up to tell whether the network is reachable"
  "TUVEK_PROBE_SECONDS|15|Period of the connectivity probe that also starts posting passes"
  "TUVEK_BRIDGE_PORT|8081|Port the database bridge is started on"
  "TUVEK_SOURCE_LOOK_BACK_SECONDS|7200|How far each source's window reaches back before where the last one ended, and how long a day stays open after it ends, for sales that reach their source late"
  "TUVEK_UPDATE_MANIFEST_URL|https://updates.tuvek.invalid/version.json|Address of the update manifest"
  "TUVEK_UPDATE_INSTALLER_URL|https://updates.tuvek.invalid/tuvek_setup.exe|Address of the update installer"
  "TUVEK_UPDATE_PUBLIC_KEY||Ed25519 public key (PEM, or 64 hex digits) that installer signatures must verify against (empty: updates are never installed)"
  "TUVEK_XERO_LOGIN_URL|https://login.xero.com|Xero login service: the sign-in page is its /identity/connect/authorize"
  "TUVEK_XERO_IDENTITY_URL|https://identity.xero.com|Xero identity service: tokens at its /connect/token"
  "TUVEK_XERO_API_URL|https://api.xero.com|Xero API service: organisations at its /connections"
  "TUVEK_XERO_REDIRECT_PORT|8083|Loopback port of the Xero sign-in's redirect listener (0: any free port)"
  "TUVEK_INTUIT_APPCENTER_URL|https://appcenter.intuit.com|Intuit app-center service: the sign-in page is its /connect/oauth2"
  "TUVEK_INTUIT_OAUTH_URL|https://oauth.platform.intuit.com|Intuit OAuth service: tokens at its /oauth2/v1/tokens/bearer"
  "TUVEK_INTUIT_PLAYGROUND_URL|https://developer.intuit.com|Intuit playground: the QuickBooks redirect page is its /v2/OAuth2Playground/RedirectUrl"
  "TUVEK_QUICKBOOKS_REDIRECT_PORT|8080|Loopback port of the QuickBooks sign-in's redirect listener (0: any free port)"
  # Bulk upload, bills and their payment; address blocks hold lines split by \n
  "TUVEK_TEMPLATE_STORAGE_URL|https://storage.tuvek.invalid|Storage bucket of the bulk upload template (its /files/bulkinvoiceupload/input/tvCW93)"
  "TUVEK_POLARIS_PAY_URL|https://polaris-pay.tuvek.invalid|Polaris Bank's payment pages: bills are paid at its /PELVOCollection/"
  "TUVEK_CREDO_PAY_URL|https://credo-pay.tuvek.invalid|Credo's payment pages: bills are paid at its /pay-invoice"
  "TUVEK_AUTHORITY_ADDRESS|Revenue Authority\\nRevenue House, Plot 1\\nCentral Business District\\nAbuja|The authority's four address lines on a bill, split by \\n"
  "TUVEK_ISSUER_ADDRESS|Tax Collection Office\\n12 Marina Road, Lagos\\nPhone: +234 1 000 0000|The issuer's two address lines and phone line on a bill, split by \\n"
  "TUVEK_ZOHO_ACCOUNTS_URL|https://accounts.zoho.com|Zoho accounts service: tokens at its /oauth/v2/token"
  "TUVEK_ZOHO_REDIRECT_URL|https://oauth-callback.tuvek.invalid/zoho|Redirect address the Zoho grant code was issued for, sent with the code exchange"
  "TUVEK_ZOHO_BOOKS_SESSION||Zoho Books requests: JSESSIONID cookie value (empty with the other two: no Cookie header)"
  "TUVEK_ZOHO_BOOKS_CSRF||Zoho Books requests: _zcsr_tmp and zbcscook cookie value"
  "TUVEK_ZOHO_BOOKS_COOKIE||Zoho Books requests: ba05f91d88 cookie value"
  "TUVEK_ZOHO_GRANT_CSRF||Zoho code exchange: _zcsr_tmp and iamcsr cookie value (empty with the other: no Cookie header)"
  "TUVEK_ZOHO_GRANT_COOKIE||Zoho code exchange: b266a5bf57 cookie value"
  "TUVEK_ZOHO_REFRESH_SESSION||Zoho token refresh: JSESSIONID cookie value (empty with the other two: no Cookie header)"
  "TUVEK_ZOHO_REFRESH_CSRF||Zoho token refresh: _zcsr_tmp and iamcsr cookie value"
  "TUVEK_ZOHO_REFRESH_COOKIE||Zoho token refresh: b266a5bf57 cookie value"
)

set(TUVEK_SETTINGS_MEMBERS "")
set(TUVEK_SETTINGS_TABLE "")
foreach(entry IN LISTS TUVEK_SETTINGS)
  if(NOT entry MATCHES "^TUVEK_([A-Z0-9_]+)\\|([^|]*)\\|(.*)$")
    message(FATAL_ERROR "bad setting entry: ${entry}")
  endif()
  set(name "TUVEK_${CMAKE_MATCH_1}")
  set(default "${CMAKE_MATCH_2}")
  set(doc "${CMAKE_MATCH_3}")
  string(TOLOWER "${CMAKE_MATCH_1}" words)
  string(REPLACE "_" ";" words "${words}")
  set(member "")
  foreach(word IN LISTS words)
    if(NOT member STREQUAL "")
      string(SUBSTRING "${word}" 0 1 first)
      string(TOUPPER "${first}" first)
      string(SUBSTRING "${word}" 1 -1 word)
      string(PREPEND word "${first}")
    endif()
    string(APPEND member "${word}")
  endforeach()
  set(${name} "${default}" CACHE STRING "${doc}")
  string(APPEND TUVEK_SETTINGS_MEMBERS "    std::string ${member};  // ${name}: ${doc}\n")
  # Raw string literal so any value (quotes, backslashes, PEM lines) survives.
  string(APPEND TUVEK_SETTINGS_TABLE "    {\"${name}\", &S::${member}, R\"tuvek(${${name}})tuvek\"},\n")
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/buildSettings.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/runtime/buildSettings.h @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/buildSettings.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/buildSettings.cpp @ONLY)
