#pragma once

// The JSON of the Semper POS invoice reply (the records live in
// models/semperPos.h), one field table per record. A value of the wrong kind
// anywhere throws JsonFormatError naming its key, and the whole reply is dropped.

#include "models/semperPos.h"
#include "integration/engine/jsonFields.h"

namespace tuvek {

template <>
const JsonFields<semper::SemperPosModal>& jsonFieldsOf<semper::SemperPosModal>();
template <>
const JsonFields<semper::SemperPosInvoice>& jsonFieldsOf<semper::SemperPosInvoice>();
template <>
const JsonFields<semper::BilledTo>& jsonFieldsOf<semper::BilledTo>();
template <>
const JsonFields<semper::Items>& jsonFieldsOf<semper::Items>();

namespace semper {

// The reply object: "VerificationCode" (text or null) and "Invoices" (array of
// objects; absent or null: none).
SemperPosModal semperPosModalFromJson(const Json& json);

}  // namespace semper
}  // namespace tuvek
