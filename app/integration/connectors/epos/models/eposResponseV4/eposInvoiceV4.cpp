/*
 * Maps the ePOS v4 transaction and its nested objects to and from JSON. Each type has one table
 * that pairs a JSON key with a member, and the same table serves reading and writing. Nested
 * objects and list elements are handled through the tables of their own types, so a transaction's
 * table leads on to those of its lines, taxes and tenders. Lists go through listField, which keeps
 * "absent" apart from "empty", a difference eposTransformService relies on when it demands
 * "Taxes".
 */
#include "integration/connectors/epos/models/eposResponseV4/eposInvoiceV4.h"

namespace tuvek {

using namespace epos;

namespace {

// A list that stays absent when its key is missing or null, so a transaction
// without "Taxes" is told apart from one with none.
template <class T, class E>
typename JsonFields<T>::Field listField(std::string key, std::optional<std::vector<E>> T::*member) {
    // Both lambdas hold their own copy of the key, because the field lives on in a static table
    // after this call. A present "[]" gives an empty vector, a missing key nullopt; the explicit
    // reset also clears a list left in a reused object.
    auto read = [key, member](const JsonObjectReader& json, T& out) {
        if (json.has(key))
            out.*member = json_detail::readPresent<std::vector<E>>(json, key, JsonRule::strict);
        else
            out.*member = std::nullopt;
    };
    // The key is written whether or not the list is there; writeValue decides what stands for an
    // absent one.
    auto write = [key, member](Json& json, const T& value) { json[key] = json_detail::writeValue(value.*member); };
    return {key, std::move(read), std::move(write)};
}

}  // namespace

// Like the tables below, this one is a function-local static: built on the first call,
// thread-safely, and then shared, so the returned reference stays valid. C++ requires each
// specialisation to be declared before the first use that would instantiate it, which matters here
// because the element types' tables are defined further down.
template <>
const JsonFields<EposInvoiceV4>& jsonFieldsOf<EposInvoiceV4>() {
    using I = EposInvoiceV4;
    // ReferenceCode has its own reader because it is a plain text and not an optional: a missing
    // code is read as "". It is written back as "" too, so the difference between missing and
    // empty is not kept.
    static const JsonFields<I> table{
        jsonField("Id", &I::id),
        jsonField("CustomerId", &I::customerId),
        jsonField("StaffId", &I::staffId),
        jsonField("TableId", &I::tableId),
        jsonField("DeviceId", &I::deviceId),
        jsonField("Device", &I::device),
        jsonField("DateTime", &I::dateTime),
        jsonField("StatusId", &I::statusId),
        jsonField("Barcode", &I::barcode),
        jsonField("ServiceType", &I::serviceType),
        jsonField("TotalAmount", &I::totalAmount),
        jsonField("ServiceCharge", &I::serviceCharge),
        jsonField("Gratuity", &I::gratuity),
        jsonField("DiscountValue", &I::discountValue),
        jsonField("NonDiscountable", &I::nonDiscountable),
        jsonField("NonTax", &I::nonTax),
        jsonField("DiscountReasonId", &I::discountReasonId),
        {"ReferenceCode",
         [](const JsonObjectReader& json, I& out) { out.referenceCode = json.optionalText("ReferenceCode").value_or(""); },
         [](Json& json, const I& value) { json["ReferenceCode"] = value.referenceCode; }},
        jsonField("Table", &I::table),
        listField("TransactionItems", &I::transactionItems),
        listField("MiscProductItems", &I::miscProductItems),
        listField("OtherItems", &I::otherItems),
        listField("Tenders", &I::tenders),
        listField("OtherTenders", &I::otherTenders),
        listField("TransactionDetails", &I::transactionDetails),
        listField("Taxes", &I::taxes),
        jsonField("AdjustStock", &I::adjustStock),
    };
    return table;
}

// Describes the nested object under the transaction's "Table" key; the invoice conversion does not
// use it.
template <>
const JsonFields<Table>& jsonFieldsOf<Table>() {
    static const JsonFields<Table> table{
        jsonField("TableId", &Table::tableId),
        jsonField("Covers", &Table::covers),
        jsonField("Seats", &Table::seats),
    };
    return table;
}

// Tax of a whole transaction. The converTax template takes this type and ItemTax alike, so Amount,
// Name and Rate must keep the same member names in both.
template <>
const JsonFields<Tax>& jsonFieldsOf<Tax>() {
    static const JsonFields<Tax> table{
        jsonField("TaxRateId", &Tax::taxRateId),     jsonField("Name", &Tax::name),
        jsonField("Rate", &Tax::rate),               jsonField("Amount", &Tax::amount),
        jsonField("TransactionId", &Tax::transactionId),
    };
    return table;
}

// Tax of a single line. It differs from Tax in pointing to a TransactionItemId, which the
// conversion uses as revenue code when none is configured.
template <>
const JsonFields<ItemTax>& jsonFieldsOf<ItemTax>() {
    static const JsonFields<ItemTax> table{
        jsonField("TaxRateId", &ItemTax::taxRateId), jsonField("Name", &ItemTax::name),
        jsonField("Rate", &ItemTax::rate),           jsonField("Amount", &ItemTax::amount),
        jsonField("TransactionItemId", &ItemTax::transactionItemId),
    };
    return table;
}

// Display and printing details, carried through JSON but not read by the invoice conversion.
template <>
const JsonFields<TransactionDetail>& jsonFieldsOf<TransactionDetail>() {
    using D = TransactionDetail;
    static const JsonFields<D> table{
        jsonField("Name", &D::name),
        jsonField("Value", &D::value),
        jsonField("ShowOnTill", &D::showOnTill),
        jsonField("PrintOnOrder", &D::printOnOrder),
        jsonField("PrintOnReceipt", &D::printOnReceipt),
    };
    return table;
}

template <>
const JsonFields<Other>& jsonFieldsOf<Other>() {
    static const JsonFields<Other> table{
        jsonField("ItemTypeId", &Other::itemTypeId),
        jsonField("ItemType", &Other::itemType),
        jsonField("Amount", &Other::amount),
    };
    return table;
}

// Payments are carried along only: the invoice's totals come from the transaction's amounts, not
// from its tenders.
template <>
const JsonFields<Tender>& jsonFieldsOf<Tender>() {
    static const JsonFields<Tender> table{
        jsonField("TenderTypeId", &Tender::tenderTypeId),
        jsonField("Amount", &Tender::amount),
        jsonField("ChangeGiven", &Tender::changeGiven),
        jsonField("IsCashback", &Tender::isCashback),
    };
    return table;
}

// Has a Name of its own, which TransactionItem lacks. Its taxes use listField, so an item without
// the key stays distinct from one with an empty list.
template <>
const JsonFields<MiscProductItem>& jsonFieldsOf<MiscProductItem>() {
    using M = MiscProductItem;
    static const JsonFields<M> table{
        jsonField("Id", &M::id),
        jsonField("TransactionId", &M::transactionId),
        jsonField("Name", &M::name),
        jsonField("UnitPrice", &M::unitPrice),
        jsonField("UnitPriceExcTax", &M::unitPriceExcTax),
        jsonField("PrintOnOrder", &M::printOnOrder),
        jsonField("RefundReasonId", &M::refundReasonId),
        jsonField("TaxAmount", &M::taxAmount),
        jsonField("TaxGroupId", &M::taxGroupId),
        listField("Taxes", &M::taxes),
        jsonField("Quantity", &M::quantity),
    };
    return table;
}

// Amount and AmountIncTax are separate members, so neither is derived from the other when reading
// or writing.
template <>
const JsonFields<ContainerFees>& jsonFieldsOf<ContainerFees>() {
    using F = ContainerFees;
    static const JsonFields<F> table{
        jsonField("ContainerFeeId", &F::containerFeeId),
        jsonField("Name", &F::name),
        jsonField("Rate", &F::rate),
        jsonField("Amount", &F::amount),
        jsonField("AmountIncTax", &F::amountIncTax),
    };
    return table;
}

// Holds two parallel groups, the selling side and the cost side, whose keys differ mainly by the
// "CostPrice" prefix. A key paired with the other group's member of the same type would compile
// without complaint, so check the pairs when editing.
template <>
const JsonFields<MeasurementDetails>& jsonFieldsOf<MeasurementDetails>() {
    using M = MeasurementDetails;
    static const JsonFields<M> table{
        jsonField("TransactionItemId", &M::transactionItemId),
        jsonField("MeasurementSchemeItemId", &M::measurementSchemeItemId),
        jsonField("UnitPrice", &M::unitPrice),
        jsonField("UnitPriceExcTax", &M::unitPriceExcTax),
        jsonField("UnitPriceFactor", &M::unitPriceFactor),
        jsonField("MeasurementUnit", &M::measurementUnit),
        jsonField("UnitVolume", &M::unitVolume),
        jsonField("CostPriceMeasurementSchemeItemId", &M::costPriceMeasurementSchemeItemId),
        jsonField("CostPrice", &M::costPrice),
        jsonField("CostPriceFactor", &M::costPriceFactor),
        jsonField("CostPriceMeasurementUnit", &M::costPriceMeasurementUnit),
        jsonField("CostPriceUnitVolume", &M::costPriceUnitVolume),
        jsonField("Quantity", &M::quantity),
    };
    return table;
}

template <>
const JsonFields<MultipleChoiceItem>& jsonFieldsOf<MultipleChoiceItem>() {
    // No keys are mapped, so nothing inside an element is carried over. The typed empty list
    // selects the constructor that takes fields; bare braces would ask for a default constructor
    // instead if there is one.
    static const JsonFields<MultipleChoiceItem> table{std::initializer_list<JsonFields<MultipleChoiceItem>::Field>{}};
    return table;
}

// The lines that become invoice items. The conversion throws when UnitPrice, UnitPriceExcTax,
// TaxAmount or Quantity is absent, counts an absent DiscountAmount as 0 and turns an absent
// ProductId into "null". A renamed key here would therefore show up there as a missing value.
template <>
const JsonFields<TransactionItem>& jsonFieldsOf<TransactionItem>() {
    using L = TransactionItem;
    static const JsonFields<L> table{
        jsonField("Id", &L::id),
        jsonField("TransactionId", &L::transactionId),
        jsonField("ProductId", &L::productId),
        jsonField("UnitPrice", &L::unitPrice),
        jsonField("UnitPriceExcTax", &L::unitPriceExcTax),
        jsonField("CostPrice", &L::costPrice),
        jsonField("TaxGroupId", &L::taxGroupId),
        jsonField("TaxAmount", &L::taxAmount),
        jsonField("Quantity", &L::quantity),
        jsonField("DiscountAmount", &L::discountAmount),
        jsonField("DiscountReasonId", &L::discountReasonId),
        jsonField("RefundReasonId", &L::refundReasonId),
        jsonField("Notes", &L::notes),
        jsonField("PrintOnOrder", &L::printOnOrder),
        jsonField("MultipleChoiceProductId", &L::multipleChoiceProductId),
        jsonField("ParentId", &L::parentId),
        jsonField("IsTaxExempt", &L::isTaxExempt),
        jsonField("MeasurementDetails", &L::measurementDetails),
        jsonField("ContainerFees", &L::containerFees),
        listField("Taxes", &L::taxes),
        listField("MultipleChoiceItems", &L::multipleChoiceItems),
    };
    return table;
}

}  // namespace tuvek
