// libFuzzer target: arbitrary bytes as a received CAPI message, as structures and as coded
// fax lines. Every read must stay inside the bytes given (the sanitizers watch), and a
// replacement must keep the message inside its buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capi/CapiBuilders.h"
#include "capi/CapiDecoder.h"
#include "capi/CapiMessage.h"
#include "capi/FaxLineCodec.h"

using namespace zelo32;

namespace {

void ReadEverything(CapiIn m) {
    std::uint16_t w;
    std::uint32_t d;
    std::uint8_t b;
    const void* p;
    CapiIn s;
    (void)GetApplId(m, &w);
    (void)GetCommand(m, &b);
    (void)GetSubcommand(m, &b);
    (void)GetMessageNumber(m, &w);
    (void)GetPlci(m, &w);
    (void)GetNcci(m, &d);
    (void)GetCipValue(m, &w);
    (void)GetInfo(m, &w);
    (void)GetReason(m, &w);
    (void)GetDataPointer(m, &p);
    (void)GetDataLength(m, &w);
    (void)GetDataHandle(m, &w);
    (void)GetFlags(m, &w);
    (void)GetFacilitySelector(m, &w);
    (void)GetManufacturerId(m, &d);
    (void)GetManufacturerData(m, &s);
    (void)GetInfoNumber(m, &w);
    bool (*const structs[])(CapiIn, CapiIn*) = {
        GetFacilityParameter, GetInfoElement,        GetCalledNumber,    GetCallingNumber,
        GetCalledSubaddress,  GetCallingSubaddress,  GetBearerCapability, GetLowLayerCompat,
        GetConnectedNumber,   GetConnectedSubaddress, GetSecondCallingNumber, GetNcpi};
    for (auto get : structs) {
        if (!get(m, &s)) continue;
        (void)ReadPlainNumber(s);
        (void)ReadCallingNumber(s);
        (void)ReadRedirectingNumber(s);
        (void)GetIeOctet(StructContent(s), 2, 1, &b);
        Iso8208Ncpi ncpi;
        (void)ParseIso8208Ncpi(s, &ncpi);
    }
    (void)DecodeCapiMessage(m, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly the bytes given, on the heap, so any read past them is caught.
    const std::vector<std::uint8_t> in(data, data + size);
    ReadEverything(in);

    // The same bytes as a message in a buffer with room: replace a structure with the tail.
    std::vector<std::uint8_t> buf(in);
    buf.resize(size + 64);
    if (size > 16) {
        const CapiIn tail(in.data() + size / 2, size - size / 2);
        const std::size_t n = StructSize(tail);
        if (n) {
            (void)SetCalledNumber(buf, tail.first(n));
            (void)SetNcpi(buf, tail.first(n));
            (void)SetFacilityParameter(buf, tail.first(n));
            ReadEverything(CapiIn(buf.data(), size));
        }
    }

    // Structures and coded fax lines.
    Iso8208Ncpi ncpi;
    (void)ParseIso8208Ncpi(in, &ncpi);
    std::time_t t;
    (void)DateTimeToCalendar(in, &t);
    std::vector<std::uint8_t> pixels(4096);
    (void)DecodeFaxLine(in, nullptr, 0);
    (void)DecodeFaxLine(in, pixels.data(), pixels.size());
    return 0;
}
