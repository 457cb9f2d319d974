// Compose + parse of a CONNECT_REQ and a DATA_B3_IND with our composer and with libcapi20's
// capi_cmsg2message/capi_message2cmsg; encode and decode of fax lines.
//
// Each side does what a caller of its library has to do and nothing more: InitMessage clears
// the message it starts, capi_cmsg_header and capi_message2cmsg clear the whole _cmsg
// themselves. Before any timing, main checks that both sides build the same message and read
// the same values back, and stops with both messages printed when they do not.
//
// BM_*_Pair times the two sides in alternating blocks in one run (ours, libcapi20, libcapi20,
// ours, ...), so a change of the machine's load falls on both: its counters are the CPU ns per
// compose and parse of each side (medians over the blocks) and ours as a percentage of
// libcapi20's (median and quartiles of the ratios of neighbouring blocks).
#include <benchmark/benchmark.h>

#include <capiutils.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "capi/CapiBuilders.h"
#include "capi/CapiMessage.h"
#include "capi/FaxLineCodec.h"

namespace {

using namespace zelo32;

const CapiBytes kCalled = NumberStruct(0x81, "0301234567");
const CapiBytes kCalling = NumberStruct(0x01, 0x80, "4930999888");
const CapiBytes kBProtocol = DefaultBProtocol();
std::uint8_t g_payload[2048];

// ------------------------------------------------------------------ one compose and parse each

struct ConnectReqOurs {
    std::array<std::uint8_t, 256> m{};
    std::uint16_t cip = 0;
    CapiIn called, calling, bc;
    void Run() {
        InitMessage(m, capi::kConnect, capi::kReq);
        SetApplId(m, 1);
        SetMessageNumber(m, 7);
        SetController(m, 1);
        SetCipValue(m, 16);
        SetCalledNumber(m, kCalled);
        SetCallingNumber(m, kCalling);
        SetBProtocol(m, kBProtocol);
        const CapiIn in(m.data(), MessageLength(m));
        GetCipValue(in, &cip);
        GetCalledNumber(in, &called);
        GetCallingNumber(in, &calling);
        GetBearerCapability(in, &bc);
        benchmark::DoNotOptimize(cip);
        benchmark::DoNotOptimize(called.data());
        benchmark::DoNotOptimize(calling.data());
        benchmark::DoNotOptimize(bc.data());
    }
};

struct ConnectReqLibcapi20 {
    std::array<std::uint8_t, 256> m{};
    std::vector<unsigned char> called{kCalled.begin(), kCalled.end()};
    std::vector<unsigned char> calling{kCalling.begin(), kCalling.end()};
    _cmsg c, p;
    void Run() {
        capi_cmsg_header(&c, 1, CAPI_CONNECT, CAPI_REQ, 7, 1);
        c.CIPValue = 16;
        c.CalledPartyNumber = called.data();
        c.CallingPartyNumber = calling.data();
        c.BProtocol = CAPI_COMPOSE;
        c.B1protocol = 1;
        c.B2protocol = 1;
        c.B3protocol = 0;
        capi_cmsg2message(&c, m.data());
        capi_message2cmsg(&p, m.data());
        benchmark::DoNotOptimize(p.CIPValue);
        benchmark::DoNotOptimize(p.CalledPartyNumber);
        benchmark::DoNotOptimize(p.CallingPartyNumber);
        benchmark::DoNotOptimize(p.BC);
    }
};

struct DataB3IndOurs {
    std::array<std::uint8_t, 64> m{};
    const void* data = nullptr;
    std::uint16_t length = 0, handle = 0;
    std::uint32_t ncci = 0;
    void Run() {
        InitMessage(m, capi::kDataB3, capi::kInd);
        SetApplId(m, 1);
        SetMessageNumber(m, 9);
        SetNcci(m, 0x10101);
        SetDataPointer(m, g_payload);
        SetDataLength(m, 160);
        SetDataHandle(m, 3);
        SetFlags(m, 0);
        const CapiIn in(m.data(), MessageLength(m));
        GetNcci(in, &ncci);
        GetDataPointer(in, &data);
        GetDataLength(in, &length);
        GetDataHandle(in, &handle);
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(handle);
        benchmark::DoNotOptimize(ncci);
    }
};

struct DataB3IndLibcapi20 {
    std::array<std::uint8_t, 64> m{};
    _cmsg c, p;
    void Run() {
        capi_cmsg_header(&c, 1, CAPI_DATA_B3, CAPI_IND, 9, 0x10101);
        // The library writes the data pointer from Data (into Data64 on a 64-bit build); a value
        // left in Data64 itself is not sent.
        c.Data = g_payload;
        c.DataLength = 160;
        c.DataHandle = 3;
        c.Flags = 0;
        capi_cmsg2message(&c, m.data());
        capi_message2cmsg(&p, m.data());
        benchmark::DoNotOptimize(p.Data);
        benchmark::DoNotOptimize(p.DataLength);
        benchmark::DoNotOptimize(p.DataHandle);
        benchmark::DoNotOptimize(p.adr.adrNCCI);
    }
};

// ------------------------------------------------------------------ same message on both sides

std::vector<std::uint8_t> Bytes(const std::uint8_t* m) {
    return {m, m + (m[0] | m[1] << 8)};
}

// A structure at m[at] (short or 0xFF and 16-bit length) as its content; at moves past it.
std::vector<std::uint8_t> TakeStruct(const std::vector<std::uint8_t>& m, std::size_t& at) {
    if (at >= m.size()) throw std::runtime_error("structure past the message's end");
    std::size_t len = m[at], head = 1;
    if (len == 0xFF) {
        if (at + 3 > m.size()) throw std::runtime_error("structure length past the message's end");
        len = m[at + 1] | m[at + 2] << 8;
        head = 3;
    }
    if (at + head + len > m.size()) throw std::runtime_error("structure past the message's end");
    std::vector<std::uint8_t> content(m.begin() + long(at + head), m.begin() + long(at + head + len));
    at += head + len;
    return content;
}

// A structure of structures behind `fixed` bytes, without the empty structures at its end:
// libcapi20 writes the later revision's members (the B protocol's global configuration, the
// additional info's sending complete) where our library leaves them out, and an empty member
// means the same as a missing one.
std::vector<std::uint8_t> WithoutEmptyTail(const std::vector<std::uint8_t>& s, std::size_t fixed) {
    if (s.size() < fixed) throw std::runtime_error("structure shorter than its fixed part");
    std::vector<std::uint8_t> out(s.begin(), s.begin() + long(fixed));
    std::vector<std::vector<std::uint8_t>> members;
    for (std::size_t at = fixed; at < s.size();) members.push_back(TakeStruct(s, at));
    while (!members.empty() && members.back().empty()) members.pop_back();
    for (const auto& mbr : members) {
        if (mbr.size() > 254) throw std::runtime_error("long member structure");
        out.push_back(static_cast<std::uint8_t>(mbr.size()));  // all short here
        out.insert(out.end(), mbr.begin(), mbr.end());
    }
    return out;
}

// CONNECT_REQ as its parameters: header without the length, controller, CIP value, then the
// nine structures (called and calling number and subaddress, B protocol, BC, LLC, HLC,
// additional info).
std::vector<std::vector<std::uint8_t>> ConnectReqParams(const std::vector<std::uint8_t>& m) {
    if (m.size() < 14) throw std::runtime_error("CONNECT_REQ shorter than its fixed part");
    std::vector<std::vector<std::uint8_t>> p{{m.begin() + 2, m.begin() + 14}};
    std::size_t at = 14;
    for (int i = 0; i < 9; ++i) p.push_back(TakeStruct(m, at));
    if (at != m.size()) throw std::runtime_error("bytes behind CONNECT_REQ's last parameter");
    p[5] = WithoutEmptyTail(p[5], 6);  // B1, B2, B3 protocol, then the configurations
    p[9] = WithoutEmptyTail(p[9], 0);
    return p;
}

std::vector<std::uint8_t> Whole(const unsigned char* s) {  // a _cstruct as its bytes
    if (s == nullptr) return {};
    const std::size_t n = s[0] == 0xFF ? 3 + (s[1] | s[2] << 8) : 1 + s[0];
    return {s, s + n};
}
std::vector<std::uint8_t> Whole(CapiIn s) { return {s.begin(), s.end()}; }

void Fail(const char* what, const std::vector<std::uint8_t>& ours, const std::vector<std::uint8_t>& theirs) {
    std::fprintf(stderr, "capi_bench: %s differs between the two sides\n", what);
    for (const auto* side : {&ours, &theirs}) {
        std::fprintf(stderr, "  %-9s", side == &ours ? "ours" : "libcapi20");
        for (std::uint8_t b : *side) std::fprintf(stderr, " %02x", b);
        std::fputc('\n', stderr);
    }
    std::exit(1);
}

void Expect(const char* what, const std::vector<std::uint8_t>& ours, const std::vector<std::uint8_t>& theirs) {
    if (ours != theirs) Fail(what, ours, theirs);
}
void Expect(const char* what, std::uint64_t ours, std::uint64_t theirs) {
    if (ours == theirs) return;
    std::fprintf(stderr, "capi_bench: %s differs between the two sides: ours 0x%llx, libcapi20 0x%llx\n", what,
                 static_cast<unsigned long long>(ours), static_cast<unsigned long long>(theirs));
    std::exit(1);
}

// Runs each side once and compares what it wrote and what it read back.
void CheckSameContent() {
    {
        ConnectReqOurs o;
        ConnectReqLibcapi20 l;
        o.Run();
        l.Run();
        const auto om = Bytes(o.m.data()), lm = Bytes(l.m.data());
        try {
            const auto op = ConnectReqParams(om), lp = ConnectReqParams(lm);
            for (std::size_t i = 0; i < op.size(); ++i)
                if (op[i] != lp[i]) Fail("CONNECT_REQ (whole message)", om, lm);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "capi_bench: CONNECT_REQ unreadable: %s\n", e.what());
            Fail("CONNECT_REQ (whole message)", om, lm);
        }
        Expect("CONNECT_REQ CIP value read back", o.cip, l.p.CIPValue);
        Expect("CONNECT_REQ called number read back", Whole(o.called), Whole(l.p.CalledPartyNumber));
        Expect("CONNECT_REQ calling number read back", Whole(o.calling), Whole(l.p.CallingPartyNumber));
        Expect("CONNECT_REQ BC read back", Whole(o.bc), Whole(l.p.BC));
        Expect("CONNECT_REQ called number as given", Whole(o.called), kCalled);
        Expect("CONNECT_REQ calling number as given", Whole(o.calling), kCalling);
    }
    {
        DataB3IndOurs o;
        DataB3IndLibcapi20 l;
        o.Run();
        l.Run();
        Expect("DATA_B3_IND (whole message)", Bytes(o.m.data()), Bytes(l.m.data()));
        const auto pointer = reinterpret_cast<std::uintptr_t>(g_payload);
        Expect("DATA_B3_IND data pointer read back (ours)", reinterpret_cast<std::uintptr_t>(o.data), pointer);
        Expect("DATA_B3_IND data pointer read back (libcapi20)", reinterpret_cast<std::uintptr_t>(l.p.Data), pointer);
        Expect("DATA_B3_IND data length read back", o.length, l.p.DataLength);
        Expect("DATA_B3_IND data handle read back", o.handle, l.p.DataHandle);
        Expect("DATA_B3_IND NCCI read back", o.ncci, l.p.adr.adrNCCI);
    }
}

