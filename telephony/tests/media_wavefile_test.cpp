// RIFF WAVE reading, writing, information, truncation and conversion. sox is the independent
// peer for every file we write (soxi reads format, rate and length; sox decodes the data) and
// the source of fixture files written by another tool; spandsp's G.711 checks decoded values.
#include "media/HandwaveFile.h"
#include "media/HandwaveG711.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <grp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spandsp.h>
#include "TempPath.h"

namespace zelo32 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Tests the WAVE file functions from outside: each test writes a file into its own temporary
// directory, calls one or more of them, and checks the return code, the bytes on disk and often
// what sox makes of the result. Input files are put together from chunks by the small byte
// helpers, made by sox, or produced by Record, which takes the same steps as a recording. Return
// code 0 is success; 28 means the file cannot be opened, 34 that a needed part is absent or too
// short, and 35 a format the operation does not take.
void Le16(Bytes& b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void Id(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}
// The size field holds the body length without the padding. An odd body gets one zero byte so that
// the next chunk starts at an even offset: three bytes of body take 8 + 3 + 1 = 12 bytes but are
// declared as 3.
void Chunk(Bytes& b, const char* id, const Bytes& body) {
    Id(b, id);
    Le32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Builds the 16-byte body with byte rate and frame size derived from the arguments: 8000 Hz, mono,
// 16 bits gives 16000 and 2. Tests that need the 18-byte form append two zero bytes, an extension
// size of 0.
Bytes Fmt(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits) {
    Bytes f;
    Le16(f, tag);
    Le16(f, channels);
    Le32(f, rate);
    Le32(f, rate * channels * bits / 8);
    Le16(f, channels * bits / 8);
    Le16(f, bits);
    return f;
}
// A RIFF WAVE file built by hand from chunks.
Bytes Riff(const std::vector<std::pair<const char*, Bytes>>& chunks) {
    Bytes body;
    Id(body, "WAVE");
    for (const auto& [id, data] : chunks) Chunk(body, id, data);
    Bytes b;
    Id(b, "RIFF");
    // The RIFF size counts "WAVE" and the chunks but not the 8 bytes of id and size in front, so
    // it is the file size minus 8.
    Le32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes Pcm16(const std::vector<int>& samples) {
    Bytes b;
    for (int s : samples) Le16(b, static_cast<unsigned>(s) & 0xFFFF);
    return b;
}
// Reads low byte first and drops a single byte left at the end. Tests also use it to pick a 16-bit
// field out of a header; the result is signed, so they mask it with 0xFFFF.
std::vector<int> ToSamples(const Bytes& b, std::size_t from = 0) {
    std::vector<int> s;
    for (std::size_t i = from; i + 1 < b.size(); i += 2) s.push_back(static_cast<std::int16_t>(b[i] | (b[i + 1] << 8)));
    return s;
}

class WaveFileTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so the path string has to be writable and stay
    // alive until dir_ has taken the result.
    void SetUp() override {
        std::string tmplPath = tavrix::testsupport::TempPath("media_wave_XXXXXX");
        char* tmpl = tmplPath.data();
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before the path is returned. An existing file of that name is overwritten.
    std::string Write(const std::string& name, const Bytes& b) const {
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
        return Path(name);
    }
    static Bytes Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    // Runs a shell command and returns its output with error text mixed in and trailing newlines
    // and spaces removed. The exit status is not looked at; a failing sox shows up as unexpected
    // text or a missing file.
    static std::string Run(const std::string& cmd) {
        std::string out;
        FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
        char buf[256];
        while (p && std::fgets(buf, sizeof buf, p)) out += buf;
        if (p) ::pclose(p);
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
    // The options used here ask for the encoding (-e), bits (-b), rate (-r), channels (-c), sample
    // count (-s) and duration in seconds (-D).
    static std::string Soxi(const std::string& opt, const std::string& path) { return Run("soxi " + opt + " '" + path + "'"); }
    // The data as sox decodes it, as 16-bit samples.
    std::vector<int> SoxDecode(const std::string& path) {
        const std::string raw = Path("decoded.raw");
        // Raw output has no header, so every pair of bytes in the file is one sample.
        Run("sox '" + path + "' -t raw -e signed-integer -b 16 '" + raw + "'");
        return ToSamples(Read(raw));
    }
    // A file written as a recording would be: header, data, closing fixes.
    std::string Record(const std::string& name, WaveFormat f, const Bytes& data, std::string_view comment = "note",
                       std::string_view app = "Tavrix") {
        // The header also carries the positions of the size fields, which are not final until the
        // data length is known.
        const WaveHeader h = MakeWaveHeader(f, comment, app);
        Bytes all = h.bytes;
        all.insert(all.end(), data.begin(), data.end());
        all.insert(all.end(), 7, 0xEE);  // stale bytes behind the data are cut off
        const std::string p = Write(name, all);
        const int fd = ::open(p.c_str(), O_RDWR);
        // The length is passed in bytes, without the stale tail. Finishing has to cut the file
        // there as well as write the sizes, or the size checks in later tests would be 7 bytes
        // out.
        EXPECT_TRUE(FinishWaveFile(fd, h.dataSizePos, static_cast<std::uint32_t>(data.size()), h.factValuePos));
        ::close(fd);
        return p;
    }

    fs::path dir_;
};

// A rising line makes lost, doubled or shifted samples visible, since each value tells its
// position. Values are clamped to the 16-bit range, so tests that predict them keep the end of the
// ramp below 32767.
Bytes Ramp(std::size_t n, int step, int start = 0) {
    std::vector<int> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = std::clamp(start + static_cast<int>(i) * step, -32768, 32767);
    return Pcm16(s);
}

// 37 is odd, so any 256 bytes in a row contain every code once. The same bytes serve as u-law
// data.
Bytes AlawBytes(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return b;
}

TEST_F(WaveFileTest, RecordingsAreReadBySox) {
    struct Case {
        WaveFormat format;
        const char* encoding;
        const char* bits;
    } cases[] = {{WaveFormat::Alaw, "A-law", "8"}, {WaveFormat::Ulaw, "u-law", "8"}, {WaveFormat::Pcm16, "Signed Integer PCM", "16"}};
    for (const Case& c : cases) {
        const Bytes data = c.format == WaveFormat::Pcm16 ? Ramp(2000, 7) : AlawBytes(4000);
        const std::string p = Record("rec.wav", c.format, data);
        EXPECT_EQ(Soxi("-e", p), c.encoding);
        EXPECT_EQ(Soxi("-b", p), c.bits);
        EXPECT_EQ(Soxi("-r", p), "8000");
        EXPECT_EQ(Soxi("-c", p), "1");
        // Both kinds hold 4000 bytes of data, which is 2000 samples at 16 bits and 4000 at 8 bits.
        EXPECT_EQ(Soxi("-s", p), c.format == WaveFormat::Pcm16 ? "2000" : "4000") << c.encoding;
        const std::vector<int> decoded = SoxDecode(p);
        ASSERT_EQ(decoded.size(), c.format == WaveFormat::Pcm16 ? 2000u : 4000u);
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            const int expect = c.format == WaveFormat::Pcm16 ? static_cast<int>(i) * 7
                               : c.format == WaveFormat::Alaw ? alaw_to_linear(data[i])
                                                              : ulaw_to_linear(data[i]);
            ASSERT_EQ(decoded[i], expect) << c.encoding << " at " << i;
        }
    }
}

TEST_F(WaveFileTest, RecordingHeaderFields) {
    // The odd length 101 shows that a recording ends right behind its data, without a padding
    // byte.
    const std::string p = Record("rec.wav", WaveFormat::Alaw, AlawBytes(101), "abc", "");
    const Bytes b = Read(p);
    WaveLayout l;
    const int fd = ::open(p.c_str(), O_RDONLY);
    ASSERT_EQ(ScanWave(fd, l), 0);
    ::close(fd);
    EXPECT_EQ(b.size(), l.dataStart + 101);
    // Offset 4 holds the RIFF size. Just its low 16 bits are read, so the file size minus 8 is
    // masked in the same way.
    EXPECT_EQ(ToSamples(b, 4)[0] & 0xFFFF, static_cast<int>((b.size() - 8) & 0xFFFF));
    ASSERT_TRUE(l.hasFact);
    EXPECT_EQ(b[l.factValuePos], 101);
    // The fact value takes 4 bytes and the data chunk's id and size take 8, so fact is the last
    // chunk before the data.
    EXPECT_EQ(l.factValuePos + 12, l.dataStart);
    EXPECT_EQ(l.comment, "abc");
    EXPECT_EQ(l.application, "");
    EXPECT_EQ(l.formatTag, 6);
    EXPECT_EQ(l.fmtLength, 18u);
}

TEST_F(WaveFileTest, AppendPointOfARecording) {
    const std::string p = Record("a.wav", WaveFormat::Alaw, AlawBytes(800));
    const int fd = ::open(p.c_str(), O_RDWR);
    AppendPoint a;
    ASSERT_EQ(CheckAppendableWave(fd, WaveFormat::Alaw, a), 0);
    EXPECT_FALSE(a.pcm16);
    EXPECT_EQ(a.existingLength, 800u);
    EXPECT_EQ(a.dataEnd, fs::file_size(p));
    // The same layout seen from the size field: 4 bytes of fact value and 4 of the id "data" lie
    // in between.
    EXPECT_EQ(a.factValuePos, a.dataSizePos - 8);
    EXPECT_EQ(CheckAppendableWave(fd, WaveFormat::Ulaw, a), 35);  // other law than the line's
    // Continue the recording and close it: sox sees both parts.
    ASSERT_EQ(CheckAppendableWave(fd, WaveFormat::Alaw, a), 0);
    const Bytes more = AlawBytes(400);
    ASSERT_EQ(::pwrite(fd, more.data(), more.size(), static_cast<off_t>(a.dataEnd)), 400);
    // The length passed is that of the whole data, 800 + 400 bytes, and not just the part added.
    ASSERT_TRUE(FinishWaveFile(fd, a.dataSizePos, a.existingLength + 400, a.factValuePos));
    ::close(fd);
    EXPECT_EQ(Soxi("-s", p), "1200");

    // Appending is stricter about the fmt chunk than playing: the 16-byte form is refused with 34,
    // so the accepted cases carry the two extra bytes. 16-bit files are accepted although the line
    // is A-law.
    struct Case {
        const char* name;
        Bytes file;
        int code;
    } cases[] = {
        {"16-bit on any line", Riff({{"fmt ", Fmt(1, 1, 8000, 16) + Bytes{0, 0}}, {"data", Ramp(10, 1)}}), 0},
        {"RIFF header not examined", [] {
             Bytes b = Riff({{"fmt ", Fmt(1, 1, 8000, 16) + Bytes{0, 0}}, {"data", Ramp(10, 1)}});
             b[0] = 'X';
             return b;
         }(), 0},
        {"16-byte fmt", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", Ramp(10, 1)}}), 34},
        {"stereo", Riff({{"fmt ", Fmt(1, 2, 8000, 16) + Bytes{0, 0}}, {"data", Ramp(10, 1)}}), 35},
        {"8-bit PCM", Riff({{"fmt ", Fmt(1, 1, 8000, 8) + Bytes{0, 0}}, {"data", Bytes(10, 1)}}), 35},
        {"no data", Riff({{"fmt ", Fmt(1, 1, 8000, 16) + Bytes{0, 0}}}), 34},
        {"short", Bytes(8, 0), 34},
    };
    for (const Case& c : cases) {
        const int f = ::open(Write("c.wav", c.file).c_str(), O_RDWR);
        EXPECT_EQ(CheckAppendableWave(f, WaveFormat::Alaw, a), c.code) << c.name;
        ::close(f);
    }
}

// Playing takes four mono formats at 8000 Hz. A missing chunk or a file that is too short gives
// 34, a format that does not fit gives 35, and a file of sufficient length without the RIFF header
// gives 40.
TEST_F(WaveFileTest, PlayCheckCodes) {
    const Bytes mono16 = Ramp(800, 1);
    struct Case {
        const char* name;
        Bytes file;
        int code;
        WaveFormat format;
    } cases[] = {
        {"16-bit", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", mono16}}), 0, WaveFormat::Pcm16},
        {"8-bit", Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"data", Bytes(10, 128)}}), 0, WaveFormat::Pcm8},
        {"A-law", Riff({{"fmt ", Fmt(6, 1, 8000, 8)}, {"data", Bytes(10, 0xD5)}}), 0, WaveFormat::Alaw},
        {"u-law after other chunks", Riff({{"junk", Bytes(3, 1)}, {"fmt ", Fmt(7, 1, 8000, 8)}, {"data", Bytes(10, 0xFF)}}), 0, WaveFormat::Ulaw},
        {"stereo", Riff({{"fmt ", Fmt(1, 2, 8000, 16)}, {"data", mono16}}), 35, {}},
        {"16 kHz", Riff({{"fmt ", Fmt(1, 1, 16000, 16)}, {"data", mono16}}), 35, {}},
        {"24-bit", Riff({{"fmt ", Fmt(1, 1, 8000, 24)}, {"data", mono16}}), 35, {}},
        {"float tag", Riff({{"fmt ", Fmt(3, 1, 8000, 32)}, {"data", mono16}}), 35, {}},
        {"A-law of 16 bits", Riff({{"fmt ", Fmt(6, 1, 8000, 16)}, {"data", mono16}}), 35, {}},
        {"u-law of 4 bits", Riff({{"fmt ", Fmt(7, 1, 8000, 4)}, {"data", Bytes(10, 0xFF)}}), 35, {}},
        {"no data", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}}), 34, {}},
        {"no fmt", Riff({{"data", mono16}}), 34, {}},
        {"short", Bytes{'R', 'I', 'F', 'F'}, 34, {}},
        {"not RIFF", Bytes(64, 'x'), 40, {}},
    };
    for (const Case& c : cases) {
        PlayableWave w;
        EXPECT_EQ(CheckPlayableWave(Write("c.wav", c.file), w), c.code) << c.name;
        // The refused cases have an empty format in the table, so it is compared on success alone.
        if (c.code == 0) {
            EXPECT_EQ(w.format, c.format) << c.name;
        }
    }
    PlayableWave w;
    int err = 0;
    EXPECT_EQ(CheckPlayableWave(Path("missing.wav"), w, &err), 28);
    EXPECT_EQ(err, ENOENT);
    // A name of 256 characters is refused with 14; no such file exists, and a failed open would
    // have given 28.
    EXPECT_EQ(CheckPlayableWave(std::string(256, 'a'), w), 14);
}

