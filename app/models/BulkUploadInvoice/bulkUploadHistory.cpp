/*
 * Reads the record of a bulk upload from JSON and writes it back under the same keys.
 * BulkUploadHistory::fromJson passes the nested provider, importedBy and stats objects to their
 * own readers, and toJson follows the same path outward. A key renamed on one side must be renamed
 * on the other, or a record no longer survives the round trip. Which sheets are offered is judged
 * from the status alone.
 */
#include "models/BulkUploadInvoice/bulkUploadHistory.h"

#include "text/isoTime.h"

namespace tuvek {

namespace {

// An unset value is written as an explicit null, so its key is present in the output either way.
Json orNullJson(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json orNullJson(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

Provider Provider::fromJson(const JsonObjectReader& json) { return {json.optionalText("_id")}; }

Json Provider::toJson() const {
    Json j = Json::object();
    j["_id"] = orNullJson(id);
    return j;
}

ImportedBy ImportedBy::fromJson(const JsonObjectReader& json) {
    ImportedBy b;
    // The key here is plain "id", while Provider and the history itself use "_id".
    b.id = json.optionalText("id");
    b.category = json.optionalText("category");
    return b;
}

Json ImportedBy::toJson() const {
    Json j = Json::object();
    j["id"] = orNullJson(id);
    j["category"] = orNullJson(category);
    return j;
}

Stats Stats::fromJson(const JsonObjectReader& json) {
    Stats s;
    s.totalItems = json.optionalInteger("totalItems");
    s.totalProcessed = json.optionalInteger("totalProcessed");
    s.success = json.optionalInteger("success");
    s.failed = json.optionalInteger("failed");
    return s;
}

Json Stats::toJson() const {
    Json j = Json::object();
    j["totalItems"] = orNullJson(totalItems);
    j["totalProcessed"] = orNullJson(totalProcessed);
    j["success"] = orNullJson(success);
    j["failed"] = orNullJson(failed);
    return j;
}

// An unset status differs from every text, so it passes this test and the next one, as does any
// status not named here.
bool BulkUploadHistory::offersInputSheet() const { return status != "UPLOADED" && status != "JOB_STARTED"; }

// Builds on the input test, so the output sheet is never offered without the input sheet;
// "INITIATED" offers the input sheet only.
bool BulkUploadHistory::offersOutputSheet() const { return offersInputSheet() && status != "INITIATED"; }

BulkUploadHistory BulkUploadHistory::fromJson(const Json& value) {
    const JsonObjectReader json(value);
    BulkUploadHistory h;
    // A nested object that is not there leaves its member unset, which toJson writes as null
    // rather than as an object full of nulls.
    if (const auto p = json.optionalObject("provider")) h.provider = Provider::fromJson(*p);
    if (const auto i = json.optionalObject("importedBy")) h.importedBy = ImportedBy::fromJson(*i);
    if (const auto s = json.optionalObject("stats")) h.stats = Stats::fromJson(*s);
    h.status = json.optionalText("status");
    h.id = json.optionalText("_id");
    h.tenant = json.optionalText("tenant");
    h.jobType = json.optionalText("jobType");
    h.prefix = json.optionalText("prefix");
    h.createdAt = json.isoDateTime("createdAt");
    h.updatedAt = json.isoDateTime("updatedAt");
    h.revision = json.optionalInteger("__v");
    h.inputSheet = json.optionalText("inputSheet");
    h.outputSheet = json.optionalText("outputSheet");
    return h;
}

Json BulkUploadHistory::toJson() const {
    Json j = Json::object();
    j["provider"] = provider ? provider->toJson() : Json(nullptr);
    j["importedBy"] = importedBy ? importedBy->toJson() : Json(nullptr);
    j["stats"] = stats ? stats->toJson() : Json(nullptr);
    j["status"] = orNullJson(status);
    j["_id"] = orNullJson(id);
    j["tenant"] = orNullJson(tenant);
    j["jobType"] = orNullJson(jobType);
    j["prefix"] = orNullJson(prefix);
    // The two times are held as parsed values, so the text written is isoText's form and need not
    // match the text read.
    j["createdAt"] = isoText(createdAt);
    j["updatedAt"] = isoText(updatedAt);
    j["__v"] = orNullJson(revision);
    j["inputSheet"] = orNullJson(inputSheet);
    j["outputSheet"] = orNullJson(outputSheet);
    return j;
}

}  // namespace tuvek
