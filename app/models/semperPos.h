#pragma once

// The Semper POS reply kept in the box "SemperPOSInvoice" under "SemperPos"
// until the server confirms it. Every field may be absent in the stored form.

#include "models/recordCodec.h"

#include <optional>
#include <string>
#include <vector>

namespace tuvek::semper {

// The customer of a Semper POS invoice.
struct BilledTo : store::Record {
    std::optional<std::string> name;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> address;
};

// One line of a Semper POS invoice (not the invoice line tuvek::Items).
struct Items : store::Record {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::int64_t> quantity;
    std::optional<double> price;
    std::optional<double> unitPrice;
    std::optional<double> taxAmount;
};

struct SemperPosInvoice : store::Record {
    std::optional<std::int64_t> invoiceNumber;
    std::optional<store::DateTime> createdAt;
    std::optional<BilledTo> billedTo;
    std::optional<std::vector<Items>> items;
    std::optional<double> amountTaxExcluded;
    std::optional<double> amountTaxIncluded;
    std::optional<double> taxAmount;
    std::optional<double> discount;
};

struct SemperPosModal : store::Record {
    std::optional<std::string> verificationCode;
    std::optional<std::vector<SemperPosInvoice>> invoices;
};

class SemperPosModalAdapter final : public TableCodec<SemperPosModal> {
public:
    static constexpr int kTypeId = 44;
    SemperPosModalAdapter();
};

class SemperPosInvoiceAdapter final : public TableCodec<SemperPosInvoice> {
public:
    static constexpr int kTypeId = 45;
    SemperPosInvoiceAdapter();
};

class BilledToAdapter final : public TableCodec<BilledTo> {
public:
    static constexpr int kTypeId = 46;
    BilledToAdapter();
};

class ItemsAdapter final : public TableCodec<Items> {
public:
    static constexpr int kTypeId = 47;
    ItemsAdapter();
};

}  // namespace tuvek::semper