TEST_F(WaveFileTest, DeclaredLengthsAreBoundedByTheFile) {
    Bytes f = Riff({{"fmt ", Fmt(6, 1, 8000, 8)}, {"data", Bytes(100, 0xD5)}});
    // The size field lies in the 4 bytes before the 100 data bytes, and + 1 selects its second
    // byte. 100 is 0x64, so the declared length becomes 0x7064, or 28772.
    f[f.size() - 100 - 4 + 1] = 0x70;  // data length 0x7064, far past the end
    PlayableWave w;
    ASSERT_EQ(CheckPlayableWave(Write("long.wav", f), w), 0);
    EXPECT_EQ(w.dataLength, 100u);
    EXPECT_EQ(w.dataStart + w.dataLength, f.size());
}

TEST_F(WaveFileTest, InfoReadsTextsAcrossPadding) {
    // The three comments differ in length and parity, so the application text behind them starts
    // after different amounts of text and padding.
    for (const char* comment : {"odd", "even", ""}) {
        WaveFileInfo info;
        ASSERT_EQ(ReadWaveInfo(Record("r.wav", WaveFormat::Pcm16, Ramp(1600, 3), comment, "Tavrix III"), info), 0);
        EXPECT_EQ(info.comment, comment);
        EXPECT_EQ(info.application, "Tavrix III") << comment;
        // 1600 samples at 8 per millisecond make 200 ms; 800 bytes of A-law below make 100 ms.
        EXPECT_EQ(info.lengthMs, 200u);
        EXPECT_EQ(info.rate, 8000u);
        // The low 16 bits hold the format tag, here 1 for PCM; the A-law file below gives plain 6.
        EXPECT_EQ(info.format, 0x10001u);
    }
    WaveFileInfo info;
    ASSERT_EQ(ReadWaveInfo(Record("a.wav", WaveFormat::Alaw, AlawBytes(800)), info), 0);
    EXPECT_EQ(info.lengthMs, 100u);
    EXPECT_EQ(info.format, 6u);
}

