// A Tally export reply of N sales vouchers (default 10,000, about 50 MB of
// XML) through the connector's whole reply path (UTF-8 check, Parker
// conversion, voucher model, transform) beside pugixml's parse of the same
// bytes alone. Each measurement runs in its own child process so its peak
// memory is its own. Run by hand:  build/bin/tallyBench [vouchers] [runs]

#include "integration/connectors/tally/tallyReply.h"
#include "integration/connectors/tally/transformService.h"

#include <pugixml.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Reads a field of the calling process, so it has to be called inside the child being measured.
// The colon in the prefix stops a match on a longer field name, and strtol skips the padding and
// stops at the unit: "VmRSS:   5120 kB" gives 5120. A field that is not found gives 0.
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

// One voucher as a Tally server exports it: CRLF, tab indents, attributes,
// user-defined fields, empty lists, a stock item and a ledger entry.
void appendVoucher(std::string& out, int i) {
    const std::string n = std::to_string(i);
    // Amounts run from 1000.00 to 1976.00 and then repeat: voucher 5 gets 1005.00 and voucher 982
    // gets the same.
    const std::string amount = std::to_string(1000 + i % 977) + ".00";
    // The voucher number goes into the identifiers, the key and the voucher number field, so no
    // two vouchers are identical. The &amp; and &#4; references are there as text in the XML,
    // which leaves their decoding to the parse being measured.
    out += "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n"
           " <VOUCHER REMOTEID=\"5f3c2a91-7d44-4a8e-9c1b-3e2f6d8a0b1c-0000" + n +
           "\" VCHKEY=\"5f3c2a91-7d44-4a8e-9c1b-3e2f6d8a0b1c-0000ab12:0000000" + n +
           "\" VCHTYPE=\"Sales\" ACTION=\"Create\" OBJVIEW=\"Invoice Voucher View\">\r\n"
           "  <ADDRESS.LIST TYPE=\"String\">\r\n   <ADDRESS>Plot 14, Admiralty Way</ADDRESS>\r\n"
           "   <ADDRESS>Lekki Phase 1</ADDRESS>\r\n  </ADDRESS.LIST>\r\n"
           "  <BASICBUYERADDRESS.LIST TYPE=\"String\">\r\n   <BASICBUYERADDRESS>Plot 14, Admiralty Way</BASICBUYERADDRESS>\r\n"
           "   <BASICBUYERADDRESS>Lekki Phase 1</BASICBUYERADDRESS>\r\n  </BASICBUYERADDRESS.LIST>\r\n"
           "  <OLDAUDITENTRYIDS.LIST TYPE=\"Number\">\r\n   <OLDAUDITENTRYIDS>-1</OLDAUDITENTRYIDS>\r\n"
           "  </OLDAUDITENTRYIDS.LIST>\r\n"
           "  <DATE>20240301</DATE>\r\n  <GUID>5f3c2a91-7d44-4a8e-9c1b-3e2f6d8a0b1c-0000" + n + "</GUID>\r\n"
           "  <STATENAME>Lagos</STATENAME>\r\n  <COUNTRYOFRESIDENCE>Nigeria</COUNTRYOFRESIDENCE>\r\n"
           "  <PARTYNAME>Adaeze Stores &amp; Sons</PARTYNAME>\r\n  <VOUCHERTYPENAME>Sales</VOUCHERTYPENAME>\r\n"
           "  <PARTYLEDGERNAME>Adaeze Stores &amp; Sons</PARTYLEDGERNAME>\r\n  <VOUCHERNUMBER>S-" + n + "</VOUCHERNUMBER>\r\n"
           "  <BASICBASEPARTYNAME>Adaeze Stores &amp; Sons</BASICBASEPARTYNAME>\r\n"
           "  <CSTFORMISSUETYPE>&#4; Not Applicable</CSTFORMISSUETYPE>\r\n"
           "  <CSTFORMRECVTYPE>&#4; Not Applicable</CSTFORMRECVTYPE>\r\n"
           "  <FBTPAYMENTTYPE>Default</FBTPAYMENTTYPE>\r\n  <PERSISTEDVIEW>Invoice Voucher View</PERSISTEDVIEW>\r\n"
           "  <VCHGSTCLASS/>\r\n  <VOUCHERTYPEORIGNAME>Sales</VOUCHERTYPEORIGNAME>\r\n"
                      "  <AUDITED>No</AUDITED>\r\n"
           "  <ISOPTIONAL>No</ISOPTIONAL>\r\n  <EFFECTIVEDATE>20240301</EFFECTIVEDATE>\r\n"
                                                       "  <ISDELETED>No</ISDELETED>\r\n  <ISONHOLD>No</ISONHOLD>\r\n"
           "  <ISEXCISEVOUCHER>No</ISEXCISEVOUCHER>\r\n"
           "  <ISCANCELLED>No</ISCANCELLED>\r\n  <HASCASHFLOW>No</HASCASHFLOW>\r\n  <ISPOSTDATED>No</ISPOSTDATED>\r\n"
           "  <ISINVOICE>Yes</ISINVOICE>\r\n"
                                            "  <ISVOID>No</ISVOID>\r\n  <ORDERLINESTATUS>No</ORDERLINESTATUS>\r\n"
           "  <ALTERID> " + n + "</ALTERID>\r\n"
           "  <MASTERID> " + n + "</MASTERID>\r\n  <VOUCHERKEY>19520304891" + n + "</VOUCHERKEY>\r\n"
           "  <EWAYBILLDETAILS.LIST>      </EWAYBILLDETAILS.LIST>\r\n"
           "  <OLDAUDITENTRIES.LIST>      </OLDAUDITENTRIES.LIST>\r\n"
           "  <AUDITENTRIES.LIST>      </AUDITENTRIES.LIST>\r\n"
           "  <DUTYHEADDETAILS.LIST>      </DUTYHEADDETAILS.LIST>\r\n";
    // Runs once, so each voucher carries a single stock item, named Model 1. Raising the bound
    // makes the reply larger and changes what the figures mean per voucher.
    for (int k = 0; k < 1; ++k) {
        // The rate and the quantities carry their unit within the text, such as 1005.00/Nos and 1
        // Nos after a leading space, so they are not plain numbers to whatever reads them.
        out += "  <ALLINVENTORYENTRIES.LIST>\r\n"
               "   <STOCKITEMNAME>Office Chair Model " + std::to_string(k + 1) + "</STOCKITEMNAME>\r\n"
               "   <ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>\r\n   <ISLASTDEEMEDPOSITIVE>No</ISLASTDEEMEDPOSITIVE>\r\n"
                                             "   <ISPRIMARYITEM>No</ISPRIMARYITEM>\r\n"
               "   <RATE>" + amount + "/Nos</RATE>\r\n   <AMOUNT>" + amount + "</AMOUNT>\r\n"
               "   <ACTUALQTY> 1 Nos</ACTUALQTY>\r\n   <BILLEDQTY> 1 Nos</BILLEDQTY>\r\n"
               "   <BATCHALLOCATIONS.LIST>\r\n    <GODOWNNAME>Main Location</GODOWNNAME>\r\n"
               "    <BATCHNAME>Primary Batch</BATCHNAME>\r\n    <DESTINATIONGODOWNNAME>Main Location</DESTINATIONGODOWNNAME>\r\n"
               "    <INDENTNO/>\r\n    <ORDERNO/>\r\n    <TRACKINGNUMBER/>\r\n    <DYNAMICCSTISCLEARED>No</DYNAMICCSTISCLEARED>\r\n"
               "    <AMOUNT>" + amount + "</AMOUNT>\r\n    <ACTUALQTY> 1 Nos</ACTUALQTY>\r\n    <BILLEDQTY> 1 Nos</BILLEDQTY>\r\n"
               "    <ADDITIONALDETAILS.LIST>        </ADDITIONALDETAILS.LIST>\r\n"
               "    <VOUCHERCOMPONENTLIST.LIST>        </VOUCHERCOMPONENTLIST.LIST>\r\n"
               "   </BATCHALLOCATIONS.LIST>\r\n"
               "   <ACCOUNTINGALLOCATIONS.LIST>\r\n    <OLDAUDITENTRYIDS.LIST TYPE=\"Number\">\r\n"
               "     <OLDAUDITENTRYIDS>-1</OLDAUDITENTRYIDS>\r\n    </OLDAUDITENTRYIDS.LIST>\r\n"
               "    <LEDGERNAME>Sales Account</LEDGERNAME>\r\n    <GSTCLASS/>\r\n"
               "    <ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>\r\n    <LEDGERFROMITEM>No</LEDGERFROMITEM>\r\n"
               "    <REMOVEZEROENTRIES>No</REMOVEZEROENTRIES>\r\n    <ISPARTYLEDGER>No</ISPARTYLEDGER>\r\n"
               "    <ISLASTDEEMEDPOSITIVE>No</ISLASTDEEMEDPOSITIVE>\r\n  "
               "    <AMOUNT>" + amount + "</AMOUNT>\r\n"
               "    <SERVICETAXDETAILS.LIST>       </SERVICETAXDETAILS.LIST>\r\n"
               "    <BANKALLOCATIONS.LIST>       </BANKALLOCATIONS.LIST>\r\n"
               "    <BILLALLOCATIONS.LIST>       </BILLALLOCATIONS.LIST>\r\n"
               "    <INTERESTCOLLECTION.LIST>       </INTERESTCOLLECTION.LIST>\r\n"
               "   </ACCOUNTINGALLOCATIONS.LIST>\r\n"
               "   <DUTYHEADDETAILS.LIST>       </DUTYHEADDETAILS.LIST>\r\n"
               "  </ALLINVENTORYENTRIES.LIST>\r\n";
    }
    // The party's side of the voucher: the ledger name repeats PARTYLEDGERNAME, ISPARTYLEDGER is
    // Yes, the amount is negative, and the bill reference S-n repeats the voucher number. Keep
    // these in step with the fields above when changing either.
    out +=            "  <LEDGERENTRIES.LIST>\r\n   <OLDAUDITENTRYIDS.LIST TYPE=\"Number\">\r\n"
           "    <OLDAUDITENTRYIDS>-1</OLDAUDITENTRYIDS>\r\n   </OLDAUDITENTRYIDS.LIST>\r\n"
           "   <LEDGERNAME>Adaeze Stores &amp; Sons</LEDGERNAME>\r\n   <GSTCLASS/>\r\n"
           "   <ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>\r\n   <LEDGERFROMITEM>No</LEDGERFROMITEM>\r\n"
           "   <REMOVEZEROENTRIES>No</REMOVEZEROENTRIES>\r\n   <ISPARTYLEDGER>Yes</ISPARTYLEDGER>\r\n"
           "   <ISLASTDEEMEDPOSITIVE>Yes</ISLASTDEEMEDPOSITIVE>\r\n"
           "   <AMOUNT>-" + std::to_string(2 * (1000 + i % 977)) + ".00</AMOUNT>\r\n"
           "   <SERVICETAXDETAILS.LIST>       </SERVICETAXDETAILS.LIST>\r\n"
           "   <BANKALLOCATIONS.LIST>       </BANKALLOCATIONS.LIST>\r\n"
           "   <BILLALLOCATIONS.LIST>\r\n    <NAME>S-" + n + "</NAME>\r\n"
           "    <BILLTYPE>New Ref</BILLTYPE>\r\n    <TDSDEDUCTEEISSPECIALRATE>No</TDSDEDUCTEEISSPECIALRATE>\r\n"
           "    <AMOUNT>-" + std::to_string(2 * (1000 + i % 977)) + ".00</AMOUNT>\r\n"
           "    <INTERESTCOLLECTION.LIST>        </INTERESTCOLLECTION.LIST>\r\n"
           "    <STBILLCATEGORIES.LIST>        </STBILLCATEGORIES.LIST>\r\n"
           "   </BILLALLOCATIONS.LIST>\r\n"
           "   <INTERESTCOLLECTION.LIST>       </INTERESTCOLLECTION.LIST>\r\n"
           "   <OLDAUDITENTRIES.LIST>       </OLDAUDITENTRIES.LIST>\r\n"
           "   <AUDITENTRIES.LIST>       </AUDITENTRIES.LIST>\r\n"
           "  </LEDGERENTRIES.LIST>\r\n"
           "  <TEMPGSTRATEDETAILS.LIST>      </TEMPGSTRATEDETAILS.LIST>\r\n"
           "  <UDF:VATDEALERNATURE.LIST DESC=\"`VATDealerNature`\" ISLIST=\"YES\" TYPE=\"String\" INDEX=\"10031\">\r\n"
           "   <UDF:VATDEALERNATURE DESC=\"`VATDealerNature`\">Registered Dealer</UDF:VATDEALERNATURE>\r\n"
           "  </UDF:VATDEALERNATURE.LIST>\r\n"
           " </VOUCHER>\r\n"
           "</TALLYMESSAGE>\r\n";
}

