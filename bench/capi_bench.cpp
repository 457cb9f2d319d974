// Compose + parse of a CONNECT_REQ and a DATA_B3_IND with our composer and with libcapi20's
// capi_cmsg2message/capi_message2cmsg; encode and decode of fax lines.
#include <benchmark/benchmark.h>

#include <capiutils.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "capi/CapiBuilders.h"
#include "capi/CapiMessage.h"
#include "capi/FaxLineCodec.h"

namespace {

using namespace zelo32;

const CapiBytes kCalled = NumberStruct(0x81, "0301234567");
const CapiBytes kCalling = NumberStruct(0x01, 0x80, "4930999888");
const CapiBytes kBProtocol = DefaultBProtocol();

void BM_ConnectReq_Ours(benchmark::State& state) {
    std::array<std::uint8_t, 256> m{};
    for (auto _ : state) {
        InitMessage(m, capi::kConnect, capi::kReq);
        SetApplId(m, 1);
        SetMessageNumber(m, 7);
        SetController(m, 1);
        SetCipValue(m, 16);
        SetCalledNumber(m, kCalled);
        SetCallingNumber(m, kCalling);
        SetBProtocol(m, kBProtocol);
        const CapiIn in(m.data(), MessageLength(m));
        std::uint16_t cip = 0;
        CapiIn called, calling, bc;
        GetCipValue(in, &cip);
        GetCalledNumber(in, &called);
        GetCallingNumber(in, &calling);
        GetBearerCapability(in, &bc);
        benchmark::DoNotOptimize(cip);
        benchmark::DoNotOptimize(called.data());
        benchmark::DoNotOptimize(calling.data());
        benchmark::DoNotOptimize(bc.data());
    }
}
BENCHMARK(BM_ConnectReq_Ours);

void BM_ConnectReq_Libcapi20(benchmark::State& state) {
    std::array<std::uint8_t, 256> m{};
    std::vector<unsigned char> called(kCalled.begin(), kCalled.end());
    std::vector<unsigned char> calling(kCalling.begin(), kCalling.end());
    _cmsg c, p;
    for (auto _ : state) {
        std::memset(&c, 0, sizeof c);
        capi_cmsg_header(&c, 1, CAPI_CONNECT, CAPI_REQ, 7, 1);
        c.CIPValue = 16;
        c.CalledPartyNumber = called.data();
        c.CallingPartyNumber = calling.data();
        c.BProtocol = CAPI_COMPOSE;
        c.B1protocol = 1;
        c.B2protocol = 1;
        c.B3protocol = 0;
        capi_cmsg2message(&c, m.data());
        std::memset(&p, 0, sizeof p);
        capi_message2cmsg(&p, m.data());
        benchmark::DoNotOptimize(p.CIPValue);
        benchmark::DoNotOptimize(p.CalledPartyNumber);
        benchmark::DoNotOptimize(p.CallingPartyNumber);
        benchmark::DoNotOptimize(p.BC);
    }
}
BENCHMARK(BM_ConnectReq_Libcapi20);

std::uint8_t g_payload[2048];

void BM_DataB3Ind_Ours(benchmark::State& state) {
    std::array<std::uint8_t, 64> m{};
    for (auto _ : state) {
        InitMessage(m, capi::kDataB3, capi::kInd);
        SetApplId(m, 1);
        SetMessageNumber(m, 9);
        SetNcci(m, 0x10101);
        SetDataPointer(m, g_payload);
        SetDataLength(m, 160);
        SetDataHandle(m, 3);
        SetFlags(m, 0);
        const CapiIn in(m.data(), MessageLength(m));
        const void* data = nullptr;
        std::uint16_t length = 0, handle = 0;
        std::uint32_t ncci = 0;
        GetNcci(in, &ncci);
        GetDataPointer(in, &data);
        GetDataLength(in, &length);
        GetDataHandle(in, &handle);
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(handle);
        benchmark::DoNotOptimize(ncci);
    }
}
BENCHMARK(BM_DataB3Ind_Ours);

void BM_DataB3Ind_Libcapi20(benchmark::State& state) {
    std::array<std::uint8_t, 64> m{};
    _cmsg c, p;
    for (auto _ : state) {
        std::memset(&c, 0, sizeof c);
        capi_cmsg_header(&c, 1, CAPI_DATA_B3, CAPI_IND, 9, 0x10101);
        c.Data64 = reinterpret_cast<std::uintptr_t>(g_payload);
        c.DataLength = 160;
        c.DataHandle = 3;
        c.Flags = 0;
        capi_cmsg2message(&c, m.data());
        std::memset(&p, 0, sizeof p);
        capi_message2cmsg(&p, m.data());
        benchmark::DoNotOptimize(p.Data64);
        benchmark::DoNotOptimize(p.DataLength);
        benchmark::DoNotOptimize(p.DataHandle);
        benchmark::DoNotOptimize(p.adr.adrNCCI);
    }
}
BENCHMARK(BM_DataB3Ind_Libcapi20);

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