TEST_F(WaveFileTest, InfoOfOtherFormatsFillsNumbersOnly) {
    const std::string p = Path("cd.wav");
    Run("sox -n -r 44100 -c 2 -b 16 -e signed-integer '" + p + "' synth 0.1 sine 1000");
    WaveFileInfo info;
    // Shows that the texts are cleared even when the call ends with 35, so a caller who reuses the
    // structure does not see the previous file's comment.
    info.comment = "stale";
    EXPECT_EQ(ReadWaveInfo(p, info), 35);
    EXPECT_EQ(info.rate, 44100u);
    EXPECT_EQ(info.format, 0x30001u);
    // The length of such a file is its data bytes divided by 16, the bytes per millisecond of
    // 16-bit mono at 8000 Hz. 4410 frames of 4 bytes give 1102, although the sound lasts 100 ms.
    EXPECT_EQ(info.lengthMs, 4410u * 4 / 16);
    EXPECT_EQ(info.comment, "");
    EXPECT_EQ(ReadWaveInfo(Path("none.wav"), info), 28);
    EXPECT_EQ(ReadWaveInfo(Write("x.wav", Bytes(40, 'x')), info), 40);
}

// A comment longer than kWaveTextMax is cut to that length. A damaged entry ends the reading of
// texts but not the call: it still returns 0 and keeps what was read before.
TEST_F(WaveFileTest, InfoTextsAreBounded) {
    Bytes list;
    Id(list, "INFO");
    Bytes longText(5000, 'c');
    Chunk(list, "ICMT", longText);
    Bytes bad;
    Id(bad, "ISFT");
    Le32(bad, 60000);  // claims more bytes than the list holds, so reading stops here
    list.insert(list.end(), bad.begin(), bad.end());
    const std::string p = Write("t.wav", Riff({{"LIST", list}, {"fmt ", Fmt(7, 1, 8000, 8)}, {"data", Bytes(8, 0xFF)}}));
    WaveFileInfo info;
    ASSERT_EQ(ReadWaveInfo(p, info), 0);
    EXPECT_EQ(info.comment, std::string(kWaveTextMax, 'c'));
    EXPECT_EQ(info.application, "");
    // One byte more than the longest text and its terminator need, so the last 'z' shows whether
    // the copy writes too far.
    char buf[kWaveTextMax + 2];
    std::memset(buf, 'z', sizeof buf);
    CopyWaveText(buf, std::string(1000, 'q'));
    EXPECT_EQ(std::string(buf), std::string(kWaveTextMax, 'q'));
    EXPECT_EQ(buf[kWaveTextMax + 1], 'z');
    // A null target has to be accepted without a write.
    CopyWaveText(nullptr, "x");
}

