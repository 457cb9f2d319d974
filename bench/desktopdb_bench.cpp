// The desktop table layer on large tables: time and index pages read per operation. The
// tables are written once per size into a temporary folder (records straight into the file,
// then every index built), and removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "tavrix/desktopdb/DesktopDb.h"

namespace {

using namespace tavrix::desktopdb;

// Times single operations of tDbfTable (open, key search, moves, edits, inserts, pack) on tables
// of 100,000 and 1,000,000 records. TableOf makes the table of a size at its first use and keeps
// it until the process ends, so the benchmarks of one size share the same files and see what
// earlier ones wrote. OpenTable gives a benchmark its own handle, set to the index it works
// through. The searches and moves note PagesRead before the timed loop, and PagesPer turns the
// growth into pages per operation.
constexpr int kNameLength = 20;

std::string NameOf(uint32_t i) {
    // Spread over the key space so the trees fill as real data would.
    char b[32];
    // The multiplication wraps at 32 bits by design, which scatters neighbouring numbers. The
    // result has 15 characters and fits the 20 of the field. The same i gives the same name, so a
    // benchmark can ask for a name that AppendRecords wrote.
    std::snprintf(b, sizeof b, "Kunde%010u", (i * 2654435761u) % 1000000007u);
    return b;
}

struct Fixture {
    std::string Folder;
    uint32_t Records = 0;
};

// Fills the empty table at path, bypassing the table layer; no index knows the records until
// Reindex runs. Any failed file operation here aborts the program.
void AppendRecords(const std::string& path, uint32_t count) {
    const int fd = ::open(path.c_str(), O_RDWR);
    unsigned char h[32];
    if (fd < 0 || ::pread(fd, h, 32, 0) != 32) std::abort();
    // The dBASE header keeps its own length in bytes 8 and 9 and the record length in bytes 10 and
    // 11, low byte first.
    const uint32_t headerLength = h[8] | (h[9] << 8);
    const uint32_t recordLength = h[10] | (h[11] << 8);
    std::string chunk;
    for (uint32_t i = 0; i < count; ++i) {
        char r[64];
        // One record is 39 bytes: the blank that marks it as not deleted, 20 for NAME, 10 for NR
        // and 8 for DATUM. The widths must match the field list in TableOf. Days stop at 28, so
        // every month gives a valid date.
        std::snprintf(r, sizeof r, " %-*s%10u%04u%02u%02u", kNameLength, NameOf(i).c_str(), i, 1990 + i % 30,
                      1 + i % 12, 1 + i % 28);
        chunk.append(r, recordLength);
        if (chunk.size() > (1 << 20) || i + 1 == count) {
            // The chunk ends where record i ends, so its start is that end less its size. With
            // 39-byte records the first chunk is full at i = 26886 with 26887 * 39 = 1048593
            // bytes, and its start comes out as exactly headerLength.
            const off_t at = static_cast<off_t>(headerLength) + static_cast<off_t>(i + 1) * recordLength -
                             static_cast<off_t>(chunk.size());
            if (::pwrite(fd, chunk.data(), chunk.size(), at) != static_cast<ssize_t>(chunk.size())) std::abort();
            chunk.clear();
        }
    }
    // The record count stands in bytes 4 to 7 of the header, low byte first. Without this write
    // the header would keep the count from before the records were added.
    const unsigned char n[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                                static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
    if (::pwrite(fd, n, 4, 4) != 4) std::abort();
    ::close(fd);
}

const Fixture& TableOf(uint32_t records) {
    static std::map<uint32_t, Fixture> made;
    // Constructed after the map and therefore destroyed before it, so the destructor can still
    // walk the entries.
    static struct Cleanup {
        ~Cleanup() {
            for (auto& [n, f] : made) std::system(("rm -rf '" + f.Folder + "'").c_str());
        }
    } cleanup;
    auto it = made.find(records);
    if (it != made.end()) return it->second;
    char templ[] = "/tmp/desktopdb-bench-XXXXXX";
    if (!::mkdtemp(templ)) std::abort();
    Fixture f{templ, records};
    CreateTable(f.Folder + "/kunden.dbf", {{"NAME", 'C', kNameLength, 0}, {"NR", 'N', 10, 0}, {"DATUM", 'D', 8, 0}},
                true, {{"NR", "NR"}, {"NAMEDAT", "UPPER(NAME)+DTOS(DATUM)"}});
    AppendRecords(f.Folder + "/kunden.dbf", records);
    // An NDX header; the layer builds its tree, then every index is built from the records.
    std::string ndx(512, '\0');
    // The key expression of an NDX header starts at byte 24. Four characters replace four, so the
    // header stays 512 bytes long.
    ndx.replace(24, 4, "NAME");
    FILE* out = std::fopen((f.Folder + "/name.ndx").c_str(), "wb");
    std::fwrite(ndx.data(), 1, ndx.size(), out);
    std::fclose(out);
    tDbfTable t;
    t.Folder = f.Folder;
    t.TableName = "kunden";
    t.Exclusive = true;
    t.Open();
    t.Reindex();
    // References into a std::map stay valid when other sizes are added, so callers may hold on to
    // the Fixture.
    return made.emplace(records, f).first->second;
}

std::unique_ptr<tDbfTable> OpenTable(const Fixture& f, const std::string& index = {}) {
    auto t = std::make_unique<tDbfTable>();
    t->Folder = f.Folder;
    t->TableName = "kunden";
    t->Open();
    t->IndexName = index;
    return t;
}

// Call it after the timed loop, when iterations() is final; per is the number of operations in one
// iteration. 600 pages over 100 iterations of 2 operations give 3 pages/op.
void PagesPer(benchmark::State& state, const tDbfTable& t, uint64_t before, int64_t per) {
    state.counters["pages/op"] = benchmark::Counter(static_cast<double>(t.PagesRead() - before) /
                                                    static_cast<double>(state.iterations() * per));
}

void BM_Open(benchmark::State& state) {
    const Fixture& f = TableOf(static_cast<uint32_t>(state.range(0)));
    // The handle is destroyed within the iteration, so closing the table is part of the time.
    for (auto _ : state) benchmark::DoNotOptimize(OpenTable(f));
}

void BM_ExactKey(benchmark::State& state) {
    const Fixture& f = TableOf(static_cast<uint32_t>(state.range(0)));
    auto t = OpenTable(f, "name");
    const uint64_t before = t->PagesRead();
    uint32_t i = 0;
    for (auto _ : state) {
        t->SetKey();
        // The stride of 7919 jumps about the table instead of walking it: 0, 7919, 15838 and so
        // on. The remainder keeps the number below Records, so the name is one the table was built
        // with.
        t->SetText(0, NameOf(i++ * 7919 % f.Records));
        if (!t->GotoKey()) state.SkipWithError("key not found");
    }
    PagesPer(state, *t, before, 1);
}

void BM_NearestKey(benchmark::State& state) {
    const Fixture& f = TableOf(static_cast<uint32_t>(state.range(0)));
    auto t = OpenTable(f, "NR");
    const uint64_t before = t->PagesRead();
    int64_t i = 0;
    for (auto _ : state) {
        t->SetKey();
        t->SetInt(1, (i++ * 7919) % f.Records);
        t->GotoNearest();
    }
    PagesPer(state, *t, before, 1);
}

void BM_FirstLast(benchmark::State& state) {
    const Fixture& f = TableOf(static_cast<uint32_t>(state.range(0)));
    auto t = OpenTable(f, "NAMEDAT");
    const uint64_t before = t->PagesRead();
    for (auto _ : state) {
        t->First();
        t->Last();
    }
    // First and Last count as two operations here, while the reported time is that of the pair.
    PagesPer(state, *t, before, 2);
}

// 1,000 moves through an index (or the natural order, "").
void NextMoves(benchmark::State& state, const std::string& index) {
    const Fixture& f = TableOf(static_cast<uint32_t>(state.range(0)));
    auto t = OpenTable(f, index);
    t->First();
    const uint64_t before = t->PagesRead();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            t->Next();
            // At the end the walk starts again, and the pages First reads are counted too. With
            // 100,000 records this happens about once in 100 iterations.
            if (t->Eof()) t->First();
        }
    }
    PagesPer(state, *t, before, 1000);
}

