/*
 * Ties the columns of the bridge's rows to the members of the order and line structs, which
 * readOrders and readLines fill through these tables. Each table is built on the first call and
 * kept, so the returned reference stays valid.
 */
#include "integration/connectors/odoo/model/odooInvoice.h"

namespace tuvek {

using odoo::OdooInvoice;
using odoo::OdooItems;

template <>
const JsonFields<OdooItems>& jsonFieldsOf<OdooItems>() {
    static const JsonFields<OdooItems> table{
        jsonField("id", &OdooItems::id, JsonRule::numberOrText),
        jsonField("full_product_name", &OdooItems::fullProductName),
        jsonField("qty", &OdooItems::qty, JsonRule::numberOrText),
        jsonField("price_unit", &OdooItems::priceUnit, JsonRule::numberOrText),
        jsonField("discount", &OdooItems::discount, JsonRule::numberOrText),
    };
    return table;
}

// The lines are not a column of the order row: they are read by their own query.
template <>
const JsonFields<OdooInvoice>& jsonFieldsOf<OdooInvoice>() {
    // create_date is the one column marked required: the invoice's creation time is copied
    // straight from it.
    static const JsonFields<OdooInvoice> table{
        jsonField("id", &OdooInvoice::id, JsonRule::numberOrText),
        jsonField("pos_reference", &OdooInvoice::posReference),
        jsonField("create_date", &OdooInvoice::createDate, JsonRule::required),
        jsonField("amount_total", &OdooInvoice::amountTotal, JsonRule::numberOrText),
    };
    return table;
}

}  // namespace tuvek