// A positive length keeps that much from the start, a negative one removes from the end. With 8
// samples per millisecond, 300 keeps 2400, -100 leaves 4000 - 800 = 3200, and -1000 asks for 8000
// and so leaves an empty but valid file.
TEST_F(WaveFileTest, TruncateKeepsOrRemoves) {
    struct Case {
        const char* name;
        WaveFormat format;
        std::int32_t ms;
        const char* samples;  // as soxi reports them afterwards
    } cases[] = {
        {"keep 300 ms of A-law", WaveFormat::Alaw, 300, "2400"},
        {"keep 300 ms of 16-bit", WaveFormat::Pcm16, 300, "2400"},
        {"remove 100 ms of u-law", WaveFormat::Ulaw, -100, "3200"},
        {"remove more than there is", WaveFormat::Pcm16, -1000, "0"},
    };
    for (const Case& c : cases) {
        const Bytes data = c.format == WaveFormat::Pcm16 ? Ramp(4000, 5) : AlawBytes(4000);
        const std::string p = Record("t.wav", c.format, data);
        ASSERT_EQ(TruncateWave(p, c.ms), 0) << c.name;
        EXPECT_EQ(Soxi("-s", p), c.samples) << c.name;
        WaveFileInfo info;
        ASSERT_EQ(ReadWaveInfo(p, info), 0);
        const std::uint32_t bytes = static_cast<std::uint32_t>(std::stoul(c.samples)) * (c.format == WaveFormat::Pcm16 ? 2 : 1);
        WaveLayout l;
        const int fd = ::open(p.c_str(), O_RDONLY);
        ScanWave(fd, l);
        ::close(fd);
        EXPECT_EQ(l.fileSize, l.dataStart + bytes) << c.name;
        const Bytes b = Read(p);
        if (l.hasFact) {
            EXPECT_EQ(ToSamples(b, l.factValuePos)[0] & 0xFFFF, static_cast<int>(bytes & 0xFFFF)) << c.name;
        }
        const std::vector<int> decoded = SoxDecode(p);
        if (c.format == WaveFormat::Pcm16 && !decoded.empty()) {
            // The ramp rises by 5 from 0, so the last value proves that the start was kept and the
            // end removed.
            EXPECT_EQ(decoded.back(), (static_cast<int>(decoded.size()) - 1) * 5);
        }
    }
}

TEST_F(WaveFileTest, TruncateChangesNothingWhenThereIsNothingToCut) {
    const std::string p = Record("t.wav", WaveFormat::Alaw, AlawBytes(4000));  // 500 ms
    const Bytes before = Read(p);
    // 1000 is more than the file holds and 500 is exactly its length. 0 counts as removing
    // nothing, not as keeping nothing, so the file stays whole.
    for (std::int32_t ms : {1000, 500, 0}) {
        EXPECT_EQ(TruncateWave(p, ms), 0);
        EXPECT_EQ(Read(p), before) << ms;
    }
}

// Truncation writes to the file, so it takes fewer formats than playing: 8-bit PCM is refused with
// 35. A missing file must not be created by the attempt.
TEST_F(WaveFileTest, TruncateRefusals) {
    EXPECT_EQ(TruncateWave(Path("missing.wav"), 100), 28);
    EXPECT_FALSE(fs::exists(Path("missing.wav")));
    EXPECT_EQ(TruncateWave(Write("s.wav", Riff({{"fmt ", Fmt(1, 2, 8000, 16)}, {"data", Ramp(100, 1)}})), 5), 35);
    EXPECT_EQ(TruncateWave(Write("p8.wav", Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"data", Bytes(100, 1)}})), 5), 35);
    EXPECT_EQ(TruncateWave(Write("n.wav", Bytes(30, 'n')), 5), 40);
    EXPECT_EQ(TruncateWave(Write("e.wav", Bytes{}), 5), 34);
}

TEST_F(WaveFileTest, TruncateLeavesFilesWithoutFactIntact) {
    // sox writes A-law without our layout; only sizes may change.
    const std::string p = Path("sox.wav");
    Run("sox -n -r 8000 -c 1 -e a-law '" + p + "' synth 0.5 sine 440");
    const Bytes before = Read(p);
    WaveLayout l;
    int fd = ::open(p.c_str(), O_RDONLY);
    ASSERT_EQ(ScanWave(fd, l), 0);
    ::close(fd);
    ASSERT_EQ(TruncateWave(p, 250), 0);
    const Bytes after = Read(p);
    ASSERT_EQ(after.size(), l.dataStart + 2000);
    // Starts behind the RIFF id and size and skips the data size and the fact value, which have to
    // change. Every other header byte must be as sox wrote it.
    for (std::size_t i = 8; i < l.dataStart; ++i) {
        if (i >= l.dataSizePos && i < l.dataSizePos + 4) continue;
        if (l.hasFact && i >= l.factValuePos && i < l.factValuePos + 4) continue;
        ASSERT_EQ(after[i], before[i]) << "header byte " << i;
    }
    EXPECT_EQ(Soxi("-s", p), "2000");
    EXPECT_EQ(Soxi("-D", p), "0.250000");

    // No fact chunk at all: the 12 bytes before the data belong to a comment.
    Bytes list;
    Id(list, "INFO");
    Chunk(list, "ICMT", Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 0});
    // In a recording the fact value lies 8 bytes before the data size field. Here that place holds
    // the end of the comment, "ijk" and its zero, so a truncation that relied on the position
    // without finding a fact chunk would damage the text.
    const Bytes plain = Riff({{"fmt ", Fmt(6, 1, 8000, 8)}, {"LIST", list}, {"data", AlawBytes(800)}});
    const std::string q = Write("plain.wav", plain);
    ASSERT_EQ(TruncateWave(q, 50), 0);
    const Bytes cut = Read(q);
    ASSERT_EQ(cut.size(), plain.size() - 400);
    // Keeping 50 ms leaves 400 data bytes. The comparison ends 404 bytes before the end, so it
    // covers everything between the RIFF size and the data size field.
    EXPECT_TRUE(std::equal(cut.begin() + 8, cut.end() - 404, plain.begin() + 8)) << "only sizes change";
    WaveFileInfo info;
    ASSERT_EQ(ReadWaveInfo(q, info), 0);
    EXPECT_EQ(info.comment, "abcdefghijk");
    EXPECT_EQ(info.lengthMs, 50u);
}

