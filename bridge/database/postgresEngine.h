// PostgreSQL through libpq.
#pragma once

#include "database/queryTypes.h"
#include "database/session.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bridge::database {

// libpq keyword settings, in order; a later keyword overrides an earlier one.
struct PostgresSettings {
    std::vector<std::pair<std::string, std::string>> keywords;
};

// Builds the settings from the fields. params is a URL query ("?sslmode=disable",
// the "?" optional) whose pairs become libpq keywords. Throws std::runtime_error
// when params is not a valid query.
PostgresSettings postgresSettings(std::string_view host, unsigned port, std::string_view db, std::string_view user,
                                  std::string_view password, std::string_view params);

// Text sent for an argument (type left for the server to infer); none for NULL.
// Whole numbers go without fraction, since an int4 parameter refuses "12.0".
std::optional<std::string> postgresArgumentText(const SqlValue& value);

// Upper-case name of a built-in type ("INT4", "TIMESTAMPTZ"); empty when unknown.
std::string_view postgresBuiltinTypeName(unsigned oid);

// Names of types outside the built-in table, looked up once per pool.
class PostgresTypeNames {
public:
    std::optional<std::string> find(unsigned oid) const;
    void store(unsigned oid, std::string name);

private:
    mutable std::mutex mutex_;
    std::unordered_map<unsigned, std::string> names_;
};

// Connects and authenticates; throws DatabaseError with libpq's text.
std::unique_ptr<Session> openPostgres(const PostgresSettings& settings, std::shared_ptr<PostgresTypeNames> names);

}  // namespace bridge::database
