/*
 * Declares plain record structs held by value inside one another, and one codec class for each,
 * whose constructor passes a field table to TableCodec. Reading makes a default record and then
 * sets each field from the stored values; writing goes the other way through the same table.
 */
#pragma once

// Records of the box "lastInvoice". Nothing in the app stores or reads them;
// their codecs exist so that a file holding such records still opens.

#include "models/recordCodec.h"

#include <string>
#include <vector>

namespace tuvek {

struct LastInvoiceBilledBy : store::Record {
    std::string id;
    std::string corpId;
    std::string name;
    std::string address;
};

struct LastInvoiceBilledTo : store::Record {
    std::string email;
    std::string phone;
    std::string name;
    std::string address;
    std::string id;
};

struct LastInvoiceTax : store::Record {
    std::string id;
    std::string taxCode;
    double amount = 0;
};

struct LastInvoiceTotal : store::Record {
    double amountTaxExcluded = 0;
    double amountTaxIncluded = 0;
    double taxAmount = 0;
    // Stored as a general list in which each tax carries its own type byte; an empty list is
    // valid, a missing one is not.
    std::vector<LastInvoiceTax> taxes;
    double discount = 0;
};

struct LastInvoiceData : store::Record {
    LastInvoiceBilledBy billedBy;
    LastInvoiceBilledTo billedTo;
    LastInvoiceTotal total;
    bool isVerified = false;
    std::string status;
    std::string category;
    std::string id;
    std::string invoiceNumber;
    store::DateTime createdAt;
    std::string sourceId;
    std::string billNumber;
    std::int64_t invoiceCounter = 0;
    std::string tenant;
    store::DateTime recordCreatedAt;
    store::DateTime updatedAt;
    std::int64_t version = 0;
};

class LastInvoiceDataAdapter final : public TableCodec<LastInvoiceData> {
public:
    // The stored type byte is this number plus 32, here 71. Changing it would leave existing
    // records without their codec, and two registered codecs must not share a number.
    static constexpr int kTypeId = 39;
    LastInvoiceDataAdapter();
};

class LastInvoiceBilledByAdapter final : public TableCodec<LastInvoiceBilledBy> {
public:
    static constexpr int kTypeId = 40;
    LastInvoiceBilledByAdapter();
};

class LastInvoiceBilledToAdapter final : public TableCodec<LastInvoiceBilledTo> {
public:
    static constexpr int kTypeId = 41;
    LastInvoiceBilledToAdapter();
};

class LastInvoiceTotalAdapter final : public TableCodec<LastInvoiceTotal> {
public:
    static constexpr int kTypeId = 42;
    LastInvoiceTotalAdapter();
};

class LastInvoiceTaxAdapter final : public TableCodec<LastInvoiceTax> {
public:
    static constexpr int kTypeId = 43;
    LastInvoiceTaxAdapter();
};

}  // namespace tuvek