// Each block of 1024 samples gives its count, the sum of the doubled magnitudes and the sign
// changes; data that cannot be read as its chunk promises gives 45.
TEST_F(WaveFileTest, ExamineReportsEachBlocksNumbersAndReadErrors) {
    std::vector<int> square(1500);
    // Four samples at 1000, then four at -1000. The first block has 256 such runs and so 255 sign
    // changes, and its sum is 1024 * 2000 = 2048000. The other 476 samples have 119 runs and 118
    // changes. The sign also changes between the blocks, but neither line counts that.
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 4) % 2 ? -1000 : 1000;
    const std::string p = Write("sq.wav", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", Pcm16(square)}}));
    std::vector<std::string> lines;
    EXPECT_EQ(ExamineWave(p, [&](const std::string& l) { lines.push_back(l); }), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"1024 2048000 255\n", "476 952000 118\n"}));

    // The file loses its data while it is examined (cut after the first block's line): the
    // second block cannot be read.
    const std::string q = Write("cut.wav", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", Pcm16(std::vector<int>(1500, 1000))}}));
    lines.clear();
    int sysError = -1;
    EXPECT_EQ(ExamineWave(q, [&](const std::string& l) {
                  lines.push_back(l);
                  // The callback runs between the reading of two blocks, so shrinking the file
                  // here makes the next read fail. The first line has already been delivered and
                  // stays.
                  fs::resize_file(q, 100);
              }, &sysError), 45);
    EXPECT_EQ(lines, (std::vector<std::string>{"1024 2048000 0\n"}));
}

// A conversion in place whose result cannot take the source's place gives 44 and leaves the
// source and no temporary file: another account converts a file in a shared sticky folder.
TEST_F(WaveFileTest, ConvertThatCannotReplaceTheSourceGives44) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
    const std::string src = Write("s.wav", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", Pcm16(std::vector<int>(100, 7))}}));
    const Bytes before = Read(src);
    // In a sticky folder any account may create files, but without root's rights just the owner of
    // a file or of the folder may replace it. The child can thus read the source and write a
    // temporary file, and fails at the final rename.
    ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(src.c_str(), 0644), 0);
    // The identity is changed in a child process because a process that has given up root cannot
    // take it back, and the parent still has to clean up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Groups go first and the user last, since after setuid the process may no longer change
        // its groups. The child leaves through _exit, so it does not run the fixture's teardown
        // and delete the folder; 100 tells a failed switch from a result of the conversion.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        ::_exit(ConvertWave(src, src, "", "", 1));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 44);
    EXPECT_EQ(Read(src), before);
    // The source must be the one entry left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(WaveFileTest, ExamineChangesNothing) {
    const std::string p = Record("v.wav", WaveFormat::Ulaw, AlawBytes(2500));
    const Bytes before = Read(p);
    std::vector<std::string> lines;
    EXPECT_EQ(ExamineWave(p, [&](const std::string& l) { lines.push_back(l); }), 0);
    EXPECT_EQ(Read(p), before);
    ASSERT_EQ(lines.size(), 3u);
    // 2500 samples make two blocks of 1024 and a last one of 452.
    EXPECT_EQ(lines[2].substr(0, 4), "452 ");
    // The callback may be null here because both names are refused before a line is produced.
    EXPECT_EQ(ExamineWave(std::string(300, 'x'), nullptr), 14);
    EXPECT_EQ(ExamineWave(Path("missing.wav"), nullptr), 28);
}

