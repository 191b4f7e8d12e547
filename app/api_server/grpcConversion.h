#pragma once

// Between the gRPC messages of package "invoice" and the invoice records.
// Pure functions, safe on any thread.

#include "models/invoice.h"
#include "text/isoTime.h"

#include "invoice.pb.h"

namespace tuvek {

// Message to record. Absent texts read "", numbers 0, lists empty; floats are
// widened to doubles (0.1f arrives as 0.10000000149011612); every tax has a
// rate and a rate type. The invoice number is always set ("" when absent).
Customer fromRpc(const invoice::Customer& message);
Taxes fromRpc(const invoice::Taxes& message);
Items fromRpc(const invoice::Items& message);
Total fromRpc(const invoice::Total& message);
// Also throws InvoiceQueueError when `createdAt` lies outside the range the
// store can keep.
Invoice fromRpc(const invoice::CreateInvoiceRequest& message);

// The time of a Timestamp as UTC: seconds × 1,000,000 + nanos ÷ 1,000
// microseconds (the division truncates); an absent one is the epoch. Throws
// InvoiceQueueError outside the store's range (±8.64e15 ms of the epoch).
DateTime timeFromRpc(const google::protobuf::Timestamp& time);
// seconds = floor(µs ÷ 1,000,000), nanos = (µs mod 1,000,000) × 1,000, so
// times before 1970 keep non-negative nanos.
google::protobuf::Timestamp timeToRpc(const DateTime& time);

// Record to message. Null texts stay unset; doubles are narrowed to floats;
// a line's unitPrice carries its unit price.
invoice::Customer toRpc(const Customer& record);
invoice::Taxes toRpc(const Taxes& record);
invoice::Items toRpc(const Items& record);
invoice::Total toRpc(const Total& record);
invoice::CreateInvoiceResponse toRpc(const Invoice& record);

}  // namespace tuvek
