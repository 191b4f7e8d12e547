/*
 * Describes a logged HTTP exchange to the record store as a table of seven optional texts; the
 * null protector fits a table without protected fields and is spelled out only to reach the
 * `bound` argument after it.
 */
#include "models/requestLogModal.h"

namespace tuvek {

RequestLogModalAdapter::RequestLogModalAdapter()
    : TableCodec(kTypeId, "RequestLogModal",
                 {
                     field(0, "method", &RequestLogModal::method),
                     field(1, "title", &RequestLogModal::title),
                     field(2, "statusCode", &RequestLogModal::statusCode),
                     field(3, "url", &RequestLogModal::url),
                     field(4, "requestBody", &RequestLogModal::requestBody),
                     field(5, "responseBody", &RequestLogModal::responseBody),
                     field(6, "headers", &RequestLogModal::headers),
                 },
                 nullptr, /*bound=*/false) {}

}  // namespace tuvek
