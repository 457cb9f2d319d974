// The wave file exports of libzelo32.so: information, truncation, examination and conversion.
// Source files come from sox; every file the library writes is read back by sox and by
// libsndfile with the expected format.
#include <fcntl.h>
#include <fmt/format.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "zelo32_e2e_fixture.h"

// Each test builds a small wave file, with sox or byte by byte in waveBytes, hands it to an export
// and then reads the result from disk with readAll, sndRead or another sox process. SetUp starts
// an exchange, loads the library and registers one handle, which the info, convert and trunc
// helpers pass on; TearDown releases it before unloading. Result codes and file contents are
// checked together, so a refused call must also leave its input bytes unchanged.
extern char** environ;

namespace {

using namespace zelo32test;

// Runs a program with an argument vector; its exit status, -1 when it could not run.
int run(const std::vector<std::string>& args, const std::string& outFile = "/dev/null") {
    // The pointers borrow the strings in args, which outlive the spawn. The cast is needed because
    // posix_spawnp takes non-const pointers, and the list must end with a null.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The output file is truncated on opening, so a name used again in a later loop pass holds
    // just the newest output.
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns its error number directly instead of setting errno.
    // The file actions can be destroyed right after it, whether or not the child started.
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status, so it too counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened yields an empty vector, not an error.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What libsndfile sees in a file.
struct SndInfo {
    // Stays false when libsndfile cannot open the file, which tells an unreadable file from a
    // readable one with no samples.
    bool ok = false;
    int rate = 0, channels = 0, major = 0, subtype = 0;
    std::vector<int16_t> samples;
};
SndInfo sndRead(const std::string& path) {
    SndInfo s;
    // libsndfile requires the format field to be zero when a file with a header is opened for
    // reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return s;
    s.ok = true;
    s.rate = info.samplerate;
    s.channels = info.channels;
    // One integer holds both container and encoding; the two masks split it so that each can be
    // compared alone.
    s.major = info.format & SF_FORMAT_TYPEMASK;
    s.subtype = info.format & SF_FORMAT_SUBMASK;
    s.samples.resize(static_cast<size_t>(info.frames * info.channels));
    // The read decodes A-law and u-law to 16-bit linear, so power and the comparison with sox work
    // the same way for all three output formats.
    sf_read_short(f, s.samples.data(), static_cast<sf_count_t>(s.samples.size()));
    sf_close(f);
    return s;
}

// Relative power of a frequency in 8000 Hz samples (Goertzel over all samples).
double power(const std::vector<int16_t>& x, double freq) {
    // The recurrence needs one coefficient per frequency: 1000 Hz at 8000 Hz gives 2·cos(π/4),
    // about 1.414.
    const double c = 2 * std::cos(2 * std::numbers::pi * freq / 8000);
    double s1 = 0, s2 = 0;
    for (int16_t v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The squared magnitude is not divided by the number of samples, so only ratios between
    // frequencies of the same vector mean anything.
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// A RIFF WAVE file of 8000 Hz mono with the given chunks between "fmt " and "data".
std::vector<uint8_t> waveBytes(uint16_t tag, uint16_t bits, const std::vector<uint8_t>& data,
                               const std::vector<uint8_t>& middle = {}, uint32_t rate = 8000) {
    std::vector<uint8_t> b;
    // Numbers are copied in host byte order, which fits RIFF on a little-endian machine.
    auto put = [&](const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    auto u32 = [&](uint32_t v) { put(&v, 4); };
    auto u16 = [&](uint16_t v) { put(&v, 2); };
    put("RIFF", 4);
    // The total size is not known yet; it is patched at offset 4 once everything has been
    // appended. With 800 data bytes and no middle chunks the file has 844 bytes and the field gets
    // 836.
    u32(0);
    put("WAVEfmt ", 8);
    u32(16);
    u16(tag);
    u16(1);
    u32(rate);
    u32(rate * bits / 8);
    u16(bits / 8);
    u16(bits);
    // This lands at offset 36, after the 12-byte RIFF header and the 24-byte format chunk. The
    // bytes go in as they are, so the caller supplies whole, padded chunks, normally from chunk.
    b.insert(b.end(), middle.begin(), middle.end());
    put("data", 4);
    u32(static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    std::memcpy(&b[4], &riff, 4);
    return b;
}
std::vector<uint8_t> chunk(const char* id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> c(id, id + 4);
    const uint32_t n = static_cast<uint32_t>(body.size());
    c.insert(c.end(), (const uint8_t*)&n, (const uint8_t*)&n + 4);
    c.insert(c.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets. The pad byte is not counted in the size field, so a
    // 5-byte body says 5 but takes 6.
    if (n % 2) c.push_back(0);
    return c;
}

class WaveToolsTest : public ExchangeFixture {
protected:
    void SetUp() override {
        ExchangeFixture::SetUp();
        startExchange(json::array({bri()}));
        ASSERT_TRUE(zelo.load()) << dlerror();
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_REGISTER)(&handle, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
    }
    void TearDown() override {
        // The handle is still 0 when loading failed in SetUp, since TearDown runs even then. The
        // release goes through the library and so must come before the unload.
        if (handle) ZELO32_CALL(zelo, ZELO32_RELEASE)(handle);
        zelo.unload();
        ExchangeFixture::TearDown();
    }
    std::string path(const std::string& name) { return dir_ + "/" + name; }
    // A 1 kHz sine from sox: rate, channels, encoding ("signed-integer" 16 bits, ...).
    std::string soxSine(const std::string& name, int rate, int channels, double seconds,
                        const std::string& encoding = "signed-integer", int bits = 16) {
        const std::string p = path(name);
        // EXPECT is used because ASSERT cannot leave a function that returns a value. Options
        // before the output name describe that file; the halved volume keeps the sine clear of
        // full scale.
        EXPECT_EQ(run({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-e", encoding,
                       "-b", std::to_string(bits), p, "synth", fmt::format("{}", seconds), "sine", "1000",
                       "vol", "0.5"}),
                  0);
        return p;
    }
    int32_t info(const std::string& file, std::string* app = nullptr, std::string* comment = nullptr,
                 int32_t* ms = nullptr, int32_t* rate = nullptr, int32_t* format = nullptr) {
        // Both buffers have 8 spare bytes filled with 'G' behind the documented size, so a text
        // written too far shows up as a changed guard byte.
        char a[ZELO32_WAVE_TEXT_SIZE + 8], c[ZELO32_WAVE_TEXT_SIZE + 8];
        std::memset(a, 'G', sizeof a);
        std::memset(c, 'G', sizeof c);
        int32_t m = -1, r = -1, f = -1;
        const int32_t rc = ZELO32_CALL(zelo, ZELO32_WAVEINFO)(handle, file.c_str(), a, c, &m, &r, &f, 0);
        // Nothing beyond the documented buffer size is ever written.
        for (size_t i = ZELO32_WAVE_TEXT_SIZE; i < sizeof a; ++i) {
            EXPECT_EQ(a[i], 'G');
            EXPECT_EQ(c[i], 'G');
        }
        // The texts are handed on only after success, but the numbers always are: a result of 35
        // still comes with rate, format and duration filled in.
        if (app) *app = rc == 0 ? std::string(a) : "";
        if (comment) *comment = rc == 0 ? std::string(c) : "";
        if (ms) *ms = m;
        if (rate) *rate = r;
        if (format) *format = f;
        return rc;
    }
    int32_t convert(const std::string& src, const std::string& dst, const char* comment, uint32_t flags) {
        // An empty target stands for a null pointer here, which makes the library convert the
        // source in place.
        return ZELO32_CALL(zelo, ZELO32_CONVERT)(handle, src.c_str(), dst.empty() ? nullptr : dst.c_str(), comment,
                                                 flags);
    }
    // A positive ms is the length to keep and a negative one the length to cut from the end: on
    // 200 ms, -100 leaves 100 ms.
    int32_t trunc(const std::string& file, int32_t ms) {
        return ZELO32_CALL(zelo, ZELO32_WAVETRUNC)(handle, file.c_str(), ms, 0);
    }

    LoadedLibrary zelo;
    int32_t handle = 0;
};

TEST_F(WaveToolsTest, ConvertedFilesAreReadBySoxAndLibsndfileAsTelephoneFormats) {
    const std::string src = soxSine("cd.wav", 44100, 2, 1.0);
    // The flags value picks the output encoding, and format is what info must report for that
    // output afterwards.
    struct Case {
        uint32_t flags;
        int subtype;
        const char* soxEncoding;
        int32_t format;
    } cases[] = {
        {1, SF_FORMAT_ALAW, "A-law", 6},
        {2, SF_FORMAT_ULAW, "u-law", 7},
        {3, SF_FORMAT_PCM_16, "Signed Integer PCM", 0x10001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::string dst = path(fmt::format("out{}.wav", c.flags));
        ASSERT_EQ(convert(src, dst, "odd", c.flags), 0);
        const SndInfo s = sndRead(dst);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.major, SF_FORMAT_WAV);
        EXPECT_EQ(s.subtype, c.subtype);
        EXPECT_EQ(s.rate, 8000);
        EXPECT_EQ(s.channels, 1);
        // 44 kHz down to 8000 Hz: one second gives 8000 samples (44100 taken as 44000).
        EXPECT_NEAR(static_cast<double>(s.samples.size()), 8018, 20);
        // A 1 kHz sine stays 1 kHz.
        EXPECT_GT(power(s.samples, 1000), 1000 * power(s.samples, 1500));
        // Checking on both sides of the tone catches a wrong resampling ratio: 44100 Hz samples
        // merely relabelled as 8000 Hz would put the sine near 181 Hz.
        EXPECT_GT(power(s.samples, 1000), 1000 * power(s.samples, 600));

        const std::string soxInfo = path("soxi.txt");
        ASSERT_EQ(run({"soxi", dst}, soxInfo), 0);
        const auto text = readAll(soxInfo);
        const std::string t(text.begin(), text.end());
        EXPECT_NE(t.find("Sample Rate    : 8000"), std::string::npos) << t;
        EXPECT_NE(t.find("Channels       : 1"), std::string::npos) << t;
        EXPECT_NE(t.find(c.soxEncoding), std::string::npos) << t;
        // sox decodes the same samples as libsndfile.
        const std::string raw = path("raw.s16");
        ASSERT_EQ(run({"sox", dst, "-t", "raw", "-e", "signed-integer", "-b", "16", raw}), 0);
        const auto bytes = readAll(raw);
        // The sizes must match before memcmp, or it could read past the shorter buffer. Each
        // sample takes two bytes.
        ASSERT_EQ(bytes.size(), s.samples.size() * 2);
        EXPECT_EQ(std::memcmp(bytes.data(), s.samples.data(), bytes.size()), 0);

        std::string app, comment;
        int32_t ms = 0, rate = 0, format = 0;
        EXPECT_EQ(info(dst, &app, &comment, &ms, &rate, &format), 0);
        // The application text is the name given at registration; the comment is the one passed to
        // convert.
        EXPECT_EQ(app, "TAVRIX");
        EXPECT_EQ(comment, "odd");
        EXPECT_EQ(rate, 8000);
        EXPECT_EQ(format, c.format);
        // Eight samples make one millisecond and the remainder is dropped: 8018 samples give 1002.
        EXPECT_EQ(ms, static_cast<int32_t>(s.samples.size() / 8));
    }
}

TEST_F(WaveToolsTest, ChannelRulesOfAStereoSource) {
    // Left +8000, right -4000 at 8000 Hz 16 bits.
    std::vector<uint8_t> data;
    // Each frame is left then right, four bytes, so a source that is constant per channel gives an
    // output value that can be predicted exactly.
    for (int i = 0; i < 800; ++i) {
        const int16_t l = 8000, r = -4000;
        data.insert(data.end(), (const uint8_t*)&l, (const uint8_t*)&l + 2);
        data.insert(data.end(), (const uint8_t*)&r, (const uint8_t*)&r + 2);
    }
    auto b = waveBytes(1, 16, data);
    // waveBytes writes a mono header, so channels, byte rate and block align are patched at their
    // fixed offsets. Single-byte writes are enough because the upper bytes are already zero.
    b[22] = 2;                                   // channels
    const uint32_t byteRate = 8000 * 4;
    std::memcpy(&b[28], &byteRate, 4);
    b[32] = 4;                                   // block align
    writeAll(path("st.wav"), b);
    // Bit 4 takes the left channel and bit 8 the right. Both bits or neither give the mean: (8000
    // - 4000) / 2 = 2000. Linear output keeps these values exact.
    struct Case {
        uint32_t flags;
        int16_t value;
    } cases[] = {{3 | 4, 8000}, {3 | 8, -4000}, {3 | 4 | 8, 2000}, {3, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(convert(path("st.wav"), path("mono.wav"), nullptr, c.flags), 0);
        const SndInfo s = sndRead(path("mono.wav"));
        // Interpolation runs between consecutive frames: the last frame only ends a pair.
        ASSERT_GE(s.samples.size(), 799u);
        EXPECT_EQ(s.samples[400], c.value);
    }
}

TEST_F(WaveToolsTest, ConvertInPlaceReplacesTheSourceUnderAnySpelling) {
    const std::string src = soxSine("a.wav", 16000, 1, 0.5);
    ASSERT_EQ(symlink(src.c_str(), path("link.wav").c_str()), 0);
    // The four targets are null, the same string, a path with an extra "." and a symbolic link.
    // Comparing names as text would miss the last two.
    const std::string spellings[] = {"", src, dir_ + "/./a.wav", path("link.wav")};
    for (const std::string& target : spellings) {
        SCOPED_TRACE(target);
        // The previous pass left A-law at 8000 Hz in the source, so each spelling starts from a
        // fresh 16000 Hz file.
        ASSERT_EQ(run({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", src, "synth", "0.5", "sine", "1000"}), 0);
        ASSERT_EQ(convert(src, target, "c", 1), 0);
        // The source path is read whatever the target spelling was, which shows that the real file
        // was replaced.
        const SndInfo s = sndRead(src);
        EXPECT_EQ(s.subtype, SF_FORMAT_ALAW);
        EXPECT_EQ(s.rate, 8000);
        EXPECT_NEAR(static_cast<double>(s.samples.size()), 4000, 10);
        // No temporary file is left behind, and the link still is one.
        size_t files = 0;
        for (auto& e : fs::directory_iterator(dir_)) files += e.path().filename().string().rfind("ZELO", 0) == 0;
        EXPECT_EQ(files, 0u);
        // Renaming a finished file onto the link's own name would have replaced the link and left
        // the source untouched.
        EXPECT_TRUE(fs::is_symlink(path("link.wav")));
    }
}

TEST_F(WaveToolsTest, ConvertRefusalsLeaveTheSourceAlone) {
    const std::string src = soxSine("s.wav", 8000, 1, 0.2);
    const auto before = readAll(src);
    // Null is passed directly because the helper takes strings; null and empty source names give
    // the same result.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CONVERT)(handle, nullptr, nullptr, nullptr, 3), 14);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CONVERT)(handle, "", nullptr, nullptr, 3), 14);
    // A missing source is reported before any target is created.
    EXPECT_EQ(convert(path("missing.wav"), path("t.wav"), nullptr, 3), 28);
    EXPECT_FALSE(fs::exists(path("t.wav")));
    EXPECT_EQ(convert(src, path("no/such/dir/t.wav"), nullptr, 3), 43);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CONVERT)(handle + 1000, src.c_str(), nullptr, nullptr, 3), 1);
    // A declared rate below 1000 would round to 0.
    writeAll(path("slow.wav"), waveBytes(1, 16, std::vector<uint8_t>(200), {}, 999));
    EXPECT_EQ(convert(path("slow.wav"), path("t.wav"), nullptr, 3), 35);
    writeAll(path("zero.wav"), waveBytes(1, 16, std::vector<uint8_t>(200), {}, 0));
    EXPECT_EQ(convert(path("zero.wav"), path("t.wav"), nullptr, 3), 35);
    writeAll(path("junk.wav"), std::vector<uint8_t>(100, 'x'));
    // With no target this would overwrite the file itself, so its bytes are compared again below.
    EXPECT_EQ(convert(path("junk.wav"), "", nullptr, 3), 34);
    EXPECT_EQ(readAll(src), before);
    EXPECT_EQ(readAll(path("junk.wav")), std::vector<uint8_t>(100, 'x'));
}

TEST_F(WaveToolsTest, WaveInfoReportsFormatsAndBoundsTheTexts) {
    // sox's 44.1 kHz stereo file: numbers filled, 35.
    int32_t ms = 0, rate = 0, format = 0;
    const std::string cd = soxSine("cd.wav", 44100, 2, 0.5);
    EXPECT_EQ(info(cd, nullptr, nullptr, &ms, &rate, &format), 35);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(format, 1 + 0x10000 + 0x20000);
    // The duration counts 16 bytes per millisecond, as for 8000 Hz 16-bit mono, whatever the real
    // format: half a second is 88200 bytes and gives 5512, not 500.
    EXPECT_EQ(ms, 44100 * 4 / 2 / 16);

    // Comment of even length: the application after it is still found; an over-long
    // comment is cut to 255 characters.
    for (size_t n : {4u, 5u, 1000u}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> list = {'I', 'N', 'F', 'O'};
        std::vector<uint8_t> text(n, 'c');
        // The terminator counts towards the chunk size, so a comment of 4 becomes an odd 5 and
        // needs a pad byte, while 5 becomes an even 6 and needs none.
        text.push_back(0);
        auto icmt = chunk("ICMT", text);
        auto isft = chunk("ISFT", {'A', 'P', 'P', 0});
        // The comment goes first, so the application is found only if the reader steps over the
        // pad byte correctly.
        list.insert(list.end(), icmt.begin(), icmt.end());
        list.insert(list.end(), isft.begin(), isft.end());
        writeAll(path("i.wav"), waveBytes(6, 8, std::vector<uint8_t>(800, 0xD5), chunk("LIST", list)));
        std::string app, comment;
        EXPECT_EQ(info(path("i.wav"), &app, &comment, &ms, &rate, &format), 0);
        EXPECT_EQ(app, "APP");
        EXPECT_EQ(comment, std::string(std::min<size_t>(n, 255), 'c'));
        EXPECT_EQ(ms, 100);
        EXPECT_EQ(format, 6);
    }
    EXPECT_EQ(info(path("missing.wav")), 28);
    writeAll(path("junk.wav"), std::vector<uint8_t>(100, 'x'));
    EXPECT_EQ(info(path("junk.wav")), 40);
    // Every output pointer may be null. The file is the one left by the last pass, with the
    // 1000-character comment.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_WAVEINFO)(handle, path("i.wav").c_str(), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, 0),
              0);
}

TEST_F(WaveToolsTest, TruncationCutsOnlyWhatIsAskedAndOnlyExistingFiles) {
    // 500 ms of 16-bit PCM written by the conversion.
    const std::string src = soxSine("t.wav", 8000, 1, 0.5);
    ASSERT_EQ(convert(src, path("p.wav"), "c", 3), 0);
    const auto original = readAll(path("p.wav"));
    // Asking for more than the 500 ms present succeeds and changes no byte.
    EXPECT_EQ(trunc(path("p.wav"), 1000), 0);
    EXPECT_EQ(readAll(path("p.wav")), original);
    EXPECT_EQ(trunc(path("p.wav"), 200), 0);
    SndInfo s = sndRead(path("p.wav"));
    EXPECT_EQ(s.samples.size(), 1600u);
    EXPECT_EQ(trunc(path("p.wav"), -100), 0);
    s = sndRead(path("p.wav"));
    EXPECT_EQ(s.samples.size(), 800u);
    // Cutting more than the file holds empties it, but the header must still open in both
    // libsndfile and sox.
    EXPECT_EQ(trunc(path("p.wav"), -1000), 0);
    s = sndRead(path("p.wav"));
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.samples.size(), 0u);
    EXPECT_EQ(run({"sox", path("p.wav"), "-n", "stat"}), 0);

    // A-law from the conversion: the fact value follows the data.
    ASSERT_EQ(convert(src, path("a.wav"), "c", 1), 0);
    EXPECT_EQ(trunc(path("a.wav"), 100), 0);
    s = sndRead(path("a.wav"));
    EXPECT_EQ(s.samples.size(), 800u);
    // soxi -s prints just the sample count; 100 ms at 8000 Hz is 800.
    ASSERT_EQ(run({"soxi", "-s", path("a.wav")}, path("n.txt")), 0);
    const auto n = readAll(path("n.txt"));
    EXPECT_EQ(std::string(n.begin(), n.end()), "800\n");

    // A-law from another tool, without a fact chunk: the bytes before the data stay.
    const std::vector<uint8_t> marker = {1, 2, 3, 4, 5, 6, 7, 8};
    writeAll(path("b.wav"), waveBytes(6, 8, std::vector<uint8_t>(800, 0xD5), chunk("junk", marker)));
    auto b = readAll(path("b.wav"));
    EXPECT_EQ(trunc(path("b.wav"), 50), 0);
    auto after = readAll(path("b.wav"));
    // 50 ms of A-law is 400 bytes, so 400 of the 800 go. The marker sits at 44: 36 bytes of
    // headers plus the 8-byte head of its own chunk.
    ASSERT_EQ(after.size(), b.size() - 400);
    EXPECT_TRUE(std::equal(marker.begin(), marker.end(), after.begin() + 44));

    // A mistyped name creates nothing.
    EXPECT_EQ(trunc(path("nothere.wav"), 100), 28);
    EXPECT_FALSE(fs::exists(path("nothere.wav")));
    writeAll(path("cd.wav"), waveBytes(1, 16, std::vector<uint8_t>(800), {}, 16000));
    EXPECT_EQ(trunc(path("cd.wav"), 10), 35);
}

TEST_F(WaveToolsTest, VolumeExaminationLeavesTheFileAsItWas) {
    const std::string src = soxSine("v.wav", 8000, 1, 0.3);
    ASSERT_EQ(convert(src, path("u.wav"), "c", 2), 0);
    // One file is linear PCM straight from sox, the other u-law written by the library.
    for (const std::string& f : {src, path("u.wav")}) {
        const auto before = readAll(f);
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SETWAVEVOLUME)(handle, f.c_str(), 50, 0), 0);
        EXPECT_EQ(readAll(f), before);
    }
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SETWAVEVOLUME)(handle, path("none.wav").c_str(), 50, 0), 28);
    // A name of 300 characters gives 14, not the 28 of a missing file, so its length is judged
    // before the file is looked for.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SETWAVEVOLUME)(handle, std::string(300, 'a').c_str(), 50, 0), 14);
}

}  // namespace
