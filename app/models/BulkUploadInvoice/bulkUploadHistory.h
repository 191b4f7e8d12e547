#pragma once

// One bulk import job as the back end lists it (the upload page's history).
// Read only from replies; the JSON form is the same keys, never sent.

#include "models/jsonReader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tuvek {

struct Provider {
    std::optional<std::string> id;  // "_id"

    static Provider fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

struct ImportedBy {
    std::optional<std::string> id;
    std::optional<std::string> category;

    static ImportedBy fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

struct Stats {
    std::optional<std::int64_t> totalItems;
    std::optional<std::int64_t> totalProcessed;
    std::optional<std::int64_t> success;
    std::optional<std::int64_t> failed;

    static Stats fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

struct BulkUploadHistory {
    std::optional<Provider> provider;
    std::optional<ImportedBy> importedBy;
    std::optional<Stats> stats;
    std::optional<std::string> status;  // "INITIATED", "JOB_STARTED", "UPLOADED", …
    std::optional<std::string> id;      // "_id"
    std::optional<std::string> tenant;
    std::optional<std::string> jobType;
    std::optional<std::string> prefix;
    store::DateTime createdAt;
    store::DateTime updatedAt;  // the job's date on screen
    std::optional<std::int64_t> revision;  // "__v"
    std::optional<std::string> inputSheet;
    std::optional<std::string> outputSheet;

    // Whether the history offers the sheet that was uploaded, and the result sheet.
    bool offersInputSheet() const;
    bool offersOutputSheet() const;

    // Throws JsonFormatError for a value of the wrong kind, a nested record
    // that is not an object, or a missing or unreadable time.
    static BulkUploadHistory fromJson(const Json& json);
    Json toJson() const;
};

}  // namespace tuvek
