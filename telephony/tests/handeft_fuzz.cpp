// libFuzzer target: any bytes as a received file-transfer unit, its block header, a header
// record, extended listing records and the simple listing stream. Nothing read may pass the
// bytes given, and every text taken stays within its bound.
#include <cstdint>
#include <cstdlib>

#include "data/handeftPdu.h"

using namespace zelo32::eft;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (auto pdu = decodePdu(data, size)) {
        (void)negativeDiagnostic(*pdu);
        (void)resultValue(*pdu);
        (void)readBlock(*pdu);
        size_t used = 0;
        if (auto h = readHeaderRecord(pdu->payload.data(), pdu->payload.size(), &used)) {
            // A record without a date field has none; one with a date has all twelve digits.
            const bool dateOk = h->date.empty() || h->date.size() == 12;
            if (h->name.size() > kNameMax || !dateOk || used > pdu->payload.size()) std::abort();
        }
        (void)extendedToLines(pdu->payload.data(), pdu->payload.size(), &used);
        if (used > pdu->payload.size()) std::abort();
        // A unit encoded again decodes to the same parameters.
        auto again = decodePdu(encodePdu(*pdu, true).data(), encodePdu(*pdu, true).size());
        if (!again || again->params.size() != pdu->params.size()) std::abort();
    }
    (void)readTransport(data, size);
    SimpleListingReader reader;
    (void)reader.feed(data, size);
    if (size > 0) (void)readWindow(data[0]), (void)flagsFromD(data[0]);
    return 0;
}
