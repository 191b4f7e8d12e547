/*
 * Holds the field tables that describe how the JSON of one fetched invoice maps onto
 * ZohoBookInvoiceDetails and the records nested in it. Each jsonFieldsOf specialization pairs the
 * key texts of a reply with the members of one record type and, for some keys, names the JsonRule
 * to read them by. The tables do not call each other: the outer one, at the end, names parts such
 * as line_items or payment_options by key and member only, and the fields inside a part stand in
 * that part's own table. Nothing is computed here, and no table keeps data of a reply.
 */
#include "integration/connectors/zohoBook/model/invoiceDetails.h"

namespace tuvek {

using namespace zoho;

// An explicit specialization has to be declared before any code that would otherwise instantiate
// jsonFieldsOf for the type. A new record type therefore needs a declaration its users can see, as
// invoice.h gives for the types of the list, as well as a definition like this one. The same goes
// for each specialization below.
template <>
const JsonFields<LineItemTaxes>& jsonFieldsOf<LineItemTaxes>() {
    // Built on the first call and kept until the program ends; the language guarantees a single
    // initialization even when two threads arrive together. Being local, the table also does not
    // depend on the order in which source files set up their globals. The entries are given
    // pointers to members, not to an object, so one table serves any number of records.
    static const JsonFields<LineItemTaxes> table{
        jsonField("tax_id", &LineItemTaxes::taxId),
        jsonField("tax_name", &LineItemTaxes::taxName),
        jsonField("tax_amount", &LineItemTaxes::taxAmount),
    };
    // Returning a reference is sound only because the table is static; with a plain local the
    // caller would be left with a dangling one.
    return table;
}

// The name is written with zoho:: although the using directive above would find it. Qualified, it
// stays unambiguous even when tuvek holds a Taxes of its own; unqualified, the two would clash.
template <>
const JsonFields<zoho::Taxes>& jsonFieldsOf<zoho::Taxes>() {
    // Both keys also stand in the table of LineItemTaxes, which has tax_id besides. The tables are
    // chosen by record type, so the same key text in two of them does not collide, and a key added
    // to one does not reach the other.
    static const JsonFields<zoho::Taxes> table{
        jsonField("tax_name", &zoho::Taxes::taxName),
        jsonField("tax_amount", &zoho::Taxes::taxAmount),
    };
    return table;
}

// The key text has to match the reply letter for letter, and the compiler cannot check it: a
// misspelled member fails to build, while a misspelled key builds and simply never finds its
// value.
template <>
const JsonFields<BillingAddress>& jsonFieldsOf<BillingAddress>() {
    // street, address and street2 are three entries with a member each, and none names a second
    // key to fall back on. A reply that holds only address puts nothing into street, so code that
    // wants one address line has to choose between the members itself.
    static const JsonFields<BillingAddress> table{
        jsonField("street", &BillingAddress::street),
        jsonField("address", &BillingAddress::address),
        jsonField("street2", &BillingAddress::street2),
        jsonField("city", &BillingAddress::city),
        jsonField("state", &BillingAddress::state),
        jsonField("zip", &BillingAddress::zip),
        jsonField("country", &BillingAddress::country),
        jsonField("fax", &BillingAddress::fax),
        jsonField("phone", &BillingAddress::phone),
        jsonField("attention", &BillingAddress::attention),
    };
    return table;
}

// Close to BillingAddress but not the same set: eight keys are shared, state_code is found only
// here, and street and attention only there. That makes nine entries against ten, so neither table
// can stand in for the other, and a change to the shared keys has to be made in both.
template <>
const JsonFields<CustomerDefaultBillingAddress>& jsonFieldsOf<CustomerDefaultBillingAddress>() {
    // state and state_code go to separate members. Neither is derived from the other, so a reply
    // with just one of them fills just that one.
    static const JsonFields<CustomerDefaultBillingAddress> table{
        jsonField("zip", &CustomerDefaultBillingAddress::zip),
        jsonField("country", &CustomerDefaultBillingAddress::country),
        jsonField("address", &CustomerDefaultBillingAddress::address),
        jsonField("city", &CustomerDefaultBillingAddress::city),
        jsonField("phone", &CustomerDefaultBillingAddress::phone),
        jsonField("street2", &CustomerDefaultBillingAddress::street2),
        jsonField("state", &CustomerDefaultBillingAddress::state),
        jsonField("fax", &CustomerDefaultBillingAddress::fax),
        jsonField("state_code", &CustomerDefaultBillingAddress::stateCode),
    };
    return table;
}

// Describes one person of an invoice. The outer table has two similar keys, contact_persons and
// contact_persons_details, bound to different members; a change meant for one is easily made to
// the other.
template <>
const JsonFields<ContactPersonsDetails>& jsonFieldsOf<ContactPersonsDetails>() {
    // email is also a key of the outer table. Each is bound to a member of its own record type, so
    // the address of a contact person does not overwrite the one on the invoice. photo_url is
    // bound like the other fields; nothing here loads what it points to.
    static const JsonFields<ContactPersonsDetails> table{
        jsonField("contact_person_id", &ContactPersonsDetails::contactPersonId),
        jsonField("first_name", &ContactPersonsDetails::firstName),
        jsonField("last_name", &ContactPersonsDetails::lastName),
        jsonField("email", &ContactPersonsDetails::email),
        jsonField("phone", &ContactPersonsDetails::phone),
        jsonField("mobile", &ContactPersonsDetails::mobile),
        jsonField("photo_url", &ContactPersonsDetails::photoUrl),
        jsonField("is_primary_contact", &ContactPersonsDetails::isPrimaryContact),
    };
    return table;
}

// A table with one entry, needed because payment_gateways lies one level down, inside the
// payment_options object, and so cannot be reached by a key of the outer table.
template <>
const JsonFields<PaymentOptions>& jsonFieldsOf<PaymentOptions>() {
    // Two entries decide how the gateways are read: this one puts the list rule on the inner
    // array, while payment_options in the outer table names no rule for the object around it.
    // Changing one leaves the other as it is.
    static const JsonFields<PaymentOptions> table{
        jsonField("payment_gateways", &PaymentOptions::paymentGateways, JsonRule::list),
    };
    return table;
}

// Each of the 38 entries names its rule: 31 use orDefault, 2 numberOrText and 5 list. An entry
// added without a rule would get the default of jsonField instead and be read differently from its
// neighbours, so the third argument must not be forgotten here.
template <>
const JsonFields<LineItems>& jsonFieldsOf<LineItems>() {
    // The rule goes by key, not by the look of the value: tax_percentage and purchase_rate take
    // numberOrText, while rate, bcy_rate, quantity and item_total take orDefault. In the same way
    // line_item_taxes is under orDefault, although discounts, tags, documents and the other two
    // array keys are under list. Check the rule of the exact key before copying a line for a new
    // field.
    static const JsonFields<LineItems> table{
        jsonField("line_item_id", &LineItems::lineItemId, JsonRule::orDefault),
        jsonField("item_id", &LineItems::itemId, JsonRule::orDefault),
        jsonField("name", &LineItems::name, JsonRule::orDefault),
        jsonField("internal_name", &LineItems::internalName, JsonRule::orDefault),
        jsonField("description", &LineItems::description, JsonRule::orDefault),
        jsonField("unit", &LineItems::unit, JsonRule::orDefault),
        jsonField("account_id", &LineItems::accountId, JsonRule::orDefault),
        jsonField("account_name", &LineItems::accountName, JsonRule::orDefault),
        jsonField("header_id", &LineItems::headerId, JsonRule::orDefault),
        jsonField("header_name", &LineItems::headerName, JsonRule::orDefault),
        jsonField("pricebook_id", &LineItems::pricebookId, JsonRule::orDefault),
        jsonField("tax_id", &LineItems::taxId, JsonRule::orDefault),
        jsonField("tax_name", &LineItems::taxName, JsonRule::orDefault),
        jsonField("tax_type", &LineItems::taxType, JsonRule::orDefault),
        jsonField("image_document_id", &LineItems::imageDocumentId, JsonRule::orDefault),
        jsonField("bill_id", &LineItems::billId, JsonRule::orDefault),
        jsonField("bill_item_id", &LineItems::billItemId, JsonRule::orDefault),
        jsonField("project_id", &LineItems::projectId, JsonRule::orDefault),
        jsonField("expense_id", &LineItems::expenseId, JsonRule::orDefault),
        jsonField("item_type", &LineItems::itemType, JsonRule::orDefault),
        jsonField("expense_receipt_name", &LineItems::expenseReceiptName, JsonRule::orDefault),
        jsonField("salesorder_item_id", &LineItems::salesorderItemId, JsonRule::orDefault),
        jsonField("item_order", &LineItems::itemOrder, JsonRule::orDefault),
        jsonField("cost_amount", &LineItems::costAmount, JsonRule::orDefault),
        jsonField("quantity", &LineItems::quantity, JsonRule::orDefault),
        jsonField("discount_amount", &LineItems::discountAmount, JsonRule::orDefault),
        jsonField("discount", &LineItems::discount, JsonRule::orDefault),
        jsonField("bcy_rate", &LineItems::bcyRate, JsonRule::orDefault),
        jsonField("rate", &LineItems::rate, JsonRule::orDefault),
        jsonField("item_total", &LineItems::itemTotal, JsonRule::orDefault),
        jsonField("tax_percentage", &LineItems::taxPercentage, JsonRule::numberOrText),
        jsonField("purchase_rate", &LineItems::purchaseRate, JsonRule::numberOrText),
        jsonField("discounts", &LineItems::discounts, JsonRule::list),
        jsonField("item_custom_fields", &LineItems::itemCustomFields, JsonRule::list),
        jsonField("tags", &LineItems::tags, JsonRule::list),
        jsonField("documents", &LineItems::documents, JsonRule::list),
        jsonField("time_entry_ids", &LineItems::timeEntryIds, JsonRule::list),
        jsonField("line_item_taxes", &LineItems::lineItemTaxes, JsonRule::orDefault),
    };
    // Quantity, rate, discounts and item_total are handed on as separate values; no entry checks
    // that they agree with each other.
    return table;
}

// No entry is marked required, unlike invoices in the table of the list page. A match with this
// table is therefore no proof that the reply held an invoice_id or invoice_number, and code that
// needs one has to look at the member. Adding a field has a price too: the run leaves out a detail
// that does not match its model, so each further entry is one more value that can cost the whole
// invoice.
template <>
const JsonFields<ZohoBookInvoiceDetails>& jsonFieldsOf<ZohoBookInvoiceDetails>() {
    // Many keys differ by a word, so check both halves of a line. If the members of sub_total and
    // tax_total were swapped and share a type, it would still build, and a reply with 100 and 19
    // would give subTotal 19 and taxTotal 100. The bcy_ keys, the _formatted keys and the shipping
    // charges exclusive and inclusive of tax are separate values of the reply, none worked out
    // from another. deliverychallans has no underscore, unlike shipping_bills. Among the array
    // keys line_items is under orDefault where the others take list; reminders_sent and
    // no_of_copies take numberOrText.
    static const JsonFields<ZohoBookInvoiceDetails> table{
        jsonField("invoice_id", &ZohoBookInvoiceDetails::invoiceId),
        jsonField("invoice_number", &ZohoBookInvoiceDetails::invoiceNumber),
        jsonField("date", &ZohoBookInvoiceDetails::date),
        jsonField("due_date", &ZohoBookInvoiceDetails::dueDate),
        jsonField("offline_created_date_with_time", &ZohoBookInvoiceDetails::offlineCreatedDateWithTime),
        jsonField("customer_id", &ZohoBookInvoiceDetails::customerId),
        jsonField("customer_name", &ZohoBookInvoiceDetails::customerName),
        jsonField("email", &ZohoBookInvoiceDetails::email),
        jsonField("currency_id", &ZohoBookInvoiceDetails::currencyId),
        jsonField("invoice_source", &ZohoBookInvoiceDetails::invoiceSource),
        jsonField("currency_code", &ZohoBookInvoiceDetails::currencyCode),
        jsonField("currency_symbol", &ZohoBookInvoiceDetails::currencySymbol),
        jsonField("currency_name_formatted", &ZohoBookInvoiceDetails::currencyNameFormatted),
        jsonField("status", &ZohoBookInvoiceDetails::status),
        jsonField("recurring_invoice_id", &ZohoBookInvoiceDetails::recurringInvoiceId),
        jsonField("payment_terms_label", &ZohoBookInvoiceDetails::paymentTermsLabel),
        jsonField("zcrm_potential_id", &ZohoBookInvoiceDetails::zcrmPotentialId),
        jsonField("zcrm_potential_name", &ZohoBookInvoiceDetails::zcrmPotentialName),
        jsonField("reference_number", &ZohoBookInvoiceDetails::referenceNumber),
        jsonField("discount_type", &ZohoBookInvoiceDetails::discountType),
        jsonField("tax_override_preference", &ZohoBookInvoiceDetails::taxOverridePreference),
        jsonField("adjustment_description", &ZohoBookInvoiceDetails::adjustmentDescription),
        jsonField("shipping_charge_tax_id", &ZohoBookInvoiceDetails::shippingChargeTaxId),
        jsonField("shipping_charge_tax_name", &ZohoBookInvoiceDetails::shippingChargeTaxName),
        jsonField("shipping_charge_tax_type", &ZohoBookInvoiceDetails::shippingChargeTaxType),
        jsonField("shipping_charge_tax_percentage", &ZohoBookInvoiceDetails::shippingChargeTaxPercentage),
        jsonField("shipping_charge_tax", &ZohoBookInvoiceDetails::shippingChargeTax),
        jsonField("bcy_shipping_charge_tax", &ZohoBookInvoiceDetails::bcyShippingChargeTax),
        jsonField("shipping_charge_tax_formatted", &ZohoBookInvoiceDetails::shippingChargeTaxFormatted),
        jsonField("shipping_charge_exclusive_of_tax_formatted", &ZohoBookInvoiceDetails::shippingChargeExclusiveOfTaxFormatted),
        jsonField("shipping_charge_inclusive_of_tax_formatted", &ZohoBookInvoiceDetails::shippingChargeInclusiveOfTaxFormatted),
        jsonField("transaction_rounding_type", &ZohoBookInvoiceDetails::transactionRoundingType),
        jsonField("contact_category", &ZohoBookInvoiceDetails::contactCategory),
        jsonField("tax_rounding", &ZohoBookInvoiceDetails::taxRounding),
        jsonField("payment_expected_date", &ZohoBookInvoiceDetails::paymentExpectedDate),
        jsonField("last_payment_date", &ZohoBookInvoiceDetails::lastPaymentDate),
        jsonField("attachment_name", &ZohoBookInvoiceDetails::attachmentName),
        jsonField("computation_type", &ZohoBookInvoiceDetails::computationType),
        jsonField("merchant_id", &ZohoBookInvoiceDetails::merchantId),
        jsonField("merchant_name", &ZohoBookInvoiceDetails::merchantName),
        jsonField("ecomm_operator_id", &ZohoBookInvoiceDetails::ecommOperatorId),
        jsonField("ecomm_operator_name", &ZohoBookInvoiceDetails::ecommOperatorName),
        jsonField("salesorder_id", &ZohoBookInvoiceDetails::salesorderId),
        jsonField("salesorder_number", &ZohoBookInvoiceDetails::salesorderNumber),
        jsonField("salesperson_id", &ZohoBookInvoiceDetails::salespersonId),
        jsonField("salesperson_name", &ZohoBookInvoiceDetails::salespersonName),
        jsonField("last_reminder_sent_date", &ZohoBookInvoiceDetails::lastReminderSentDate),
        jsonField("next_reminder_date_formatted", &ZohoBookInvoiceDetails::nextReminderDateFormatted),
        jsonField("client_viewed_time", &ZohoBookInvoiceDetails::clientViewedTime),
        jsonField("submitter_id", &ZohoBookInvoiceDetails::submitterId),
        jsonField("approver_id", &ZohoBookInvoiceDetails::approverId),
        jsonField("submitted_date", &ZohoBookInvoiceDetails::submittedDate),
        jsonField("submitted_by", &ZohoBookInvoiceDetails::submittedBy),
        jsonField("submitted_by_name", &ZohoBookInvoiceDetails::submittedByName),
        jsonField("submitted_by_email", &ZohoBookInvoiceDetails::submittedByEmail),
        jsonField("submitted_by_photo_url", &ZohoBookInvoiceDetails::submittedByPhotoUrl),
        jsonField("template_id", &ZohoBookInvoiceDetails::templateId),
        jsonField("template_name", &ZohoBookInvoiceDetails::templateName),
        jsonField("template_type", &ZohoBookInvoiceDetails::templateType),
        jsonField("notes", &ZohoBookInvoiceDetails::notes),
        jsonField("terms", &ZohoBookInvoiceDetails::terms),
        jsonField("invoice_url", &ZohoBookInvoiceDetails::invoiceUrl),
        jsonField("subject_content", &ZohoBookInvoiceDetails::subjectContent),
        jsonField("last_modified_time", &ZohoBookInvoiceDetails::lastModifiedTime),
        jsonField("created_date", &ZohoBookInvoiceDetails::createdDate),
        jsonField("created_by_id", &ZohoBookInvoiceDetails::createdById),
        jsonField("last_modified_by_id", &ZohoBookInvoiceDetails::lastModifiedById),
        jsonField("page_width", &ZohoBookInvoiceDetails::pageWidth),
        jsonField("page_height", &ZohoBookInvoiceDetails::pageHeight),
        jsonField("orientation", &ZohoBookInvoiceDetails::orientation),
        jsonField("is_backorder", &ZohoBookInvoiceDetails::isBackorder),
        jsonField("sales_channel", &ZohoBookInvoiceDetails::salesChannel),
        jsonField("color_code", &ZohoBookInvoiceDetails::colorCode),
        jsonField("current_sub_status_id", &ZohoBookInvoiceDetails::currentSubStatusId),
        jsonField("current_sub_status", &ZohoBookInvoiceDetails::currentSubStatus),
        jsonField("estimate_id", &ZohoBookInvoiceDetails::estimateId),
        jsonField("schedule_time", &ZohoBookInvoiceDetails::scheduleTime),
        jsonField("payment_made", &ZohoBookInvoiceDetails::paymentMade),
        jsonField("exchange_rate", &ZohoBookInvoiceDetails::exchangeRate),
        jsonField("sub_total", &ZohoBookInvoiceDetails::subTotal),
        jsonField("tax_total", &ZohoBookInvoiceDetails::taxTotal),
        jsonField("discount_total", &ZohoBookInvoiceDetails::discountTotal),
        jsonField("discount_percent", &ZohoBookInvoiceDetails::discountPercent),
        jsonField("discount", &ZohoBookInvoiceDetails::discount),
        jsonField("discount_applied_on_amount", &ZohoBookInvoiceDetails::discountAppliedOnAmount),
        jsonField("adjustment", &ZohoBookInvoiceDetails::adjustment),
        jsonField("shipping_charge_exclusive_of_tax", &ZohoBookInvoiceDetails::shippingChargeExclusiveOfTax),
        jsonField("shipping_charge_inclusive_of_tax", &ZohoBookInvoiceDetails::shippingChargeInclusiveOfTax),
        jsonField("shipping_charge", &ZohoBookInvoiceDetails::shippingCharge),
        jsonField("bcy_shipping_charge", &ZohoBookInvoiceDetails::bcyShippingCharge),
        jsonField("bcy_adjustment", &ZohoBookInvoiceDetails::bcyAdjustment),
        jsonField("bcy_sub_total", &ZohoBookInvoiceDetails::bcySubTotal),
        jsonField("bcy_discount_total", &ZohoBookInvoiceDetails::bcyDiscountTotal),
        jsonField("bcy_tax_total", &ZohoBookInvoiceDetails::bcyTaxTotal),
        jsonField("bcy_total", &ZohoBookInvoiceDetails::bcyTotal),
        jsonField("total", &ZohoBookInvoiceDetails::total),
        jsonField("balance", &ZohoBookInvoiceDetails::balance),
        jsonField("write_off_amount", &ZohoBookInvoiceDetails::writeOffAmount),
        jsonField("roundoff_value", &ZohoBookInvoiceDetails::roundoffValue),
        jsonField("sub_total_inclusive_of_tax", &ZohoBookInvoiceDetails::subTotalInclusiveOfTax),
        jsonField("payment_discount", &ZohoBookInvoiceDetails::paymentDiscount),
        jsonField("unused_retainer_payments", &ZohoBookInvoiceDetails::unusedRetainerPayments),
        jsonField("credits_applied", &ZohoBookInvoiceDetails::creditsApplied),
        jsonField("tax_amount_withheld", &ZohoBookInvoiceDetails::taxAmountWithheld),
        jsonField("payment_terms", &ZohoBookInvoiceDetails::paymentTerms),
        jsonField("price_precision", &ZohoBookInvoiceDetails::pricePrecision),
        jsonField("payment_reminder_enabled", &ZohoBookInvoiceDetails::paymentReminderEnabled),
        jsonField("is_autobill_enabled", &ZohoBookInvoiceDetails::isAutobillEnabled),
        jsonField("inprocess_transaction_present", &ZohoBookInvoiceDetails::inprocessTransactionPresent),
        jsonField("allow_partial_payments", &ZohoBookInvoiceDetails::allowPartialPayments),
        jsonField("is_discount_before_tax", &ZohoBookInvoiceDetails::isDiscountBeforeTax),
        jsonField("is_inclusive_tax", &ZohoBookInvoiceDetails::isInclusiveTax),
        jsonField("can_send_invoice_sms", &ZohoBookInvoiceDetails::canSendInvoiceSms),
        jsonField("stop_reminder_until_payment_expected_date", &ZohoBookInvoiceDetails::stopReminderUntilPaymentExpectedDate),
        jsonField("ach_supported", &ZohoBookInvoiceDetails::achSupported),
        jsonField("ach_payment_initiated", &ZohoBookInvoiceDetails::achPaymentInitiated),
        jsonField("reader_offline_payment_initiated", &ZohoBookInvoiceDetails::readerOfflinePaymentInitiated),
        jsonField("is_emailed", &ZohoBookInvoiceDetails::isEmailed),
        jsonField("is_viewed_by_client", &ZohoBookInvoiceDetails::isViewedByClient),
        jsonField("can_send_in_mail", &ZohoBookInvoiceDetails::canSendInMail),
        jsonField("is_client_review_settings_enabled", &ZohoBookInvoiceDetails::isClientReviewSettingsEnabled),
        jsonField("show_no_of_copies", &ZohoBookInvoiceDetails::showNoOfCopies),
        jsonField("includes_package_tracking_info", &ZohoBookInvoiceDetails::includesPackageTrackingInfo),
        jsonField("reminders_sent", &ZohoBookInvoiceDetails::remindersSent, JsonRule::numberOrText),
        jsonField("no_of_copies", &ZohoBookInvoiceDetails::noOfCopies, JsonRule::numberOrText),
        jsonField("customer_custom_fields", &ZohoBookInvoiceDetails::customerCustomFields, JsonRule::list),
        jsonField("custom_fields", &ZohoBookInvoiceDetails::customFields, JsonRule::list),
        jsonField("documents", &ZohoBookInvoiceDetails::documents, JsonRule::list),
        jsonField("deliverychallans", &ZohoBookInvoiceDetails::deliverychallans, JsonRule::list),
        jsonField("salesorders", &ZohoBookInvoiceDetails::salesorders, JsonRule::list),
        jsonField("shipping_bills", &ZohoBookInvoiceDetails::shippingBills, JsonRule::list),
        jsonField("sub_statuses", &ZohoBookInvoiceDetails::subStatuses, JsonRule::list),
        jsonField("approvers_list", &ZohoBookInvoiceDetails::approversList, JsonRule::list),
        jsonField("line_items", &ZohoBookInvoiceDetails::lineItems, JsonRule::orDefault),
        jsonField("taxes", &ZohoBookInvoiceDetails::taxes, JsonRule::list),
        jsonField("contact_persons", &ZohoBookInvoiceDetails::contactPersons, JsonRule::list),
        jsonField("contact_persons_details", &ZohoBookInvoiceDetails::contactPersonsDetails, JsonRule::list),
        jsonField("payment_options", &ZohoBookInvoiceDetails::paymentOptions),
        jsonField("billing_address", &ZohoBookInvoiceDetails::billingAddress),
        jsonField("shipping_address", &ZohoBookInvoiceDetails::shippingAddress),
        jsonField("customer_default_billing_address", &ZohoBookInvoiceDetails::customerDefaultBillingAddress),
        jsonField("created_time", &ZohoBookInvoiceDetails::createdTime),
    };
    // One const table is shared by all callers, including the several detail replies a run has
    // under way at a time. Anything that belongs to a single reply has to live in the record being
    // filled, not in the table.
    return table;
}

}  // namespace tuvek