// Energy of a frequency in 16-bit samples at 8000 Hz (floating-point Goertzel).
double Power(const std::vector<int>& s, double f) {
    // The loop runs a resonator tuned to f whose last two states are s1 and s2, and the return
    // value is the squared magnitude at that frequency. It grows with the number of samples, so
    // compare values taken from the same samples.
    const double c = 2 * std::cos(2 * M_PI * f / 8000);
    double s1 = 0, s2 = 0;
    for (int x : s) {
        const double n = x + c * s1 - s2;
        s2 = s1;
        s1 = n;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST_F(WaveFileTest, ConvertCdQualityToTelephoneFormats) {
    const std::string src = Path("cd.wav");
    Run("sox -n -r 44100 -c 2 -b 16 -e signed-integer '" + src + "' synth 1 sine 1000 gain -6");
    struct Case {
        std::uint32_t flags;
        const char* encoding;
    } cases[] = {{3, "Signed Integer PCM"}, {1, "A-law"}, {2, "u-law"}};
    // The two low bits of flags choose the output: 1 is A-law, 2 is u-law and 3 is 16-bit PCM. The
    // source is stereo, so each case also mixes down to one channel.
    for (const Case& c : cases) {
        const std::string dst = Path("out.wav");
        ASSERT_EQ(ConvertWave(src, dst, "converted", "Tavrix", c.flags), 0) << c.flags;
        EXPECT_EQ(Soxi("-e", dst), c.encoding);
        EXPECT_EQ(Soxi("-r", dst), "8000");
        EXPECT_EQ(Soxi("-c", dst), "1");
        // Treated as 44 kHz: 44100 frames become about 44100 * 8 / 44 samples.
        EXPECT_NEAR(std::stoi(Soxi("-s", dst)), 44100 * 8 / 44, 2);
        const std::vector<int> out = SoxDecode(dst);
        // One second of sound becomes about 8018 samples, which last slightly longer at 8000 Hz,
        // so the 1000 Hz tone moves to about 998 Hz. It must be 100 times stronger than the power
        // at 1300 Hz.
        EXPECT_GT(Power(out, 8000.0 * 1000 / 8018), 100 * Power(out, 1300)) << "the tone stays near 1 kHz";
        WaveFileInfo info;
        ASSERT_EQ(ReadWaveInfo(dst, info), 0);
        EXPECT_EQ(info.comment, "converted");
        EXPECT_EQ(info.application, "Tavrix");
    }
}

TEST_F(WaveFileTest, ConvertResamplesByInterpolation) {
    // 44 kHz mono ramp: up 2, down 11; produced values 0, 50, 100 ... every 11th kept.
    std::vector<int> ramp(100);
    for (int i = 0; i < 100; ++i) ramp[i] = 100 * i;
    ASSERT_EQ(ConvertWave(Write("r.wav", Riff({{"fmt ", Fmt(1, 1, 44000, 16)}, {"data", Pcm16(ramp)}})), Path("o.wav"), "", "", 3), 0);
    std::vector<int> expect;
    // 100 samples have 99 intervals with 2 values each, so there are 198 values to pick from and
    // the last sample is just an end point. Every 11th is kept: n is 0, 11, 22 up to 187 and the
    // values are 0, 550, 1100 and so on.
    for (int n = 0; n < 2 * 99; n += 11) expect.push_back(50 * n);
    EXPECT_EQ(SoxDecode(Path("o.wav")), expect);

    // 11025 Hz counts as 11000: up 8, down 11.
    ASSERT_EQ(ConvertWave(Write("r2.wav", Riff({{"fmt ", Fmt(1, 1, 11025, 16)}, {"data", Ramp(1101, 8)}})), Path("o2.wav"), "", "", 3), 0);
    const std::vector<int> out = SoxDecode(Path("o2.wav"));
    // 1100 intervals with 8 values each give 8800, and every 11th of them is 800 samples. The ramp
    // rises by 8 per sample, so neighbouring interpolated values differ by 1 and output k is 11 *
    // k.
    ASSERT_EQ(out.size(), (8u * 1100 + 10) / 11);
    for (std::size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], static_cast<int>(11 * k)) << k;
}

// Flag 4 takes the first channel and flag 8 the second. With both or neither the result is the
// mean: (1000 - 3000) / 2 = -1000.
TEST_F(WaveFileTest, ConvertStereoChannelRules) {
    Bytes frames;
    for (int i = 0; i < 50; ++i) {
        Le16(frames, 1000);
        Le16(frames, static_cast<unsigned>(-3000) & 0xFFFF);
    }
    const std::string src = Write("st.wav", Riff({{"fmt ", Fmt(1, 2, 8000, 16)}, {"data", frames}}));
    struct Case {
        std::uint32_t flags;
        int value;
    } cases[] = {{3 | 4, 1000}, {3 | 8, -3000}, {3 | 4 | 8, -1000}, {3, -1000}};
    for (const Case& c : cases) {
        ASSERT_EQ(ConvertWave(src, Path("o.wav"), "", "", c.flags), 0);
        // 50 frames give 49 samples although the rate stays the same: stereo input goes through
        // the interpolation, where the last frame is just an end point.
        EXPECT_EQ(SoxDecode(Path("o.wav")), std::vector<int>(49, c.value)) << c.flags;
    }
}

TEST_F(WaveFileTest, ConvertBetweenTelephoneFormats) {
    const Bytes alaw = AlawBytes(256);
    const std::string a = Write("a.wav", Riff({{"fmt ", Fmt(6, 1, 8000, 8)}, {"data", alaw}}));
    // Automatic: A-law stays A-law, byte for byte.
    ASSERT_EQ(ConvertWave(a, Path("auto.wav"), "", "", 0), 0);
    // The length of the header is not assumed; the scan finds where the data starts.
    WaveLayout l;
    int fd = ::open(Path("auto.wav").c_str(), O_RDONLY);
    ASSERT_EQ(ScanWave(fd, l), 0);
    ::close(fd);
    const Bytes autoOut = Read(Path("auto.wav"));
    EXPECT_EQ(Bytes(autoOut.begin() + l.dataStart, autoOut.end()), alaw);
    // A-law to 16-bit decodes as G.711.
    ASSERT_EQ(ConvertWave(a, Path("lin.wav"), "", "", 3), 0);
    const std::vector<int> lin = SoxDecode(Path("lin.wav"));
    ASSERT_EQ(lin.size(), 256u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(lin[i], alaw_to_linear(alaw[i])) << i;
    // A-law to u-law stays within one u-law step.
    ASSERT_EQ(ConvertWave(a, Path("u.wav"), "", "", 2), 0);
    EXPECT_EQ(Soxi("-e", Path("u.wav")), "u-law");
    const std::vector<int> u = SoxDecode(Path("u.wav"));
    // The allowed difference grows with the value because the steps of the laws do: 16 near zero
    // and 37 at a value of 168.
    for (int i = 0; i < 256; ++i) ASSERT_LE(std::abs(u[i] - lin[i]), std::abs(lin[i]) / 8 + 16) << i;
    // 8-bit PCM becomes 16-bit by default.
    Bytes pcm8 = {0, 64, 128, 200, 255};
    ASSERT_EQ(ConvertWave(Write("p8.wav", Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"data", pcm8}})), Path("p16.wav"), "", "", 0), 0);
    // Each byte becomes (x - 128) * 256, so 200 gives 18432 and 255 gives 32512.
    EXPECT_EQ(SoxDecode(Path("p16.wav")), (std::vector<int>{-32768, -16384, 0, 72 * 256, 127 * 256}));
    // 16-bit to A-law: sox decodes within one step of the source.
    ASSERT_EQ(ConvertWave(Write("w.wav", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", Ramp(600, 100, -30000)}})), Path("wa.wav"), "", "", 1), 0);
    const std::vector<int> wa = SoxDecode(Path("wa.wav"));
    ASSERT_EQ(wa.size(), 600u);
    for (int i = 0; i < 600; ++i) ASSERT_LE(std::abs(wa[i] - (-30000 + 100 * i)), 1024) << i;
}

// An empty target, a path with ".." in it and a symbolic link all name the source itself. The
// conversion has to notice this and put the result in the source's place after reading it.
TEST_F(WaveFileTest, ConvertInPlaceByAnySpelling) {
    fs::create_directory(dir_ / "sub");
    for (const std::string& target : {std::string(), Path("sub/../in.wav"), Path("link.wav")}) {
        // The previous pass turned this file into A-law, so it is written anew each time. The link
        // is renewed as well, because create_symlink fails if the name exists.
        const std::string src = Write("in.wav", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", Ramp(800, 10)}}));
        ::chmod(src.c_str(), 0640);
        fs::remove(Path("link.wav"));
        fs::create_symlink(src, Path("link.wav"));
        ASSERT_EQ(ConvertWave(src, target, "c", "a", 1), 0) << target;
        EXPECT_EQ(Soxi("-e", src), "A-law") << target;
        EXPECT_EQ(Soxi("-s", src), "800") << target;
        // The link must remain a link; the result replaces the file it points to.
        EXPECT_TRUE(fs::is_symlink(Path("link.wav"))) << target;
        EXPECT_EQ(fs::status(src).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_NE(e.path().filename().string().rfind("ZELO", 0), 0u) << "left behind: " << e.path();
    }
}

// Every case converts in place, as the target is empty, so a refusal that came after writing had
// begun would show as a changed source. Content without a RIFF header gives 34 here, where the
// play check gives 40.
TEST_F(WaveFileTest, ConvertFailuresKeepTheSource) {
    const Bytes good = Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", Ramp(80, 10)}});
    struct Case {
        const char* name;
        Bytes file;
        std::uint32_t flags;
        int code;
    } cases[] = {
        {"rate below 1000", Riff({{"fmt ", Fmt(1, 1, 999, 16)}, {"data", Ramp(80, 1)}}), 3, 35},
        {"rate 0", Riff({{"fmt ", Fmt(1, 1, 0, 16)}, {"data", Ramp(80, 1)}}), 3, 35},
        {"three channels", Riff({{"fmt ", Fmt(1, 3, 8000, 16)}, {"data", Ramp(81, 1)}}), 3, 35},
        {"16-bit A-law", Riff({{"fmt ", Fmt(6, 1, 8000, 16)}, {"data", Ramp(80, 1)}}), 3, 35},
        {"not RIFF", Bytes(50, 'q'), 3, 34},
        {"no data", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}}), 3, 34},
    };
    for (const Case& c : cases) {
        const std::string p = Write("f.wav", c.file);
        EXPECT_EQ(ConvertWave(p, "", "", "", c.flags), c.code) << c.name;
        EXPECT_EQ(Read(p), c.file) << c.name;
    }
    // Rate 0 is accepted when the caller says the source is 8000 Hz.
    EXPECT_EQ(ConvertWave(Write("z.wav", Riff({{"fmt ", Fmt(1, 1, 0, 16)}, {"data", Ramp(80, 1)}})), Path("z8.wav"), "", "", 3 | 16), 0);
    EXPECT_EQ(Soxi("-s", Path("z8.wav")), "80");
    EXPECT_EQ(ConvertWave("", "", "", "", 0), 14);
    EXPECT_EQ(ConvertWave(Path("missing.wav"), "", "", "", 0), 28);
    // A target that cannot be created gives 43, which tells it apart from the 28 of a source that
    // cannot be opened.
    EXPECT_EQ(ConvertWave(Write("g.wav", good), Path("no/such/dir/o.wav"), "", "", 0), 43);
    EXPECT_EQ(Read(Path("g.wav")), good);
}


// Names of things that are not regular files: each is refused at once with "cannot open"
// (28, or 43 for a conversion target), nothing blocks and nothing is created.
TEST_F(WaveFileTest, NonRegularFilesAreRefusedWithoutBlocking) {
    const std::string fifo = Path("fifo.wav");
    // Nobody writes to this fifo, so an ordinary open for reading would wait forever; the test
    // would then hang rather than fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = Path("folder.wav");
    fs::create_directory(folder);
    const std::string good = Record("good.wav", WaveFormat::Alaw, AlawBytes(800));
    for (const std::string& bad : {fifo, folder, std::string("/dev/null"), std::string("/dev/zero")}) {
        PlayableWave w;
        int err = 0;
        EXPECT_EQ(CheckPlayableWave(bad, w, &err), 28) << bad;
        // An error number has to be reported even where opening by itself would succeed, as it
        // does for /dev/null.
        EXPECT_NE(err, 0) << bad;
        WaveFileInfo info;
        EXPECT_EQ(ReadWaveInfo(bad, info), 28) << bad;
        EXPECT_EQ(TruncateWave(bad, 10), 28) << bad;
        EXPECT_EQ(ExamineWave(bad, nullptr), 28) << bad;
        EXPECT_EQ(ConvertWave(bad, Path("out.wav"), "", "", 1), 28) << bad;
        EXPECT_FALSE(fs::exists(Path("out.wav"))) << bad;
        // The source is a readable recording, so the code can come from the target alone.
        EXPECT_EQ(ConvertWave(good, bad, "", "", 1), 43) << bad;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    PlayableWave w;
    EXPECT_EQ(CheckPlayableWave(good, w), 0);
}

// A truncation keeps every chunk that follows the data, moved up behind the shortened data,
// and the fact value counts the samples kept.
TEST_F(WaveFileTest, TruncateKeepsChunksBehindTheData) {
    Bytes list;
    Id(list, "INFO");
    Chunk(list, "ICMT", Bytes{'k', 'e', 'p', 't', 0});
    Bytes fact;
    // The fact value counts samples, not bytes: the two PCM files have 3999 samples in 7998 bytes.
    Le32(fact, 3999);
    struct Case {
        const char* name;
        Bytes file;
        std::uint32_t bytesPerSample;
        std::uint32_t samples;
    } cases[] = {
        {"fmt behind odd data", Riff({{"data", AlawBytes(4001)}, {"fmt ", Fmt(6, 1, 8000, 8)}}), 1, 4001},
        {"LIST behind the data", Riff({{"fmt ", Fmt(7, 1, 8000, 8)}, {"data", AlawBytes(4000)}, {"LIST", list}}), 1, 4000},
        {"PCM with fact behind", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", Ramp(3999, 3)}, {"fact", fact}, {"LIST", list}}), 2, 3999},
        {"PCM with fact before", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"fact", fact}, {"data", Ramp(3999, 3)}}), 2, 3999},
    };
    for (const Case& c : cases) {
        // 125 ms keeps 1000 samples and -300 removes 2400. The file with 4001 bytes of data is
        // then left with 1601, again an odd length, so the fmt chunk behind it still has to be
        // found across a padding byte.
        for (std::int32_t ms : {125, -300}) {
            const std::string p = Write("k.wav", c.file);
            ASSERT_EQ(TruncateWave(p, ms), 0) << c.name << " " << ms;
            WaveLayout l;
            const int fd = ::open(p.c_str(), O_RDONLY);
            ASSERT_EQ(ScanWave(fd, l), 0) << c.name;
            ::close(fd);
            ASSERT_TRUE(l.hasFmt && l.hasData) << c.name << " " << ms;
            const std::uint32_t samples = l.dataLength / c.bytesPerSample;
            EXPECT_EQ(samples, ms > 0 ? 1000u : c.samples - 2400u) << c.name << " " << ms;
            PlayableWave w;
            EXPECT_EQ(CheckPlayableWave(p, w), 0) << c.name;
            if (std::string_view(c.name).substr(0, 3) != "fmt") {  // sox wants "fmt " before the data
                EXPECT_EQ(Soxi("-s", p), std::to_string(samples)) << c.name << " " << ms;
            }
            const Bytes b = Read(p);
            // The RIFF size plus 8 must equal the file size, so the end of the file has to move up
            // together with the chunks behind the data.
            EXPECT_EQ(b.size(), 8 + (b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<std::size_t>(b[7]) << 24)))
                << c.name;
            if (l.hasFact) {
                EXPECT_EQ(static_cast<std::uint32_t>(b[l.factValuePos] | (b[l.factValuePos + 1] << 8)), samples)
                    << c.name << " " << ms;
            }
            if (l.hasInfo) {
                WaveFileInfo info;
                ASSERT_EQ(ReadWaveInfo(p, info), 0) << c.name;
                EXPECT_EQ(info.comment, "kept") << c.name;
            }
        }
    }
}