// ------------------------------------------------------------------ benchmarks

template <typename Side>
void BM_Side(benchmark::State& state) {
    Side side;
    for (auto _ : state) side.Run();
}

double ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))];
}

// One iteration: a block of each side, the order turned every other iteration so neither
// always runs on the caches the other left.
template <typename Ours, typename Theirs>
void BM_Pair(benchmark::State& state) {
    constexpr int kBlock = 500;
    Ours ours;
    Theirs theirs;
    std::vector<double> a, b, ratio;
    bool oursFirst = true;
    auto block = [](auto& side) {
        const double t0 = ThreadCpuNs();
        for (int i = 0; i < kBlock; ++i) side.Run();
        return (ThreadCpuNs() - t0) / kBlock;
    };
    for (auto _ : state) {
        double x, y;
        if (oursFirst) {
            x = block(ours);
            y = block(theirs);
        } else {
            y = block(theirs);
            x = block(ours);
        }
        oursFirst = !oursFirst;
        a.push_back(x);
        b.push_back(y);
        ratio.push_back(100 * x / y);
    }
    state.counters["ours_ns"] = Quantile(a, 0.5);
    state.counters["libcapi20_ns"] = Quantile(b, 0.5);
    state.counters["pct"] = Quantile(ratio, 0.5);
    state.counters["pct_q1"] = Quantile(ratio, 0.25);
    state.counters["pct_q3"] = Quantile(ratio, 0.75);
}

