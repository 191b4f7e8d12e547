/*
 * Checks how the app's records turn into bytes and back, and what boxes do with them. The full and
 * minimal builders feed the table in codecCases, which drives both the round-trip test and the
 * comparison of checking with reading. Other tests write bodies by hand with handRecord, to get
 * inputs the encoder does not produce, such as records with missing fields. The ModelStoreTest
 * cases go through boxes over an in-memory file system and look at the file bytes as well. A new
 * field or class needs its builder, its table row and the counts expected here changed together.
 */
#include "modelsFixture.h"

#include "models/accountingCredentials.h"
#include "models/env.h"
#include "models/invoice.h"
#include "models/lastInvoiceData.h"
#include "models/requestLogModal.h"
#include "models/semperPos.h"
#include "models/thirdPartyConfig.h"
#include "models/user.h"
#include "models/userAuth.h"
#include "store/storeError.h"
#include "text/isoTime.h"

#include <functional>
#include <optional>
#include <random>
#include <set>

namespace tuvek::testing {
namespace {

using store::DateTime;
using store::Value;

// Microseconds since the epoch, and a flag that is true for UTC. This is the instant 2024-01-31
// 09:00:00.123 UTC held as a local time; with kUtc beside it, both values of the flag go through
// the codecs.
const DateTime kLocal{1'706'691'600'123'000, false};
const DateTime kUtc{1'700'000'000'000'000, true};

// The four-argument form also sets the rate and the type. With two arguments those fields are
// stored as absent, as the golden Taxes row shows.
Taxes fullTaxes() { return Taxes(7.5, "VAT", 7.5, "percent"); }

Items fullItems() {
    Items i;
    i.id = "P-1";
    i.name = "Rice";
    i.description = "5 kg bag";
    i.quantity = 3;
    i.taxCode = "VAT";
    i.price = 100;
    i.taxAmount = 7.5;
    i.discount = 1.25;
    i.finalPrice = 106.25;
    i.unitPrice = 33.33;
    // One tax with all four fields and one with only the first two, so a record with absent fields
    // also occurs inside a list.
    i.taxes = {fullTaxes(), Taxes(0, "CONSUMPTIONTAX")};
    i.revenueCode = "RC-9";
    return i;
}

Total fullTotal() {
    Total t;
    t.amountTaxExcluded = 100;
    t.amountTaxIncluded = 107.5;
    t.taxes = {fullTaxes()};
    t.discount = 2;
    t.roundOff = 0.01;
    t.taxAmount = 7.5;
    return t;
}

Customer fullCustomer() {
    Customer c;
    c.name = "Ada";
    c.email = "ada@example.com";
    c.phone = "+234 1";
    c.address = "Lagos";
    return c;
}

// Synced and with a sync time, so its index flags are both of the sync flags. sentAt and emptied
// stay unset, which keeps the encoding at eight fields.
Invoice fullInvoice() {
    Invoice inv("INV-1", "", fullCustomer(), {fullItems()}, fullTotal(), kLocal, true);
    inv.syncedAt = kUtc;
    return inv;
}

Location fullLocation() {
    Location l;
    l.type = "Point";
    // Stored as a typed list of reals, type byte 7, unlike the general list that holds an
    // Address's contacts.
    l.coordinates = {3.35, 6.6};
    return l;
}

Address fullAddress() {
    Address a;
    a.location = fullLocation();
    a.id = "addr";
    // A general list may mix kinds. Text, integer, real, map, absent and boolean all appear here,
    // so the codec has to carry each element with its own type.
    a.contacts = {Value("a"), Value(1), Value(2.5), Value(store::ValueMap{{Value("k"), Value("v")}}), Value(),
                  Value(true)};
    a.country = "NG";
    a.area = "Ikeja";
    a.state = "Lagos";
    a.city = "Lagos";
    a.street1 = "1 Road";
    a.street2 = "Flat 2";
    a.zip = "100001";
    a.houseNumber = "7";
    return a;
}

// All 13 stored fields are set. Three of them are stored protected, the token and the private key
// among them, so this record also serves the test that looks for secrets in the box files.
UserAuth fullUserAuth() {
    UserAuth u;
    u.id = "u1";
    u.officeName = "Head office";
    u.address = fullAddress();
    u.phone = "080";
    u.email = "agent@example.com";
    u.userName = "agent";
    u.passwordHash = "$2b$hash";
    u.token = "tok";
    u.gstNo = "TIN-1";
    u.privateKey = "-----BEGIN KEY-----";
    u.logoUrl = "https://logo";
    u.deviceIndex = 3;
    u.objectID = "dev-obj";
    return u;
}

// Sets all 35 stored fields, so none is written as absent. The older-build tests cut the encoding
// of this record after a given index and compare what is left with the values set here, so a
// change to one of them may need those expectations changed too.
ThirdPartyConfig fullConfig() {
    ThirdPartyConfig c;
    c.integrationKey = "api-key";
    c.integrationSecret = "secret";
    c.integrationApiToken = "token";
    c.integrationBaseUrl = "https://pos";
    c.integrationApiVersion = "v2";
    c.integrationSystem = "semperPOS";
    c.scheduleDuration = 15;
    c.scheduleDurationUnit = "Minutes";
    c.lastSuccessfulFetch = kLocal;
    c.failedFetches = {"one", "two"};
    c.defaultIntegrationRevenueCode = "RC";
    c.isIntegrationOutBound = false;
    c.taxBreakUpType = "composite";
    c.taxBreakUpPercentages = std::vector<double>{7.5, 5};
    c.integrationCompanyId = "company";
    c.integrationClientId = "5432";
    c.integrationInterfaceId = "iface";
    c.integrationInterfaceKey = "iface-key";
    c.integrationHotelId = "hotel";
    c.integrationAppKey = "app-key";
    c.page = 4;
    c.customDate = kUtc;
    c.integrationTokenUrl = "https://identity/oauth/v1/tokens";
    c.integrationUserName = "account";
    c.integrationPassword = "pass word";
    c.integrationTokenAppKey = "token-app-key";
    c.integrationStartDate = "2022-01-01";
    c.integrationEndDate = "2023-05-05";
    c.hiddenTexts = std::vector<std::string>{"integrationKey"};
    c.resumeDay = "2024-05-06";
    c.retryDays = std::vector<std::string>{"2024-05-02"};
    c.pagedWindows = std::vector<std::string>{R"({"start":"a","from":"a","to":"b","page":2,"cursor":"c"})"};
    // The three times lie a minute apart, so the older-build test, which compares them one by one,
    // would notice two of them being swapped.
    c.readFrom = store::DateTime{1'716'195'600'000'000LL, false};
    c.readAt = store::DateTime{1'716'195'660'000'000LL, false};
    c.aheadFrom = store::DateTime{1'716'195'720'000'000LL, false};
    return c;
}

// A record without scheduleDuration cannot be stored, so the barest config still sets it. The
// other fields stay as constructed, which does not mean absent for all of them: page, for one, is
// expected as an integer.
ThirdPartyConfig minimalConfig() {
    ThirdPartyConfig c;
    c.scheduleDuration = 1;
    c.scheduleDurationUnit = "Hours";
    return c;
}

// A default-made Credentials writes only its access token as present, so this builder is what
// brings values to the other five fields.
Credentials fullCredentials() {
    Credentials c;
    c.accessToken = "access";
    c.refreshToken = "refresh";
    c.idToken = "id";
    c.tokenEndpoint = "https://token";
    c.scopes = std::vector<std::string>{"a", "b"};
    c.expiration = kLocal;
    return c;
}

XeroCredData fullXero() {
    XeroCredData x;
    x.accessToken = "access";
    x.refreshToken = "refresh";
    x.idToken = "id";
    x.tenantId = "tenant";
    x.tokenEndpoint = "https://token";
    x.scopes = std::vector<std::string>{"offline_access"};
    x.expiration = kLocal;
    x.isExpired = true;
    return x;
}

LastInvoiceTax lastTax() {
    LastInvoiceTax t;
    t.id = "t";
    t.taxCode = "VAT";
    t.amount = 7.5;
    return t;
}

// The two parties and the total are members by value, so even a default-made record writes them as
// nested records. The full and the minimal row therefore expect the same type bytes, and only the
// contents differ.
LastInvoiceData fullLastInvoice() {
    LastInvoiceData d;
    d.billedBy.id = "by";
    d.billedTo.email = "to@example.com";
    d.total.amountTaxIncluded = 107.5;
    d.total.taxes = {lastTax()};
    d.isVerified = true;
    d.status = "ok";
    d.category = "B2C";
    d.id = "id";
    d.invoiceNumber = "INV";
    d.createdAt = kUtc;
    d.sourceId = "src";
    d.billNumber = "B1";
    d.invoiceCounter = 42;
    d.tenant = "tenant";
    d.recordCreatedAt = kUtc;
    d.updatedAt = kLocal;
    d.version = 0;
    return d;
}

// A class apart from the Items above, with type number 47 instead of 4. Its fields may be absent,
// so a default-made one is stored as seven absent values.
semper::Items fullSemperItem() {
    semper::Items i;
    i.id = "1";
    i.name = "Tea";
    i.description = "hot";
    i.quantity = 2;
    i.price = 88.89;
    i.unitPrice = 50.0;
    i.taxAmount = 11.11;
    return i;
}

semper::BilledTo fullSemperCustomer() {
    semper::BilledTo b;
    b.name = "Bola";
    b.phone = "081";
    b.email = "b@example.com";
    b.address = "Abuja";
    return b;
}

// The invoice number is an integer here, where Invoice stores a text, hence the 1 at the start of
// its expected row.
semper::SemperPosInvoice fullSemperInvoice() {
    semper::SemperPosInvoice s;
    s.invoiceNumber = 1001;
    s.createdAt = kLocal;
    s.billedTo = fullSemperCustomer();
    s.items = std::vector<semper::Items>{fullSemperItem()};
    s.amountTaxExcluded = 88.89;
    s.amountTaxIncluded = 100.0;
    s.taxAmount = 12.5;
    s.discount = 0.0;
    return s;
}

// Turns a builder of plain records into a factory of shared ones. R is named at each call, because
// it cannot be deduced from a lambda or a function name through std::function.
template <class R>
std::function<store::RecordPtr()> make(std::function<R()> build) {
    // The factory keeps its own copy of the builder and builds anew on each call, so two records
    // made from one case are separate objects.
    return [build] { return std::make_shared<R>(build()); };
}

struct CodecCase {
    // Given to SCOPED_TRACE, so a failure inside a loop names the row it belongs to.
    const char* name;
    // The number the class is registered under. On disk a record starts with this plus 32, which
    // keeps it clear of built-in kinds such as 18 for a date: Invoice, number 1, starts with 33.
    int typeId;
    std::function<store::RecordPtr()> make;
    std::vector<std::uint8_t> fieldTypes;  // type byte stored under each index, in order
};

// Every record class, filled and as bare as it can be stored, with the type
// byte each field must take on disk (5 for a protected text).
std::vector<CodecCase> codecCases() {
    using V = std::vector<std::uint8_t>;
    // In a row, 0 is an absent value, 1 an integer, 2 a real, 3 a boolean, 4 a text, 7 a list of
    // reals, 9 a list of texts, 10 a general list and 18 a date. From 33 on it is a nested record:
    // the 53 in UserAuth is Address, 21 + 32. Braces list the bytes one by one, while V(13, 0) in
    // parentheses means 13 bytes of value 0, so the two forms cannot be swapped.
    return {
        {"Invoice full", 1, make<Invoice>(fullInvoice), V{4, 4, 34, 10, 35, 18, 3, 18}},
        {"Invoice minimal", 1, make<Invoice>([] { return Invoice(); }), V{0, 4, 34, 10, 35, 18, 3, 0}},
        {"Customer full", 2, make<Customer>(fullCustomer), V{4, 4, 4, 4}},
        {"Customer minimal", 2, make<Customer>([] { return Customer(); }), V{0, 0, 0, 0}},
        {"Total full", 3, make<Total>(fullTotal), V{2, 2, 10, 2, 2, 2}},
        {"Total minimal", 3, make<Total>([] { return Total(); }), V{2, 2, 10, 2, 2, 2}},
        {"Items full", 4, make<Items>(fullItems), V{4, 4, 4, 1, 4, 2, 2, 2, 2, 2, 10, 4}},
        {"Items minimal", 4, make<Items>([] { return Items(); }), V{4, 4, 4, 1, 4, 2, 2, 2, 2, 2, 10, 0}},
        {"Taxes full", 5, make<Taxes>(fullTaxes), V{2, 4, 2, 4}},
        {"Taxes minimal", 5, make<Taxes>([] { return Taxes(); }), V{2, 4, 0, 0}},
        {"User full", 10, make<User>([] { return User("till", "k3y-k3y_", "s3cret-s3cret-s3"); }), V{4, 4, 5, 3}},
        {"User minimal", 10, make<User>([] { return User("", "", "", false); }), V{4, 4, 5, 3}},
        {"UserAuth full", 20, make<UserAuth>(fullUserAuth), V{4, 4, 53, 4, 4, 4, 5, 5, 4, 5, 4, 1, 4}},
        {"UserAuth minimal", 20, make<UserAuth>([] { return UserAuth(); }), V(13, 0)},
        {"Address full", 21, make<Address>(fullAddress), V{54, 4, 10, 4, 4, 4, 4, 4, 4, 4, 4}},
        {"Address minimal", 21, make<Address>([] { return Address(); }), V{54, 4, 10, 4, 4, 4, 4, 4, 4, 4, 4}},
        {"Location full", 22, make<Location>(fullLocation), V{4, 7}},
        {"Location minimal", 22, make<Location>([] { return Location(); }), V{4, 7}},
        {"ENV full", 23, make<ENV>([] {
             ENV e;
             e.environment = "SandBox";
             return e;
         }),
         V{4}},
        {"ENV minimal", 23, make<ENV>([] { return ENV(); }), V{0}},
        {"ThirdPartyConfig full", 24, make<ThirdPartyConfig>(fullConfig),
         V{5, 5, 5, 4, 5, 4, 1, 4, 18, 9, 4, 3, 4, 7, 4, 4, 4, 5, 4, 5, 1, 18, 4, 4, 5, 5, 4, 4, 9, 4, 9, 9, 18, 18, 18}},
        {"ThirdPartyConfig minimal", 24, make<ThirdPartyConfig>(minimalConfig),
         V{0, 0, 0, 0, 0, 4, 1, 4, 0, 9, 0, 0, 4, 7, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"QuickBookCredentials full", 30, make<QuickBookCredentials>([] {
             // The nested record is written whether or not anything in it is set, so both rows
             // expect 63, which is Credentials, 31 + 32.
             QuickBookCredentials q;
             q.credentials = fullCredentials();
             return q;
         }),
         V{63}},
        {"QuickBookCredentials minimal", 30, make<QuickBookCredentials>([] { return QuickBookCredentials(); }), V{63}},
        {"Credentials full", 31, make<Credentials>(fullCredentials), V{5, 5, 5, 4, 9, 18}},
        {"Credentials minimal", 31, make<Credentials>([] { return Credentials(); }), V{5, 0, 0, 0, 0, 0}},
        {"ZohoBookCredentials full", 32, make<ZohoBookCredentials>([] {
             ZohoBookCredentials z;
             z.accessToken = "a";
             z.refreshToken = "r";
             z.expiry = kUtc;
             return z;
         }),
         V{5, 5, 18}},
        {"ZohoBookCredentials minimal", 32, make<ZohoBookCredentials>([] { return ZohoBookCredentials(); }),
         V{0, 0, 0}},
        {"ConfigHistory full", 35, make<ConfigHistory>([] {
             // The settings are nested as a whole record, hence 56, which is 24 + 32. Without them
             // the field is absent, as the minimal row has it.
             ConfigHistory h;
             h.savedAt = kLocal;
             h.config = fullConfig();
             return h;
         }),
         V{18, 56}},
        {"ConfigHistory minimal", 35, make<ConfigHistory>([] { return ConfigHistory(); }), V{18, 0}},
        {"RequestLogModal full", 36, make<RequestLogModal>([] {
             RequestLogModal r;
             r.method = "POST";
             r.title = "SyncInvoiceData()\n2024-01-31 10:00:00.000000";
             r.statusCode = "200";
             r.url = "https://api/invoice/invoice/create";
             r.requestBody = "{}";
             r.responseBody = "{\"status\":1}";
             r.headers = "{Authorization: , Content-Type: application/json}";
             return r;
         }),
         V(7, 4)},
        {"RequestLogModal minimal", 36, make<RequestLogModal>([] { return RequestLogModal(); }), V(7, 0)},
        {"XeroCredentials full", 37, make<XeroCredentials>([] {
             XeroCredentials x;
             x.credData = fullXero();
             return x;
         }),
         V{70}},
        {"XeroCredentials minimal", 37, make<XeroCredentials>([] { return XeroCredentials(); }), V{70}},
        {"XeroCredData full", 38, make<XeroCredData>(fullXero), V{5, 5, 5, 4, 4, 9, 18, 3}},
        {"XeroCredData minimal", 38, make<XeroCredData>([] { return XeroCredData(); }), V{5, 0, 0, 0, 0, 0, 0, 0}},
        {"LastInvoiceData full", 39, make<LastInvoiceData>(fullLastInvoice),
         V{72, 73, 74, 3, 4, 4, 4, 4, 18, 4, 4, 1, 4, 18, 18, 1}},
        {"LastInvoiceData minimal", 39, make<LastInvoiceData>([] { return LastInvoiceData(); }),
         V{72, 73, 74, 3, 4, 4, 4, 4, 18, 4, 4, 1, 4, 18, 18, 1}},
        {"LastInvoiceBilledBy", 40, make<LastInvoiceBilledBy>([] { return LastInvoiceBilledBy(); }), V{4, 4, 4, 4}},
        {"LastInvoiceBilledTo", 41, make<LastInvoiceBilledTo>([] { return LastInvoiceBilledTo(); }),
         V{4, 4, 4, 4, 4}},
        {"LastInvoiceTotal", 42, make<LastInvoiceTotal>([] { return fullLastInvoice().total; }), V{2, 2, 2, 10, 2}},
        {"LastInvoiceTax", 43, make<LastInvoiceTax>(lastTax), V{4, 4, 2}},
        {"SemperPosModal full", 44, make<semper::SemperPosModal>([] {
             // One full and one empty invoice, so the list holds a record with all eight fields
             // set next to one with all eight absent.
             semper::SemperPosModal m;
             m.verificationCode = "V-1";
             m.invoices = std::vector<semper::SemperPosInvoice>{fullSemperInvoice(), semper::SemperPosInvoice()};
             return m;
         }),
         V{4, 10}},
        {"SemperPosModal minimal", 44, make<semper::SemperPosModal>([] { return semper::SemperPosModal(); }),
         V{0, 0}},
        {"SemperPosInvoice full", 45, make<semper::SemperPosInvoice>(fullSemperInvoice), V{1, 18, 78, 10, 2, 2, 2, 2}},
        {"SemperPosInvoice minimal", 45, make<semper::SemperPosInvoice>([] { return semper::SemperPosInvoice(); }),
         V(8, 0)},
        {"BilledTo full", 46, make<semper::BilledTo>(fullSemperCustomer), V{4, 4, 4, 4}},
        {"BilledTo minimal", 46, make<semper::BilledTo>([] { return semper::BilledTo(); }), V{0, 0, 0, 0}},
        {"Semper Items full", 47, make<semper::Items>(fullSemperItem), V{4, 4, 4, 1, 2, 2, 2}},
        {"Semper Items minimal", 47, make<semper::Items>([] { return semper::Items(); }), V(7, 0)},
    };
}

// The type byte of every top-level field of an encoded record, by index.
std::vector<std::uint8_t> fieldTypesOf(const Bytes& encoded, const store::TypeRegistry& registry) {
    // The length of a value is known only by reading it, so the walk decodes each field in turn.
    // The registry must therefore know the classes of nested records too.
    store::BinaryReader r(encoded, registry);
    r.readByte();  // the record's type byte
    // The count is a single byte in front of the pairs of index and value.
    const int count = r.readByte();
    std::vector<std::uint8_t> types;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(r.readByte(), i) << "field indexes ascend from 0";
        // Taken before readValue moves on: the reader has just passed the index, so its position
        // is that of the value's type byte.
        types.push_back(encoded[r.position()]);
        r.readValue();
    }
    // Bytes left over would mean that the count is smaller than the number of fields written.
    EXPECT_EQ(r.remaining(), 0u);
    return types;
}

TEST(RecordCodecs, EveryClassRoundTripsByteExactly) {
    // The default fake protector gives the same bytes for the same text. AES-GCM draws a fresh
    // nonce each time, so with it two encodings of one record could not be compared byte for byte.
    const Codecs codecs;
    std::set<int> classesSeen;
    for (const auto& c : codecCases()) {
        SCOPED_TRACE(c.name);
        const Bytes first = codecs.encode(Value(c.make()));
        // An ASSERT, because the next lines index the first two bytes.
        ASSERT_GE(first.size(), 2u);
        EXPECT_EQ(first[0], c.typeId + 32);
        EXPECT_EQ(first[1], c.fieldTypes.size()) << "field count";
        EXPECT_EQ(fieldTypesOf(first, codecs.registry), c.fieldTypes);

        const Value back = codecs.decode(first);
        // Stops the test here if the value is no record, since the next line dereferences the
        // pointer.
        ASSERT_NE(back.getIf<store::RecordPtr>(), nullptr);
        const store::Record& decoded = **back.getIf<store::RecordPtr>();
        // Holds the record while the reference below is in use. A reference taken from a temporary
        // pointer would dangle after that statement.
        const auto made = c.make();
        const store::Record& expected = *made;
        // Both operands are references to the base class, so typeid gives the class of the object
        // behind them.
        EXPECT_EQ(typeid(decoded), typeid(expected));
        // Writing the decoded record again and comparing bytes covers nested records and lists
        // too, without an equality operator on each class. A value dropped or altered by reading
        // shows up as different bytes.
        EXPECT_EQ(codecs.encode(back), first);
        classesSeen.insert(c.typeId);
    }
    // The table's 50 rows cover 27 type numbers: 23 classes have a full and a minimal row, and
    // four have a single one.
    EXPECT_EQ(classesSeen.size(), 27u);
}

TEST(RecordCodecs, RegistersAll27InStartUpOrder) {
    // The type numbers of all start-up boxes in one sequence. Comparing it whole fixes the order
    // of the boxes, the order inside each box, and that no number is listed twice.
    std::vector<int> order;
    for (const auto& box : startupBoxes())
        for (int id : box.typeIds) order.push_back(id);
    const std::vector<int> expected = {23, 22, 21, 20, 1, 2, 4, 3, 5, 10, 24, 35, 31, 30,
                                       37, 38, 32, 36, 39, 40, 41, 42, 43, 47, 46, 45, 44};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(startupBoxes().size(), 14u);
    EXPECT_EQ(startupBoxes().front().name, "user_auth");
    EXPECT_EQ(startupBoxes().back().name, "errors");

    store::TypeRegistry registry;
    // The refused calls use the same registry as the real registration after them. As a number
    // already taken throws, that registration could not succeed if the call without a protector
    // had left codecs behind.
    EXPECT_THROW(registerRecordCodecs(registry, nullptr), std::invalid_argument);
    // The argument is the class number without the added 32. No class has the number 33, although
    // 33 is the byte an Invoice starts with.
    EXPECT_THROW(registerRecordCodec(registry, 33, fakeProtector()), std::invalid_argument);
    registerRecordCodecs(registry, fakeProtector());
    for (int id : expected) EXPECT_TRUE(registry.isRegistered(id)) << id;
    // A number already taken is a StoreError, while the bad arguments above give
    // std::invalid_argument.
    EXPECT_THROW(registerRecordCodec(registry, 1, fakeProtector()), store::StoreError);
}

TEST(RecordCodecs, CodecsCompareByClassAndHashByTypeNumber) {
    // Two adapters made separately are equal when they are of one class. ItemsAdapter exists in
    // two namespaces, for the numbers 4 and 47, and these must stay unequal in spite of the shared
    // name.
    EXPECT_TRUE(InvoiceAdapter() == InvoiceAdapter());
    EXPECT_FALSE(InvoiceAdapter() == CustomerAdapter());
    EXPECT_FALSE(ItemsAdapter() == semper::ItemsAdapter());
    EXPECT_EQ(InvoiceAdapter().hash(), std::hash<int>{}(1));
}

// ---------------------------------------------------------------- golden bytes

TEST(RecordCodecs, GoldenBytes) {
    // Fixed bytes catch what a round trip cannot: a format change made alike in writing and
    // reading still round-trips, but no longer fits the files already stored.
    const Codecs codecs;
    semper::SemperPosModal modal;
    modal.verificationCode = "V1";
    Invoice bare;
    bare.createdAt = *parseIsoDateTime("2024-01-31T10:00:00");  // 09:00Z in the tests' zone
    // The eight bytes of the real 0.0, which the bare invoice's Total writes for each of its five
    // amounts.
    const Bytes zero8(8, 0);
    // Joins the pieces, so that the long invoice can be laid out nearly field by field.
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // A record starts with its type number plus 32 and its field count, so Taxes begins with 0x25,
    // 5 + 32, and 4. Pairs of index and value follow. A field that is absent in these records
    // still takes its index and a type byte of 0, so the count stays the same whatever is set.
    const struct {
        const char* name;
        Value value;
        Bytes expected;
    } cases[] = {
        {"Taxes 7.5 VAT, no rate, no type", Value(std::make_shared<Taxes>(7.5, "VAT")),
         {0x25, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1e, 0x40, 0x01, 0x04, 0x03, 0x00, 0x00,
          0x00, 0x56, 0x41, 0x54, 0x02, 0x00, 0x03, 0x00}},
        {"SemperPosModal without invoices", Value(std::make_shared<semper::SemperPosModal>(modal)),
         {0x4c, 0x02, 0x00, 0x04, 0x02, 0x00, 0x00, 0x00, 'V', '1', 0x01, 0x00}},
        // spareText is the empty text, never absent; the local date keeps flag 0.
        {"bare Invoice", Value(std::make_shared<Invoice>(bare)),
         cat({{0x21, 0x08, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00},
              {0x02, 0x22, 0x04, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00},
              {0x03, 0x0a, 0x00, 0x00, 0x00, 0x00},
              {0x04, 0x23, 0x06, 0x00, 0x02}, zero8, {0x01, 0x02}, zero8, {0x02, 0x0a, 0x00, 0x00, 0x00, 0x00},
              {0x03, 0x02}, zero8, {0x04, 0x02}, zero8, {0x05, 0x02}, zero8,
              {0x05, 0x12, 0x00, 0x00, 0xe8, 0xf1, 0xeb, 0xd5, 0x78, 0x42, 0x00},
              {0x06, 0x03, 0x00},
              {0x07, 0x00}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codecs.encode(c.value), c.expected);
    }
}

// What a post's lost answer leaves (sentAt, emptied) is written only while
// set: an invoice never sent keeps the bytes it had before those fields
// existed, and one that carries them reads back with them and its index flag.
TEST(RecordCodecs, SentFieldsAreWrittenOnlyWhileSet) {
    const Codecs codecs;
    Invoice bare;
    bare.createdAt = *parseIsoDateTime("2024-01-31T10:00:00");
    const Bytes plain = codecs.encode(Value(std::make_shared<Invoice>(bare)));
    // An ASSERT, as the count at offset 1 is read next and the comparison in the loop starts at
    // offset 2.
    ASSERT_GT(plain.size(), 2u);
    EXPECT_EQ(plain[1], 0x08) << "eight fields, as before";
    const auto plainRead = codecs.decode(plain).record<Invoice>();
    EXPECT_FALSE(plainRead->sentAt);
    EXPECT_FALSE(plainRead->emptied);
    // Neither synced, nor a sync time, nor a time of sending is set, so no flag is raised.
    EXPECT_EQ(InvoiceAdapter().indexFlags(bare), 0);

    const struct {
        const char* name;
        std::optional<DateTime> sentAt;
        bool emptied;
        // Added up as in the golden bytes: a date field takes 11, for its index, its type byte, 8
        // of time and 1 of UTC flag. A boolean field takes 3, for index, type byte and value. Both
        // together make 14.
        std::size_t extraBytes;  // beyond the plain frame
        std::uint8_t count;
    } cases[] = {
        {"sent", DateTime{1'706'691'600'000'000, false}, false, 11, 0x09},
        {"sent and emptied", DateTime{1'706'691'600'000'000, true}, true, 14, 0x0a},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Invoice sent = bare;
        sent.sentAt = c.sentAt;
        sent.emptied = c.emptied;
        const Bytes bytes = codecs.encode(Value(std::make_shared<Invoice>(sent)));
        EXPECT_EQ(bytes.size(), plain.size() + c.extraBytes);
        EXPECT_EQ(bytes[1], c.count);
        // Starts at offset 2, because the count at offset 1 differs. The comparison holds only if
        // the added fields come after the old ones.
        EXPECT_TRUE(std::equal(plain.begin() + 2, plain.end(), bytes.begin() + 2)) << "the old fields as they were";
        const auto back = codecs.decode(bytes).record<Invoice>();
        EXPECT_EQ(back->sentAt, c.sentAt);
        EXPECT_EQ(back->emptied, c.emptied);
        // emptied raises no flag of its own: both rows give kSentFlag and nothing else.
        EXPECT_EQ(InvoiceAdapter().indexFlags(sent), InvoiceAdapter::kSentFlag);
        // check takes a record's body from the field count on, so the type byte is cut off first.
        // readValue, given the whole value, consumes that byte itself.
        store::BinaryReader in(std::span<const std::uint8_t>(bytes).subspan(1), codecs.registry);
        EXPECT_EQ(InvoiceAdapter().check(in), InvoiceAdapter::kSentFlag) << "as the box's index reads it";
    }
}

// ---------------------------------------------------------------- what reading takes

TEST(RecordCodecs, MissingAndStrayFields) {
    const Codecs codecs;
    const auto& reg = codecs.registry;
    auto customer = Value(std::make_shared<Customer>());
    auto total = Value(std::make_shared<Total>());
    const DateTime when{1'000'000, true};
    // Picks pairs out of one complete invoice, in the order asked for. The indexes double as
    // positions in the vector, so only 0 to 7 may be passed, and other pairs are pushed on
    // afterwards.
    auto invoiceFields = [&](std::initializer_list<std::uint8_t> indexes) {
        std::vector<std::pair<std::uint8_t, Value>> all = {
            {0, Value("N-1")}, {1, Value("")},  {2, customer}, {3, Value(store::ValueList{})},
            {4, total},        {5, Value(when)}, {6, Value(true)}, {7, Value()}};
        std::vector<std::pair<std::uint8_t, Value>> out;
        for (auto i : indexes) out.push_back(all[i]);
        return out;
    };
    auto readInvoice = [&](const Bytes& b) { return codecs.decode(b).record<Invoice>(); };

    // Without index 6, or with an absent value there, synced reads false.
    EXPECT_FALSE(readInvoice(handRecord(reg, 1, 7, invoiceFields({0, 1, 2, 3, 4, 5, 7})))->synced);
    // Here the pair for index 6 follows the one for 7, so this also shows that pairs need not come
    // in ascending order.
    auto withAbsent = invoiceFields({0, 1, 2, 3, 4, 5, 7});
    withAbsent.push_back({6, Value()});
    EXPECT_FALSE(readInvoice(handRecord(reg, 1, 8, withAbsent))->synced);
    EXPECT_TRUE(readInvoice(handRecord(reg, 1, 8, invoiceFields({0, 1, 2, 3, 4, 5, 6, 7})))->synced);

    // A later pair with the same index replaces the earlier one.
    auto twice = invoiceFields({0, 1, 2, 3, 4, 5, 6, 7});
    // The count is one of pairs, not of distinct indexes: eight fields and the repeated one make
    // 9.
    twice.push_back({0, Value("N-2")});
    EXPECT_EQ(readInvoice(handRecord(reg, 1, 9, twice))->invoiceNumber, "N-2");

    // An index the class lacks is ignored, and dropped when written again.
    auto stray = invoiceFields({0, 1, 2, 3, 4, 5, 6, 7});
    stray.push_back({30, Value("stray")});
    const Bytes clean = handRecord(reg, 1, 8, invoiceFields({0, 1, 2, 3, 4, 5, 6, 7}));
    // Nine pairs are read and eight written. Equality with the hand-written body also pins the
    // ascending order in which the encoder writes them.
    EXPECT_EQ(codecs.encode(codecs.decode(handRecord(reg, 1, 9, stray))), clean);

    // Fields that must be present: missing, absent or of another kind fail the read.
    const struct {
        const char* name;
        Bytes body;
    } failing[] = {
        {"Invoice without createdAt", handRecord(reg, 1, 7, invoiceFields({0, 1, 2, 3, 4, 6, 7}))},
        {"Invoice with absent spareText",
         handRecord(reg, 1, 8, {{0, Value()}, {1, Value()}, {2, customer}, {3, Value(store::ValueList{})},
                                {4, total}, {5, Value(when)}, {6, Value(false)}, {7, Value()}})},
        {"User without enabled",
         handRecord(reg, 10, 3, {{0, Value("n")}, {1, Value("k")}, {2, Value("s")}})},
        {"Taxes amount as integer", handRecord(reg, 5, 2, {{0, Value(7)}, {1, Value("VAT")}})},
        {"Taxes amount as text", handRecord(reg, 5, 2, {{0, Value("7.5")}, {1, Value("VAT")}})},
        {"Total.taxes holding an Items",
         handRecord(reg, 3, 6,
                    {{0, Value(1.0)}, {1, Value(1.0)}, {2, Value(store::ValueList{Value(std::make_shared<Items>())})},
                     {3, Value(1.0)}, {4, Value(1.0)}, {5, Value(1.0)}})},
        {"plain text field holding bytes", handRecord(reg, 2, 1, {{0, Value(store::ByteList{'F', 'P'})}})},
        {"fewer pairs than the count", handRecord(reg, 5, 4, {{0, Value(7.5)}, {1, Value("VAT")}})},
    };
    // Numbers are not converted, so the integer 7 is refused where the real 7.5 is taken. A
    // Customer's name may be absent, but bytes in place of a plain text are refused. When the
    // count promises more pairs than follow, the reader runs out of input, and that has to surface
    // as a StoreError too.
    for (const auto& f : failing) {
        SCOPED_TRACE(f.name);
        store::BinaryReader r(f.body, reg);
        EXPECT_THROW(r.readValue(), store::StoreError);
    }
}

TEST(RecordCodecs, ThirdPartyConfigFromAnOlderBuildReadsNewFieldsAbsent) {
    const Codecs codecs;
    const Bytes full = codecs.encode(Value(std::make_shared<ThirdPartyConfig>(fullConfig())));
    // Re-encode with only the first fields, as older builds wrote it.
    auto firstFields = [&](int count) {
        // The encoder writes the indexes in ascending order, so the first pairs are the indexes 0
        // to count - 1. With 20 the record ends at index 19, just before page.
        store::BinaryReader r(full, codecs.registry);
        r.readByte();
        r.readByte();
        std::vector<std::pair<std::uint8_t, Value>> first;
        for (int i = 0; i < count; ++i) {
            // Read in a statement of its own. As two arguments of one call, the index and the
            // value could be read in either order.
            const auto index = r.readByte();
            // A protected field comes out of this as its stored bytes and is written again
            // unchanged, so unprotecting happens only in the decode at the end.
            first.emplace_back(index, r.readValue());
        }
        return codecs.decode(handRecord(codecs.registry, 24, count, first)).record<ThirdPartyConfig>();
    };
    // Each cut below is checked on both sides: the last field kept has its value and the first one
    // cut is absent. A field moved to another index would therefore be noticed.
    auto before20 = firstFields(20);  // without page and customDate
    ASSERT_TRUE(before20);
    EXPECT_EQ(before20->integrationAppKey, "app-key");
    EXPECT_EQ(before20->page, std::nullopt);  // not the constructor's 1
    EXPECT_EQ(before20->customDate, std::nullopt);
    auto before22 = firstFields(22);  // without the token settings and the date range
    ASSERT_TRUE(before22);
    EXPECT_EQ(before22->customDate, kUtc);
    EXPECT_EQ(before22->integrationTokenUrl, std::nullopt);
    EXPECT_EQ(before22->integrationPassword, std::nullopt);
    EXPECT_EQ(before22->integrationEndDate, std::nullopt);
    auto before28 = firstFields(28);  // without the names of the hidden texts
    ASSERT_TRUE(before28);
    EXPECT_EQ(before28->integrationPassword, "pass word");
    EXPECT_EQ(before28->integrationEndDate, "2023-05-05");
    EXPECT_EQ(before28->hiddenTexts, std::nullopt);
    auto before29 = firstFields(29);  // without the resume day and the days to read again
    ASSERT_TRUE(before29);
    EXPECT_EQ(before29->hiddenTexts, std::vector<std::string>{"integrationKey"});
    EXPECT_EQ(before29->resumeDay, std::nullopt);
    EXPECT_EQ(before29->retryDays, std::nullopt);
    auto before30 = firstFields(30);  // without the days to read again
    ASSERT_TRUE(before30);
    EXPECT_EQ(before30->resumeDay, "2024-05-06");
    EXPECT_EQ(before30->retryDays, std::nullopt);
    auto before31 = firstFields(31);  // without the paged windows
    ASSERT_TRUE(before31);
    EXPECT_EQ(before31->retryDays, std::vector<std::string>{"2024-05-02"});
    EXPECT_EQ(before31->pagedWindows, std::nullopt);
    auto before32 = firstFields(32);  // without where reading goes on from
    ASSERT_TRUE(before32);
    EXPECT_EQ(before32->pagedWindows, fullConfig().pagedWindows);
    EXPECT_EQ(before32->readFrom, std::nullopt);
    auto before33 = firstFields(33);  // without the clock of the run that kept the day
    ASSERT_TRUE(before33);
    EXPECT_EQ(before33->readFrom, fullConfig().readFrom);
    EXPECT_EQ(before33->readAt, std::nullopt);
    auto before34 = firstFields(34);  // without where the source's clock stood as this one ran ahead
    ASSERT_TRUE(before34);
    EXPECT_EQ(before34->readAt, fullConfig().readAt);
    EXPECT_EQ(before34->aheadFrom, std::nullopt);
    // The uncut record goes the same way and keeps its last field, so the absences above come from
    // the cut and not from the rewriting.
    auto all = firstFields(35);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->aheadFrom, fullConfig().aheadFrom);
}

// A saved history entry of an older build holds the settings as that build
// wrote them, without the resume day and the days to read again.
TEST(RecordCodecs, ConfigHistoryOfAnOlderBuildReadsItsSettings) {
    const Codecs codecs;
    const Bytes full = codecs.encode(Value(std::make_shared<ThirdPartyConfig>(fullConfig())));
    store::BinaryReader r(full, codecs.registry);
    r.readByte();
    r.readByte();
    std::vector<std::pair<std::uint8_t, Value>> first;
    // Indexes 0 to 28, so hiddenTexts is the last field the nested record keeps.
    for (int i = 0; i < 29; ++i) {
        const auto index = r.readByte();
        first.emplace_back(index, r.readValue());
    }
    const Bytes nested = handRecord(codecs.registry, 24, 29, first);
    // The count says two, but only the date is passed. The second pair is appended as index 1 and
    // the raw nested bytes, because a ThirdPartyConfig passed as a value would be encoded with all
    // of today's fields.
    Bytes history = handRecord(codecs.registry, 35, 2, {{0, Value(kLocal)}});
    history.push_back(1);
    history.insert(history.end(), nested.begin(), nested.end());
    const auto back = codecs.decode(history).record<ConfigHistory>();
    // Both the history record and its nested settings must be there before the lines below follow
    // the pointers.
    ASSERT_TRUE(back && back->config);
    EXPECT_EQ(back->config->hiddenTexts, std::vector<std::string>{"integrationKey"});
    EXPECT_EQ(back->config->resumeDay, std::nullopt);
    EXPECT_EQ(back->config->retryDays, std::nullopt);
}

TEST(RecordCodecs, EnvSettingsAreNeverStored) {
    const Codecs codecs;
    // These four settings live in memory only: an ENV stores one field, the environment. After
    // decoding, none of the values given here may come back.
    ENV stored(EnvSettings{"https://s", "k1", "https://p", "k2"});
    stored.environment = "SandBox";
    auto back = codecs.decode(codecs.encode(Value(std::make_shared<ENV>(stored)))).record<ENV>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->environment, "SandBox");
    EXPECT_EQ(back->settings.sandboxBaseUrl, "");
    EXPECT_EQ(back->settings.sandboxApiKey, "");
    EXPECT_EQ(back->settings.productionBaseUrl, "");
    EXPECT_EQ(back->settings.productionApiKey, "");
}

// ---------------------------------------------------------------- in boxes

TEST_F(ModelStoreTest, InvoiceWithoutCreatedAtMakesTheBoxFailToOpen) {
    auto& box = store->openBox("invoice");
    // Creates the box file under its usual path, so the frame built below replaces a file the
    // store made itself.
    box.put("N-1", Value(std::make_shared<Invoice>(fullInvoice())));
    // Replace the stored frame's value by one without index 5, with a valid checksum.
    const Codecs codecs;
    const Bytes body = handRecord(codecs.registry, 1, 2, {{0, Value("N-1")}, {1, Value("")}});
    // Room for the length, which can be filled in only when the whole size is known.
    Bytes frame(4, 0);
    frame.insert(frame.end(), {1, 3, 'N', '-', '1'});
    frame.insert(frame.end(), body.begin(), body.end());
    // The length counts itself and the checksum still to come. With 4 bytes of length, 5 of key, n
    // of body and 4 of checksum it is n + 13.
    const auto length = static_cast<std::uint32_t>(frame.size() + 4);
    // Least significant byte first, by shifts, so the result does not depend on the byte order of
    // the host.
    for (int i = 0; i < 4; ++i) frame[i] = std::uint8_t(length >> (8 * i));
    std::uint32_t crc = 0xFFFFFFFFu;  // CRC-32, reflected
    // The checksum covers the length as well, so the length must be in place before this loop. The
    // checksum's own four bytes are appended afterwards and not counted in.
    for (auto b : frame) {
        crc ^= b;
        // 0u - (crc & 1u) is all ones when the lowest bit is set and 0 otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i) frame.push_back(std::uint8_t(crc >> (8 * i)));
    // The store is closed before its file is replaced, so that no open box is at work on the old
    // contents.
    store.reset();
    fs->setContents(std::string(kFolder) + "/invoice.hive", frame);
    store = makeStore(protector);
    // Length and checksum fit, so what is refused is the missing field. This happens on opening,
    // before the value is asked for.
    EXPECT_THROW(store->openBox("invoice"), store::StoreError);
    EXPECT_EQ(file("invoice"), frame);  // left as it was
}

TEST_F(ModelStoreTest, ConfigHistoryNestsTheBoundSettingsRecord) {
    auto config = std::make_shared<ThirdPartyConfig>(fullConfig());
    store->openBox("THIRD_PARTY_CONFIG_STORE").put(0, Value(config));
    // put has bound this very object to its entry, which save relies on further down.
    ASSERT_TRUE(config->isInBox());
    auto history = std::make_shared<ConfigHistory>();
    history->savedAt = kLocal;
    // Copies the settings out of a record that is in a box. The copy goes into the history, while
    // the original keeps its own binding.
    history->config = *config;
    store->openBox("CONFIG_HISTORY").add(Value(history));
    config->save();  // still bound to its own entry

    // With a new store the history has to come from the file and not from the objects still held
    // here.
    reopen(protector);
    // The first entry added to an empty box gets the key 0.
    auto back = store->openBox("CONFIG_HISTORY").getRecord<ConfigHistory>(0);
    ASSERT_TRUE(back && back->config);
    EXPECT_EQ(back->config->integrationSecret, "secret");
}

TEST_F(ModelStoreTest, ThirdPartyConfigWithoutScheduleIsNotWritten) {
    auto& box = store->openBox("THIRD_PARTY_CONFIG_STORE");
    ThirdPartyConfig unset;
    // minimalConfig shows that the duration and the unit are enough, so with the unit set the
    // duration is the one thing lacking.
    unset.scheduleDurationUnit = "Hours";
    EXPECT_THROW(box.put(0, Value(std::make_shared<ThirdPartyConfig>(unset))), store::StoreError);
    EXPECT_TRUE(box.isEmpty());
    // The refusal comes before the first byte reaches the file, so no partial frame is left for
    // the next opening.
    EXPECT_TRUE(file("third_party_config_store").empty());
}

// ---------------------------------------------------------------- protection

TEST_F(ModelStoreTest, ProtectedFieldsNeverReachTheFileInClear) {
    // AES-GCM instead of the fake, because the last part needs a second key under which the stored
    // bytes do not open, and the fake has no key.
    reopen(keyProtector(0x11));
    auto user = std::make_shared<User>("till", "KEY-abcd", "S3CRET-user-0001");
    store->openBox("user").put(user->boxKey(), Value(user));
    auto auth = std::make_shared<UserAuth>(fullUserAuth());
    // Replaced by a distinctive text, like the other secrets here, so that a hit in a file can be
    // traced to its field.
    auth->token = "TOKEN-plain-0002";
    store->openBox("user_auth").put(kAuthorizedUserKey, Value(auth));
    auto config = std::make_shared<ThirdPartyConfig>(fullConfig());
    config->integrationKey = "POS-API-KEY-0003";
    config->integrationPassword = "ACCOUNT-PASSWORD-0005";
    config->integrationTokenAppKey = "TOKEN-APP-KEY-0006";
    store->openBox("THIRD_PARTY_CONFIG_STORE").put(0, Value(config));
    auto zoho = std::make_shared<ZohoBookCredentials>();
    zoho->refreshToken = "REFRESH-0004";
    store->openBox("ZohoBookCred").put("ZohoBook", Value(zoho));

    // The file name is the box name in lower case, so ZohoBookCred is looked up as zohobookcred.
    const struct {
        const char* box;
        const char* secret;
    } plaintexts[] = {{"user", "S3CRET-user-0001"},
                      {"user_auth", "TOKEN-plain-0002"},
                      {"user_auth", "-----BEGIN KEY-----"},
                      {"third_party_config_store", "POS-API-KEY-0003"},
                      {"third_party_config_store", "ACCOUNT-PASSWORD-0005"},
                      {"third_party_config_store", "TOKEN-APP-KEY-0006"},
                      {"zohobookcred", "REFRESH-0004"}};
    for (const auto& p : plaintexts) EXPECT_FALSE(contains(file(p.box), p.secret)) << p.secret;
    // The same search finds a text stored in clear, so the misses above do come from the
    // protection.
    EXPECT_TRUE(contains(file("user"), "KEY-abcd"));  // the key is not a credential

    // The same key reads them back; another key reads them as "".
    reopen(keyProtector(0x11));
    EXPECT_EQ(store->openBox("user").getRecord<User>(user->boxKey())->secret, "S3CRET-user-0001");
    EXPECT_EQ(store->openBox("THIRD_PARTY_CONFIG_STORE").getRecord<ThirdPartyConfig>(0)->integrationKey,
              "POS-API-KEY-0003");
    // A wrong key makes neither opening nor reading fail. Only the protected fields lose their
    // text, and the record stays usable.
    reopen(keyProtector(0x22));
    EXPECT_EQ(store->openBox("user").getRecord<User>(user->boxKey())->secret, "");
    auto foreign = signedInUser(store->openBox("user_auth"));
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->token, "");
    EXPECT_EQ(foreign->privateKey, "");
    EXPECT_EQ(foreign->id, "u1");  // fields in clear are unaffected
    EXPECT_EQ(store->openBox("ZohoBookCred").getRecord<ZohoBookCredentials>("ZohoBook")->refreshToken, "");
}

TEST(RecordCodecs, PlainSecretStillReadsAndIsProtectedWhenWrittenAgain) {
    const Codecs codecs;
    // The secret at index 2 is given as a plain text, type byte 4, where the encoder writes a
    // protected one.
    const Bytes plain =
        handRecord(codecs.registry, 10, 4, {{0, Value("till")}, {1, Value("k")}, {2, Value("open")}, {3, Value(true)}});
    auto user = codecs.decode(plain).record<User>();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->secret, "open");
    const Bytes again = codecs.encode(Value(user));
    // Index 2 has changed from 4 to 5, so a record with a plain secret becomes protected the first
    // time it is saved.
    EXPECT_EQ(fieldTypesOf(again, codecs.registry), (std::vector<std::uint8_t>{4, 4, 5, 3}));
    // The fake protector stores the text reversed, as "nepo", so the search would find "open" only
    // if it had been written in clear.
    EXPECT_FALSE(contains(again, "open"));
}

// ---------------------------------------------------------------- checking without reading

// A box only checks its frames when it opens and reads a value when it is
// asked for, so checking must accept exactly what reading accepts, with the
// same error, consume the same bytes, and give the index flags of the record
// read. Every class, whole and then with seeded damage: bytes changed to
// other type bytes or anything, cut short, or a stretch repeated.
TEST(RecordCodecs, CheckingAcceptsExactlyWhatReadingAccepts) {
    const Codecs codecs;
    const auto& reg = codecs.registry;
    int accepted = 0;
    int refused = 0;
    // Reading and checking each get a reader of their own over the same bytes, so neither depends
    // on how far the other got. Only StoreError is caught: another exception escapes and fails the
    // test.
    const auto compare = [&](const Bytes& bytes) {
        std::optional<std::string> readError, checkError;
        store::Value read;
        std::size_t readLeft = 0, checkLeft = 0;
        store::ValueShape shape;
        try {
            store::BinaryReader r(bytes, reg);
            read = r.readValue();
            readLeft = r.remaining();
        } catch (const store::StoreError& e) {
            readError = e.what();
        }
        try {
            store::BinaryReader r(bytes, reg);
            shape = r.checkValue();
            checkLeft = r.remaining();
        } catch (const store::StoreError& e) {
            checkError = e.what();
        }
        // Holds when both succeeded, as both are then empty, and when both failed with the same
        // text.
        EXPECT_EQ(checkError, readError);
        if (readError || checkError) {
            ++refused;
            return;
        }
        ++accepted;
        // Compared with each other and not with 0, since damage can shorten a value and leave
        // bytes behind it.
        EXPECT_EQ(checkLeft, readLeft);
        EXPECT_EQ(shape.type, bytes[0]);
        // Damage to the first byte can turn the record into another valid value, so flags are
        // compared only if a record came out. The expected ones are computed from that record by
        // the codec of its class.
        if (const auto* r = read.getIf<store::RecordPtr>()) {
            const store::Record& record = **r;
            EXPECT_EQ(shape.flags, reg.byType(typeid(record))->indexFlags(record));
        }
    };
    // Type bytes of built-in kinds and of records: 33 to 37 are the numbers 1 to 5, and 56 is 24.
    // Drawing from these hits on well-formed but wrong values more often than random bytes would.
    const std::uint8_t typeBytes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 33, 34, 35, 36, 37, 42, 53, 54, 56};
    // The fixed seed makes a failure repeatable. The draws are remainders of rng() itself, because
    // the standard library's distributions may give other numbers on another platform.
    std::mt19937 rng(1103);
    for (const auto& c : codecCases()) {
        SCOPED_TRACE(c.name);
        const Bytes good = codecs.encode(Value(c.make()));
        compare(good);
        // 50 rows of 400 rounds make up to 20,000 damaged inputs. Those cut down to nothing are
        // not compared.
        for (int round = 0; round < 400; ++round) {
            Bytes b = good;
            // One to three changes. Emptiness is tested before each of them, because a cut can
            // leave no bytes and the remainder by b.size() needs a size above 0.
            for (int changes = 1 + static_cast<int>(rng() % 3); changes > 0 && !b.empty(); --changes) {
                const std::size_t at = rng() % b.size();
                switch (rng() % 4) {
                case 0: b[at] = typeBytes[rng() % std::size(typeBytes)]; break;
                case 1: b[at] = static_cast<std::uint8_t>(rng()); break;
                case 2: b.resize(at); break;
                default: {
                    const std::size_t n = std::min<std::size_t>(b.size() - at, 1 + rng() % 12);
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at),
                             b.begin() + static_cast<std::ptrdiff_t>(at + n));
                }
                }
            }
            if (!b.empty()) compare(b);
        }
    }
    // Both outcomes are well represented.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 5000);

    // Lists read into typed fields element by element: a general list is taken
    // when every element is of the field's kind.
    using store::ValueList;
    const Value taxes = Value(std::make_shared<Taxes>(fullTaxes()));
    const Value items = Value(std::make_shared<Items>(fullItems()));
    // The other five fields are valid reals, so whether the record reads depends on the list at
    // index 2 alone.
    const auto total = [&](Value list) {
        return handRecord(reg, 3, 6, {{0, Value(1.0)}, {1, Value(1.0)}, {2, std::move(list)}, {3, Value(1.0)},
                                      {4, Value(1.0)}, {5, Value(1.0)}});
    };
    const auto location = [&](Value coordinates) {
        return handRecord(reg, 22, 2, {{0, Value("Point")}, {1, std::move(coordinates)}});
    };
    // Index 0 is the access token, given as a plain text, which a protected field also takes. The
    // list is at index 4, and the fields left out may be absent.
    const auto scopes = [&](Value list) { return handRecord(reg, 31, 2, {{0, Value("a")}, {4, std::move(list)}}); };
    const struct {
        const char* name;
        Bytes bytes;
        bool reads;
    } lists[] = {
        {"records of the class", total(Value(ValueList{taxes, taxes})), true},
        {"no records", total(Value(ValueList{})), true},
        {"a record of another class", total(Value(ValueList{taxes, items})), false},
        {"an absent element", total(Value(ValueList{taxes, Value()})), false},
        {"reals", location(Value(ValueList{Value(2.5), Value(3.0)})), true},
        {"an integer among reals", location(Value(ValueList{Value(2.5), Value(3)})), false},
        {"texts for reals", location(Value(store::TextList{"x"})), false},
        {"texts", scopes(Value(ValueList{Value("x"), Value("y")})), true},
        {"an integer among texts", scopes(Value(ValueList{Value("x"), Value(1)})), false},
        {"a typed list of texts", scopes(Value(store::TextList{"x"})), true},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        // compare raises exactly one of its two counters per call, so a higher accepted count
        // means that these bytes were read.
        const int before = accepted;
        compare(l.bytes);
        EXPECT_EQ(accepted > before, l.reads);
    }

    // The invoice's flags: synced and a sync time; neither for a new one.
    const auto flagsOf = [&](const Invoice& inv) {
        const Bytes bytes = codecs.encode(Value(std::make_shared<Invoice>(inv)));
        store::BinaryReader r(bytes, reg);
        return r.checkValue().flags;
    };
    Invoice fresh = fullInvoice();
    fresh.synced = false;
    fresh.syncedAt.reset();
    EXPECT_EQ(flagsOf(fresh), 0);
    EXPECT_EQ(flagsOf(fullInvoice()), InvoiceAdapter::kSyncedFlag | InvoiceAdapter::kSyncedAtFlag);
    // A sync time without synced raises its own flag only, so neither flag implies the other.
    fresh.syncedAt = kUtc;
    EXPECT_EQ(flagsOf(fresh), InvoiceAdapter::kSyncedAtFlag);
}

}  // namespace
}  // namespace tuvek::testing