// Bit 28 of the length marks a value that removes from the end; without it the value keeps
// that many milliseconds from the start, whatever its sign bit.
TEST_F(WaveFileTest, TruncateTakesBit28AsTheSign) {
    // A plain test for a negative number would treat the two middle rows the wrong way round:
    // 0xE0000000 is negative as a signed value but keeps, while 0x10000064 is positive but
    // removes. The other rows work out as 4000 - 800 = 3200 and 100 * 8 = 800.
    struct Case {
        std::uint32_t ms;
        const char* samples;  // of 4000 (500 ms)
    } cases[] = {
        {0xFFFFFF9Cu, "3200"},  // -100
        {0xE0000000u, "4000"},  // sign bit without bit 28: keeps more than there is
        {0x10000064u, "0"},     // bit 28: removes more than there is
        {100u, "800"},
    };
    for (const Case& c : cases) {
        const std::string p = Record("b.wav", WaveFormat::Alaw, AlawBytes(4000));
        ASSERT_EQ(TruncateWave(p, static_cast<std::int32_t>(c.ms)), 0) << std::hex << c.ms;
        EXPECT_EQ(Soxi("-s", p), c.samples) << std::hex << c.ms;
    }
}

// Read system calls of this process so far (Linux /proc/self/io), or -1.
long ReadCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    // The file consists of pairs such as "syscr: 123", so reading a word and a number at a time
    // walks through it. The count covers the whole process, including the reads of this file.
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