// Wraps the vouchers in one envelope. The content depends only on the count, so runs with the same
// count measure the same bytes; zero or a negative count gives an envelope with empty DATA.
std::string makeReply(int vouchers) {
    std::string out = "<ENVELOPE>\r\n <HEADER>\r\n  <TALLYREQUEST>Import Data</TALLYREQUEST>\r\n </HEADER>\r\n"
                      " <BODY>\r\n  <IMPORTDATA>\r\n   <REQUESTDESC>\r\n    <REPORTNAME>Vouchers</REPORTNAME>\r\n"
                      "   </REQUESTDESC>\r\n  </IMPORTDATA>\r\n  <DATA>\r\n";
    for (int i = 0; i < vouchers; ++i) appendVoucher(out, i);
    out += "  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";
    return out;
}

// Counts the CPU time of all threads in the process, so work spread over threads adds up and can
// exceed the wall time. Only differences between two calls are used.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Travels from child to parent as raw bytes, so it must stay trivially copyable: a string or
// vector member would arrive as a pointer that means nothing in the parent.
struct Result {
    double seconds = 0;
    double cpu = 0;  // CPU time: steadier than wall time on a busy machine
    long peakKb = 0;  // above the reply already in memory
    // What the measured work returned: the number of invoices for the whole path, and a constant 1
    // for the bare parse.
    std::size_t count = 0;
};

