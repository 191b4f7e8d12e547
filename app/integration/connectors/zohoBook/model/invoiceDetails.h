/*
 * Gives the converter a typed copy of an invoice reply: the invoice owns its line items, taxes,
 * addresses and contacts by value, and a line item owns its own taxes. Most invoice members are
 * optional, so that absent stays apart from zero or empty, and ZohoBookTransfromService tests them
 * on that basis. Line items hold plain values with defaults instead, so there an absent text
 * cannot be told from an empty one. The jsonFieldsOf specializations at the end tie each struct to
 * its field table, and a new struct needs one as well to be read the same way.
 */
#pragma once

// One Zoho Books invoice in full, as its detail request gives it, one field
// per key. The conversion uses few of them; all are checked against their kinds.

#include "integration/engine/jsonFields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::zoho {

// Under the composite tax type the transform builds this itself, in member order, as {no id, tax
// code, amount}. Moving or inserting members would break that initialization or shift its values.
struct LineItemTaxes {
    // The first line tax's id becomes the item's revenue code when none is configured.
    std::optional<std::string> taxId;
    std::optional<std::string> taxName;
    // The conversion throws on a line tax without an amount or a name, and adds the amounts up to
    // the item's tax.
    std::optional<double> taxAmount;
};

// A tax of the invoice as a whole, not of a line. The composite split fills it in member order as
// {tax code, amount, rate}, so the order of the members matters here too.
struct Taxes {
    std::optional<std::string> taxName;
    std::optional<double> taxAmount;
    // A percentage: the conversion divides the summed rates by 100 and counts a rate that is none
    // as 0.
    std::optional<double> rate;  // not read: the composite split sets it
};

// A member added here appears in the shipping address as well, through the alias below.
struct BillingAddress {
    std::optional<std::string> street;
    std::optional<std::string> address;
    std::optional<std::string> street2;
    std::optional<std::string> city;
    std::optional<std::string> state;
    std::optional<std::string> zip;
    std::optional<std::string> country;
    std::optional<std::string> fax;
    std::optional<std::string> phone;
    std::optional<std::string> attention;
};

// The reply gives both addresses the same members.
using ShippingAddress = BillingAddress;

// Unlike BillingAddress this has a state code but neither street nor attention, so the two cannot
// share one field table.
struct CustomerDefaultBillingAddress {
    std::optional<std::string> zip;
    std::optional<std::string> country;
    std::optional<std::string> address;
    std::optional<std::string> city;
    std::optional<std::string> phone;
    std::optional<std::string> street2;
    std::optional<std::string> state;
    std::optional<std::string> fax;
    std::optional<std::string> stateCode;
};

struct ContactPersonsDetails {
    std::optional<std::string> contactPersonId;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> mobile;
    std::optional<std::string> photoUrl;
    std::optional<bool> isPrimaryContact;
};

struct PaymentOptions {
    // Kept as raw Json: the type fixes no shape for the value, so code that reads it must test its
    // kind first.
    std::optional<Json> paymentGateways;
};

// The conversion reads the item id, name, description, quantity, rate, item total, discount amount
// and taxes of a line, and none of the other members.
struct LineItems {
    std::string lineItemId;
    // This id, not lineItemId, becomes the queue item's id; an empty one is replaced by "No id
    // found".
    std::string itemId;
    std::string name;
    std::string internalName;
    std::string description;
    std::string unit;
    std::string accountId;
    std::string accountName;
    std::string headerId;
    std::string headerName;
    std::string pricebookId;
    std::string taxId;
    std::string taxName;
    std::string taxType;
    std::string imageDocumentId;
    std::string billId;
    std::string billItemId;
    std::string projectId;
    std::string expenseId;
    std::string itemType;
    std::string expenseReceiptName;
    std::string salesorderItemId;
    std::int64_t itemOrder = 0;
    std::int64_t costAmount = 0;
    // May have a fraction. The queue's item takes it rounded down, so 2.5 becomes 2, while the
    // final price is worked out from the full 2.5.
    double quantity = 0.0;
    // The item's discount is taken from here, not from discount or the discounts list.
    double discountAmount = 0.0;
    double discount = 0.0;
    double bcyRate = 0.0;
    double rate = 0.0;
    double itemTotal = 0.0;
    double taxPercentage = 0.0;
    double purchaseRate = 0.0;
    // The raw lists start as empty arrays, since a default Json would be null and not a list.
    Json discounts = Json::array();
    Json itemCustomFields = Json::array();
    Json tags = Json::array();
    Json documents = Json::array();
    Json timeEntryIds = Json::array();
    // Used as they stand under the standard tax type. The composite type puts a split of itemTotal
    // in their place, though the first one's id can still serve as the revenue code.
    std::vector<LineItemTaxes> lineItemTaxes;
};