void BM_NextNdx(benchmark::State& state) { NextMoves(state, "name"); }
void BM_NextMdxTag(benchmark::State& state) { NextMoves(state, "NR"); }
void BM_NextExpressionTag(benchmark::State& state) { NextMoves(state, "NAMEDAT"); }
void BM_NextNatural(benchmark::State& state) { NextMoves(state, ""); }

// An edit that changes the key of all three indexes, and its way back.
void BM_EditKeyThreeIndexes(benchmark::State& state) {
    const Fixture& f = TableOf(static_cast<uint32_t>(state.range(0)));
    auto t = OpenTable(f);
    uint32_t n = 1;
    for (auto _ : state) {
        t->GotoRecNo(n);
        const std::string name = t->Text(0);
        const int64_t nr = t->IntValue(1);
        t->Edit();
        t->SetText(0, "A" + name);
        t->SetInt(1, nr + 1);
        t->Post();
        t->Edit();
        t->SetText(0, name);
        t->SetInt(1, nr);
        t->Post();
        n = n % f.Records + 97;
    }
    state.counters["edits/op"] = 2;
}

void BM_Insert(benchmark::State& state) {
    const Fixture& f = TableOf(static_cast<uint32_t>(state.range(0)));
    auto t = OpenTable(f);
    // New numbers start behind those the table was built with. The rows stay in the shared files,
    // while Fixture::Records keeps the built count.
    uint32_t i = f.Records;
    for (auto _ : state) {
        t->Insert();
        t->SetText(0, NameOf(i));
        t->SetInt(1, i++);
        t->SetText(2, "01.01.2020");
        t->Post();
    }
}

void BM_Pack(benchmark::State& state) {
    const Fixture& f = TableOf(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        // Opening and closing are timed with the pack, and the table is opened exclusively for it.
        // No benchmark here deletes a record.
        auto t = std::make_unique<tDbfTable>();
        t->Folder = f.Folder;
        t->TableName = "kunden";
        t->Exclusive = true;
        t->Open();
        t->Pack();
    }
}

// Expands to calls chained onto the pointer BENCHMARK yields, so more settings can follow it, as
// for BM_Pack. Benchmarks run in the order they are registered: the reading ones come before
// BM_Insert enlarges the tables.
#define TAVRIX_SIZES ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Open) TAVRIX_SIZES;
BENCHMARK(BM_ExactKey) TAVRIX_SIZES;
BENCHMARK(BM_NearestKey) TAVRIX_SIZES;
BENCHMARK(BM_FirstLast) TAVRIX_SIZES;
BENCHMARK(BM_NextNdx) TAVRIX_SIZES;
BENCHMARK(BM_NextMdxTag) TAVRIX_SIZES;
BENCHMARK(BM_NextExpressionTag) TAVRIX_SIZES;
BENCHMARK(BM_NextNatural) TAVRIX_SIZES;
BENCHMARK(BM_EditKeyThreeIndexes) TAVRIX_SIZES;
BENCHMARK(BM_Insert) TAVRIX_SIZES;
BENCHMARK(BM_Pack) TAVRIX_SIZES->Iterations(1);

}  // namespace