// Runs `work` in a child process; the child reports its time and peak.
template <class Work>
Result inChild(Work work) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFd[0]);
        // Taken before the work starts. The child already maps the reply it got through fork, so
        // this reading is the baseline that the peak is measured from.
        const long before = statusKb("VmRSS");
        const auto start = Clock::now();
        const double cpuStart = cpuSeconds();
        // The work's own objects are destroyed before it returns, so the time includes freeing
        // them. The peak is not lost by that, because VmHWM is a high-water mark and does not fall
        // when memory is released.
        const std::size_t count = work();
        Result r;
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        r.cpu = cpuSeconds() - cpuStart;
        // A start of 60,000 kB and a high-water mark of 210,000 kB give 150,000 kB for the work
        // itself.
        r.peakKb = statusKb("VmHWM") - before;
        r.count = count;
        // The struct is far smaller than the size up to which a pipe write is atomic, so the
        // parent gets it whole in one read.
        if (write(pipeFd[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
        // Skips the stdio flush, because the child holds a copy of any output the parent has
        // buffered and that would appear twice when the output goes to a file or a pipe.
        _exit(0);
    }
    // The parent must drop its own write end, or a child that aborts during the work would leave
    // the read below waiting forever. With it closed, the read returns 0 bytes and the benchmark
    // aborts.
    close(pipeFd[1]);
    Result r;
    if (read(pipeFd[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) std::abort();
    close(pipeFd[0]);
    int status = 0;
    // Reaps the child so that it does not stay behind as a zombie. The status is not examined,
    // since a complete result has already been read.
    waitpid(pid, &status, 0);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int vouchers = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // Built once in the parent, before any fork, so each child starts with the same bytes in
    // memory and no measurement includes generating them.
    const std::string reply = makeReply(vouchers);
    // Millions of bytes, whereas the peaks divided by 1024 are in MiB. The final print therefore
    // divides this by 1.048576 before comparing: 50 MB is about 47.7 MiB.
    const double mb = static_cast<double>(reply.size()) / 1e6;
    std::printf("reply: %d vouchers, %.1f MB\n", vouchers, mb);

    // Created outside the measured work, so its construction is not part of any timing; each child
    // uses the copy it got through fork.
    const tuvek::tally::TallyTransformService transform(
        tuvek::TransformSettings{"R1", tuvek::TaxBreakUpTypes::composite, 7.5, 5.0});
    for (int run = 1; run <= runs; ++run) {
        // The baseline: pugixml alone on the same bytes. load_buffer parses a private copy and
        // leaves the reply unchanged, so that copy counts in this peak. A failed parse aborts the
        // child, which in turn aborts the parent in inChild.
        const Result bare = inChild([&] {
            pugi::xml_document doc;
            const pugi::xml_parse_result parsed = doc.load_buffer(reply.data(), reply.size());
            if (!parsed) std::abort();
            return static_cast<std::size_t>(1);
        });
        // The parsed reply and the records both stay in scope until the invoices have been
        // counted, so the peak covers all three stages held together and not just the largest one.
        const Result whole = inChild([&] {
            const auto parsed = tuvek::tally::TallyReply::parse(reply);
            const std::vector<tuvek::tally::TallyData> records = parsed.readAll();
            return transform.toInvoiceData(records).size();
        });
        // One invoice per voucher is required, otherwise a path that dropped vouchers would show
        // up as a faster one. The benchmark stops with status 1 at the first mismatch.
        if (whole.count != static_cast<std::size_t>(vouchers)) {
            std::fprintf(stderr, "expected %d invoices, got %zu\n", vouchers, whole.count);
            return 1;
        }
        // The CPU ratio compares the whole path with the bare parse, so 2.00x means twice
        // pugixml's CPU time. The memory ratios are relative to the reply's size: for a 50 MB
        // reply, a growth of 95.4 MiB prints as 2.00x the reply and 3.00x with it, the second
        // figure adding the reply itself.
        std::printf("run %d: pugixml parse %.3f s (cpu %.3f s), peak +%.1f MB | whole path %.3f s (cpu %.3f s, %.2fx), "
                    "peak +%.1f MB (%.2fx the reply, %.2fx with it)\n",
                    run, bare.seconds, bare.cpu, bare.peakKb / 1024.0, whole.seconds, whole.cpu, whole.cpu / bare.cpu,
                    whole.peakKb / 1024.0, whole.peakKb / 1024.0 / (mb / 1.048576),
                    (whole.peakKb / 1024.0 + mb / 1.048576) / (mb / 1.048576));
    }
    return 0;
}