// The conversion throws without total or discount and, under the standard tax type, without taxes.
// The other optional members may be none without stopping it.
struct ZohoBookInvoiceDetails {
    std::optional<std::string> invoiceId;
    // Also names the invoice in the conversion's error texts, where none reads "without a number".
    std::optional<std::string> invoiceNumber;
    std::optional<std::string> date;
    std::optional<std::string> dueDate;
    std::optional<std::string> offlineCreatedDateWithTime;
    std::optional<std::string> customerId;
    // Becomes the billed-to name as it is, none included.
    std::optional<std::string> customerName;
    std::optional<std::string> email;
    std::optional<std::string> currencyId;
    std::optional<std::string> invoiceSource;
    std::optional<std::string> currencyCode;
    std::optional<std::string> currencySymbol;
    std::optional<std::string> currencyNameFormatted;
    std::optional<std::string> status;
    std::optional<std::string> recurringInvoiceId;
    std::optional<std::string> paymentTermsLabel;
    std::optional<std::string> zcrmPotentialId;
    std::optional<std::string> zcrmPotentialName;
    std::optional<std::string> referenceNumber;
    std::optional<std::string> discountType;
    std::optional<std::string> taxOverridePreference;
    std::optional<std::string> adjustmentDescription;
    std::optional<std::string> shippingChargeTaxId;
    std::optional<std::string> shippingChargeTaxName;
    std::optional<std::string> shippingChargeTaxType;
    // The tax figures of the shipping charge are held as text, unlike the charge itself, so
    // arithmetic on them needs a parse first.
    std::optional<std::string> shippingChargeTaxPercentage;
    std::optional<std::string> shippingChargeTax;
    std::optional<std::string> bcyShippingChargeTax;
    std::optional<std::string> shippingChargeTaxFormatted;
    std::optional<std::string> shippingChargeExclusiveOfTaxFormatted;
    std::optional<std::string> shippingChargeInclusiveOfTaxFormatted;
    std::optional<std::string> transactionRoundingType;
    std::optional<std::string> contactCategory;
    std::optional<std::string> taxRounding;
    std::optional<std::string> paymentExpectedDate;
    std::optional<std::string> lastPaymentDate;
    std::optional<std::string> attachmentName;
    std::optional<std::string> computationType;
    std::optional<std::string> merchantId;
    std::optional<std::string> merchantName;
    std::optional<std::string> ecommOperatorId;
    std::optional<std::string> ecommOperatorName;
    std::optional<std::string> salesorderId;
    std::optional<std::string> salesorderNumber;
    std::optional<std::string> salespersonId;
    std::optional<std::string> salespersonName;
    std::optional<std::string> lastReminderSentDate;
    std::optional<std::string> nextReminderDateFormatted;
    std::optional<std::string> clientViewedTime;
    std::optional<std::string> submitterId;
    std::optional<std::string> approverId;
    std::optional<std::string> submittedDate;
    std::optional<std::string> submittedBy;
    std::optional<std::string> submittedByName;
    std::optional<std::string> submittedByEmail;
    std::optional<std::string> submittedByPhotoUrl;
    std::optional<std::string> templateId;
    std::optional<std::string> templateName;
    std::optional<std::string> templateType;
    std::optional<std::string> notes;
    std::optional<std::string> terms;
    std::optional<std::string> invoiceUrl;
    std::optional<std::string> subjectContent;
    std::optional<std::string> lastModifiedTime;
    std::optional<std::string> createdDate;
    std::optional<std::string> createdById;
    std::optional<std::string> lastModifiedById;
    std::optional<std::string> pageWidth;
    std::optional<std::string> pageHeight;
    std::optional<std::string> orientation;
    std::optional<std::string> isBackorder;
    std::optional<std::string> salesChannel;
    std::optional<std::string> colorCode;
    std::optional<std::string> currentSubStatusId;
    std::optional<std::string> currentSubStatus;
    std::optional<std::string> estimateId;
    std::optional<std::string> scheduleTime;
    std::optional<double> paymentMade;
    std::optional<double> exchangeRate;
    std::optional<double> subTotal;
    // Not the tax the conversion uses: that is the sum of the taxes or, under the composite type,
    // total times the summed rates.
    std::optional<double> taxTotal;
    std::optional<double> discountTotal;
    std::optional<double> discountPercent;
    // Passed on as the invoice's discount; discountTotal and discountPercent play no part in it. A
    // discount of 0 is accepted, none is not.
    std::optional<double> discount;
    std::optional<double> discountAppliedOnAmount;
    std::optional<double> adjustment;
    std::optional<double> shippingChargeExclusiveOfTax;
    std::optional<double> shippingChargeInclusiveOfTax;
    std::optional<double> shippingCharge;
    std::optional<double> bcyShippingCharge;
    std::optional<double> bcyAdjustment;
    std::optional<double> bcySubTotal;
    std::optional<double> bcyDiscountTotal;
    std::optional<double> bcyTaxTotal;
    std::optional<double> bcyTotal;
    // Includes tax: with 118 here and taxes of 12 and 6, the amount without tax comes to 100.
    std::optional<double> total;
    std::optional<double> balance;
    std::optional<double> writeOffAmount;
    std::optional<double> roundoffValue;
    std::optional<double> subTotalInclusiveOfTax;
    std::optional<double> paymentDiscount;
    std::optional<double> unusedRetainerPayments;
    std::optional<double> creditsApplied;
    std::optional<double> taxAmountWithheld;
    std::optional<std::int64_t> paymentTerms;
    std::optional<std::int64_t> pricePrecision;
    std::optional<bool> paymentReminderEnabled;
    std::optional<bool> isAutobillEnabled;
    std::optional<bool> inprocessTransactionPresent;
    std::optional<bool> allowPartialPayments;
    std::optional<bool> isDiscountBeforeTax;
    std::optional<bool> isInclusiveTax;
    std::optional<bool> canSendInvoiceSms;
    std::optional<bool> stopReminderUntilPaymentExpectedDate;
    std::optional<bool> achSupported;
    std::optional<bool> achPaymentInitiated;
    std::optional<bool> readerOfflinePaymentInitiated;
    std::optional<bool> isEmailed;
    std::optional<bool> isViewedByClient;
    std::optional<bool> canSendInMail;
    std::optional<bool> isClientReviewSettingsEnabled;
    std::optional<bool> showNoOfCopies;
    std::optional<bool> includesPackageTrackingInfo;
    // These two counts are plain numbers, so the type cannot tell a missing count from zero.
    double remindersSent = 0.0;
    double noOfCopies = 0.0;
    std::optional<Json> customerCustomFields;
    std::optional<Json> customFields;
    std::optional<Json> documents;
    std::optional<Json> deliverychallans;
    std::optional<Json> salesorders;
    std::optional<Json> shippingBills;
    std::optional<Json> subStatuses;
    std::optional<Json> approversList;
    std::vector<LineItems> lineItems;
    // None and an empty list differ: under the standard tax type none throws, while an empty list
    // converts with a tax of 0. The composite type does not read this member.
    std::optional<std::vector<Taxes>> taxes;
    std::optional<std::vector<std::string>> contactPersons;
    std::optional<std::vector<ContactPersonsDetails>> contactPersonsDetails;
    std::optional<PaymentOptions> paymentOptions;
    std::optional<BillingAddress> billingAddress;
    std::optional<ShippingAddress> shippingAddress;
    std::optional<CustomerDefaultBillingAddress> customerDefaultBillingAddress;
    // Becomes the queue invoice's createdAt unchanged.
    store::DateTime createdTime;
};

}  // namespace tuvek::zoho