TEST_F(WaveFileTest, ChunkWalkReadsManySmallChunksInFewReads) {
    Bytes body;
    Id(body, "WAVE");
    Chunk(body, "fmt ", Fmt(6, 1, 8000, 8));
    // Each empty chunk is 8 bytes, so the walk has to cross 160000 bytes. One read per chunk
    // header would take at least 20000 calls; staying below 100 needs reads that each bring in
    // many headers.
    for (int i = 0; i < 20000; ++i) Chunk(body, "junk", {});
    Chunk(body, "data", AlawBytes(80));
    Bytes file;
    Id(file, "RIFF");
    Le32(file, static_cast<std::uint32_t>(body.size()));
    file = file + body;
    const std::string p = Write("many.wav", file);
    // Taken after the file is written, so that the difference covers little more than the check
    // itself.
    const long before = ReadCalls();
    if (before < 0) GTEST_SKIP() << "no /proc/self/io";
    PlayableWave w;
    ASSERT_EQ(CheckPlayableWave(p, w), 0);
    EXPECT_EQ(w.dataLength, 80u);
    EXPECT_LT(ReadCalls() - before, 100);
}

// Converted files are 0640 whatever the umask.
TEST_F(WaveFileTest, ConvertedFilesAreNotWorldReadable) {
    const std::string src = Write("src.wav", Riff({{"fmt ", Fmt(1, 1, 8000, 16)}, {"data", Ramp(80, 10)}}));
    // With a umask of 0 nothing is masked out, so the 0640 has to come from the conversion. The
    // old value is put back before the first assertion, because a failed ASSERT leaves the test at
    // once and later tests would run with the changed umask.
    const mode_t old = ::umask(0);
    const int rc = ConvertWave(src, Path("new.wav"), "", "", 1);
    ::umask(old);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(fs::status(Path("new.wav")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace zelo32