BENCHMARK(BM_Side<ConnectReqOurs>)->Name("BM_ConnectReq_Ours");
BENCHMARK(BM_Side<ConnectReqLibcapi20>)->Name("BM_ConnectReq_Libcapi20");
BENCHMARK(BM_Pair<ConnectReqOurs, ConnectReqLibcapi20>)->Name("BM_ConnectReq_Pair");
BENCHMARK(BM_Side<DataB3IndOurs>)->Name("BM_DataB3Ind_Ours");
BENCHMARK(BM_Side<DataB3IndLibcapi20>)->Name("BM_DataB3Ind_Libcapi20");
BENCHMARK(BM_Pair<DataB3IndOurs, DataB3IndLibcapi20>)->Name("BM_DataB3Ind_Pair");

// A typical text page line: short runs of both colours across 1728 pixels.
std::vector<std::uint8_t> TextLine() {
    std::mt19937 rng(1);
    std::vector<std::uint8_t> px;
    bool black = false;
    while (px.size() < 1728) {
        const int run = std::uniform_int_distribution<int>(1, black ? 6 : 40)(rng);
        px.insert(px.end(), std::min<std::size_t>(static_cast<std::size_t>(run), 1728 - px.size()),
                  black ? 0xFF : 0);
        black = !black;
    }
    return px;
}

void BM_FaxLineEncode(benchmark::State& state) {
    const std::vector<std::uint8_t> px = TextLine();
    std::vector<std::uint8_t> out(2048);
    for (auto _ : state) benchmark::DoNotOptimize(EncodeFaxLine(px, out));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FaxLineEncode);

void BM_FaxLineDecode(benchmark::State& state) {
    const std::vector<std::uint8_t> px = TextLine();
    std::vector<std::uint8_t> coded(2048);
    coded.resize(static_cast<std::size_t>(EncodeFaxLine(px, coded)));
    std::vector<std::uint8_t> back(1728);
    BuildFaxDecodeTables();
    for (auto _ : state) benchmark::DoNotOptimize(DecodeFaxLine(coded, back.data(), back.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FaxLineDecode);

}  // namespace

int main(int argc, char** argv) {
    CheckSameContent();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