namespace tuvek {

// An explicit specialization must be declared before a use that would instantiate the primary
// template. Kept beside the structs, these declarations reach every file that can name the types.
template <>
const JsonFields<zoho::LineItemTaxes>& jsonFieldsOf<zoho::LineItemTaxes>();
template <>
const JsonFields<zoho::Taxes>& jsonFieldsOf<zoho::Taxes>();
// Serves the shipping address too, as ShippingAddress is the same type; a second definition for it
// would clash.
template <>
const JsonFields<zoho::BillingAddress>& jsonFieldsOf<zoho::BillingAddress>();
template <>
const JsonFields<zoho::CustomerDefaultBillingAddress>& jsonFieldsOf<zoho::CustomerDefaultBillingAddress>();
template <>
const JsonFields<zoho::ContactPersonsDetails>& jsonFieldsOf<zoho::ContactPersonsDetails>();
template <>
const JsonFields<zoho::PaymentOptions>& jsonFieldsOf<zoho::PaymentOptions>();
template <>
const JsonFields<zoho::LineItems>& jsonFieldsOf<zoho::LineItems>();
template <>
const JsonFields<zoho::ZohoBookInvoiceDetails>& jsonFieldsOf<zoho::ZohoBookInvoiceDetails>();

}  // namespace tuvek
