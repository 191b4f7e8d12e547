/*
 * Ties the keys of the token reply to their optional members, in a table built on first use. No
 * key is marked required, so a reply that lacks some of them can still be read.
 */
#include "integration/connectors/oracleHospitality/models/oracleauth.h"

namespace tuvek {

template <>
const JsonFields<oracle::OracleHospitalityAuth>& jsonFieldsOf<oracle::OracleHospitalityAuth>() {
    using A = oracle::OracleHospitalityAuth;
    static const JsonFields<A> table{
        jsonField("expires_in", &A::expiresIn),
        jsonField("token_type", &A::tokenType),
        jsonField("oracle_tk_context", &A::oracleTkContext),
        jsonField("refresh_token", &A::refreshToken),
        jsonField("oracle_grant_type", &A::oracleGrantType),
        jsonField("access_token", &A::accessToken),
    };
    return table;
}

}  // namespace tuvek
