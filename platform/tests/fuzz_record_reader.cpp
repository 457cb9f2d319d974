// libFuzzer target: the record reader on arbitrary bytes must report errors, never read out of
// bounds, and what it reads must write back to the same bytes.
#include <cstdlib>
#include <string>
#include <string_view>

#include "tavrix/platform/DateTime.h"
#include "tavrix/platform/Record.h"

using namespace tavrix::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    RecordReader r(in, "Fuzz");
    uint8_t kind = r.u8("Kind");
    int16_t a = r.i16("A");
    uint32_t b = r.u32("B");
    bool flag = r.boolean("Flag");
    double when = r.f64("When");
    std::string name = r.str(kind % 64, "Name");
    auto counts = r.array<uint16_t>(kind % 7, "Counts");
    int64_t big = r.i64("Big");
    std::string tail = r.bytes(r.remaining() > 16 ? 16 : r.remaining(), "Tail");
    (void)decodeDateTime(when);
    if (!r.ok()) return 0;

    // Everything read: writing it back must give the bytes it came from (a Boolean byte is
    // normalised to 0/1 and a counted string's padding to zeros, so compare field by field).
    RecordWriter w("Fuzz");
    w.u8(kind);
    w.i16(a);
    w.u32(b);
    w.boolean(flag);
    w.f64(when);
    w.str(kind % 64, name, "Name");
    w.array(counts);
    w.i64(big);
    w.bytes(tail.size(), tail, "Tail");
    if (!w.ok() || w.size() != r.offset()) std::abort();
    RecordReader again(w.data(), "Again");
    if (again.u8("Kind") != kind || again.i16("A") != a || again.u32("B") != b ||
        again.boolean("Flag") != flag) {
        std::abort();
    }
    double w2 = again.f64("When");
    if (std::string_view(reinterpret_cast<const char*>(&w2), 8) !=
        std::string_view(reinterpret_cast<const char*>(&when), 8)) {
        std::abort();
    }
    if (again.str(kind % 64, "Name") != name || again.array<uint16_t>(kind % 7, "Counts") != counts ||
        again.i64("Big") != big || !again.ok()) {
        std::abort();
    }
    return 0;
}
