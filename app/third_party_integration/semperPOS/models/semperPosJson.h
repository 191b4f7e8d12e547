#pragma once

// Strict readers of the Semper POS invoice reply (the records live in
// models/semperPos.h). A value of the wrong kind anywhere throws
// JsonFormatError naming its key, and the whole reply is dropped.

#include "models/jsonReader.h"
#include "models/semperPos.h"

namespace tuvek::semper {

// The reply object: "VerificationCode" (text or null) and "Invoices" (array of
// objects; absent or null: none).
SemperPosModal semperPosModalFromJson(const Json& json);

SemperPosInvoice semperPosInvoiceFromJson(const JsonObjectReader& json);
BilledTo billedToFromJson(const JsonObjectReader& json);
Items itemsFromJson(const JsonObjectReader& json);

}  // namespace tuvek::semper
