// Turns any 8- or 16-bit mono or stereo RIFF WAVE file, whatever its rate, into what a
// telephone line plays: mono 8 kHz in A-law, u-law or 16-bit PCM.
#include <cerrno>
#include <filesystem>
#include <numeric>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

#include "media/HandwaveFile.h"
#include "media/HandwaveFileIo.h"
#include "media/HandwaveG711.h"
#include "core/MiscFileOpen.h"

namespace zelo32 {

using namespace wave_io;
using namespace wave_code;

namespace {

// Describes the input samples. SourceKind fills it only with one or two channels and one or two
// bytes per sample, so frameBytes() is between 1 and 4 and is safe to divide by.
struct SourceFormat {
    WaveFormat kind;
    unsigned channels;
    unsigned bytesPerSample;
    unsigned frameBytes() const { return channels * bytesPerSample; }
};

// Accepts PCM (tag 1) at 16 or 8 bits, and A-law (6) and u-law (7) at 8 bits only. Any other tag,
// depth or channel count gives nullopt, which PlanConversion reports as kUnsupported.
std::optional<SourceFormat> SourceKind(const WaveLayout& l) {
    if (l.channels != 1 && l.channels != 2) return std::nullopt;
    if (l.formatTag == 1 && l.bitsPerSample == 16) return SourceFormat{WaveFormat::Pcm16, l.channels, 2};
    if (l.formatTag == 1 && l.bitsPerSample == 8) return SourceFormat{WaveFormat::Pcm8, l.channels, 1};
    if (l.formatTag == 6 && l.bitsPerSample == 8) return SourceFormat{WaveFormat::Alaw, l.channels, 1};
    if (l.formatTag == 7 && l.bitsPerSample == 8) return SourceFormat{WaveFormat::Ulaw, l.channels, 1};
    return std::nullopt;
}

WaveFormat TargetFormat(std::uint32_t flags, WaveFormat source) {
    switch (flags & convert_flag::kTargetMask) {
    case 1: return WaveFormat::Alaw;
    case 2: return WaveFormat::Ulaw;
    case 3: return WaveFormat::Pcm16;
    // No target bits set means keep the source format, except that 8-bit PCM widens to 16-bit.
    // Pcm8 is therefore never a target, and code further down may treat "not Pcm16 and not Alaw"
    // as u-law.
    default: return source == WaveFormat::Pcm8 ? WaveFormat::Pcm16 : source;
    }
}

// Buffers the converted data and writes it behind the header.
class DataWriter {
public:
    DataWriter(int fd, std::uint64_t offset) : fd_(fd), offset_(offset) {}
    bool Put(const std::uint8_t* p, std::size_t n) {
        // The limit stays 0x10000 below the largest 32-bit value, which leaves room for the header
        // in the file's 32-bit size fields and makes the narrowing cast in length() lossless.
        if (length_ + n > kMaxLength) return false;
        if (!WriteAt(fd_, offset_ + length_, p, n)) return false;
        // Counted only after a successful write, so length() covers just the bytes that reached
        // the file.
        length_ += n;
        return true;
    }
    std::uint32_t length() const { return static_cast<std::uint32_t>(length_); }

private:
    static constexpr std::uint64_t kMaxLength = 0xFFFFFFFFull - 0x10000;
    int fd_;
    std::uint64_t offset_;
    std::uint64_t length_ = 0;
};

// Writes 16-bit samples in the target format (law bytes leave in standard order).
bool PutLinear(DataWriter& out, WaveFormat target, std::int16_t* samples, std::size_t n) {
    std::vector<std::uint8_t> bytes;
    if (target == WaveFormat::Pcm16) {
        bytes.resize(2 * n);
        for (std::size_t i = 0; i < n; ++i) PutLe16(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]));
    } else {
        bytes.resize(n);
        const G711Tables& g711 = FileG711Tables();
        // Both encoders also write to their input: each sample is left shifted right by 3. The
        // caller's samples are spent after this call.
        if (target == WaveFormat::Alaw) g711.LinearToAlaw(samples, bytes.data(), n);
        else g711.LinearToUlaw(samples, bytes.data(), n);
        // The tables from FileG711Tables work in line bit order, while a WAVE file holds standard
        // order, so the codes are reversed before they are stored.
        G711Tables::Reverse(bytes.data(), n);
    }
    return out.Put(bytes.data(), bytes.size());
}

// One source sample (bytesPerSample bytes, standard order) as a 16-bit value.
std::int16_t DecodeSample(WaveFormat kind, const std::uint8_t* p) {
    const G711Tables& g711 = FileG711Tables();
    // Only the two law cases use this value; their decode tables are indexed by line-order codes.
    std::uint8_t line = kBitReverse[p[0]];
    std::int16_t v = 0;
    switch (kind) {
    case WaveFormat::Pcm16: return static_cast<std::int16_t>(Le16(p));
    // Unsigned 8-bit PCM is centred on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    case WaveFormat::Pcm8: return static_cast<std::int16_t>((p[0] - 128) * 256);
    case WaveFormat::Alaw: g711.AlawToLinear(&line, &v, 1); return v;
    case WaveFormat::Ulaw: g711.UlawToLinear(&line, &v, 1); return v;
    }
    return 0;
}

// Mono at 8000 Hz: block by block, by the tables of the source and target formats.
bool ConvertBlock(const SourceFormat& src, WaveFormat target, const std::uint8_t* in, std::size_t bytes,
                  DataWriter& out) {
    const G711Tables& g711 = FileG711Tables();
    const std::size_t n = bytes / src.bytesPerSample;
    // Equal formats need no table: the bytes go out as they came in, already in standard order.
    if (src.kind == target) return out.Put(in, n * src.bytesPerSample);
    std::vector<std::uint8_t> law(n);
    std::vector<std::int16_t> linear(n);
    switch (src.kind) {
    case WaveFormat::Pcm16:
        for (std::size_t i = 0; i < n; ++i) linear[i] = static_cast<std::int16_t>(Le16(in + 2 * i));
        return PutLinear(out, target, linear.data(), n);
    case WaveFormat::Pcm8:
        if (target == WaveFormat::Pcm16) {
            G711Tables::Pcm8ToLinear(in, linear.data(), n);
            return PutLinear(out, target, linear.data(), n);
        }
        // Goes straight from 8-bit PCM to the law code by one table, without a 16-bit step. The
        // result is in line order, like that of the law-to-law tables below, and the shared
        // Reverse at the end turns both back.
        if (target == WaveFormat::Alaw) g711.Pcm8ToAlaw(in, law.data(), n);
        else g711.Pcm8ToUlaw(in, law.data(), n);
        break;
    case WaveFormat::Alaw:
    case WaveFormat::Ulaw:
        G711Tables::Reverse(in, law.data(), n);
        if (target == WaveFormat::Pcm16) {
            if (src.kind == WaveFormat::Alaw) g711.AlawToLinear(law.data(), linear.data(), n);
            else g711.UlawToLinear(law.data(), linear.data(), n);
            return PutLinear(out, target, linear.data(), n);
        }
        // Runs in place, which the table lookup allows because it reads each group of bytes before
        // writing it.
        if (src.kind == WaveFormat::Alaw) g711.AlawToUlaw(law.data(), law.data(), n);
        else g711.UlawToAlaw(law.data(), law.data(), n);
        break;
    }
    G711Tables::Reverse(law.data(), n);
    return out.Put(law.data(), n);
}

// Linear interpolation by `up` between consecutive samples, every `down`-th value kept; the
// phase runs on across blocks.
class Resampler {
public:
    Resampler(unsigned up, unsigned down) : up_(up), down_(down) {}
    void Push(int sample, std::vector<std::int16_t>& out) {
        // The first sample only sets the start of an interval; output begins with the second.
        if (havePrevious_) {
            // Each interval restarts from the true previous sample, so the rounding of this
            // integer division does not build up from one interval to the next. With up 8, going
            // from 0 to 80 gives a step of 10 and the points 0, 10, 20 up to 70.
            const int d = (sample - previous_) / static_cast<int>(up_);
            for (unsigned k = 0; k < up_; ++k) {
                if (phase_ == 0) out.push_back(static_cast<std::int16_t>(previous_ + static_cast<int>(k) * d));
                // The phase counts interpolated points modulo `down` and is not reset per
                // interval. With up 2 and down 11, one point is kept and the next ten are skipped,
                // which spans several input samples.
                phase_ = (phase_ + 1) % down_;
            }
        }
        previous_ = sample;
        havePrevious_ = true;
    }

private:
    unsigned up_, down_;
    unsigned phase_ = 0;
    int previous_ = 0;
    bool havePrevious_ = false;
};

// Reduces a frame to one value. Exactly one channel flag selects that channel; both or neither
// average the two. The sum is formed in int, so 32767 + 32767 cannot overflow.
int FrameSample(const SourceFormat& src, std::uint32_t flags, const std::uint8_t* frame) {
    const int first = DecodeSample(src.kind, frame);
    if (src.channels == 1) return first;
    const int second = DecodeSample(src.kind, frame + src.bytesPerSample);
    const bool takeFirst = flags & convert_flag::kFirstChannel, takeSecond = flags & convert_flag::kSecondChannel;
    if (takeFirst && !takeSecond) return first;
    if (takeSecond && !takeFirst) return second;
    return (first + second) / 2;
}

// What PlanConversion decides and ConvertData carries out. The defaults of 1 and 1 matter for
// stereo at 8000 Hz, which passes through the Resampler at an unchanged rate.
struct Plan {
    SourceFormat src;
    WaveFormat target;
    unsigned up = 1, down = 1;
    bool resample = false;
};

bool ConvertData(int in, const WaveLayout& l, const Plan& plan, std::uint32_t flags, DataWriter& out) {
    const std::size_t frameBytes = plan.src.frameBytes();
    // Drops an incomplete frame at the end: 10 data bytes with 4-byte frames leave 8 usable.
    const std::uint64_t usable = l.dataLength - l.dataLength % frameBytes;
    const bool direct = !plan.resample && plan.src.channels == 1;
    // Each size is a whole number of frames, so no sample or frame is split between two blocks.
    const std::size_t blockBytes = direct ? (plan.src.kind == plan.target ? 8192 : 1024 * frameBytes) : 2048 * frameBytes;
    std::vector<std::uint8_t> block(blockBytes);
    std::vector<std::int16_t> produced;
    // Lives outside the loop because its previous sample and phase must carry over from block to
    // block.
    Resampler resampler(plan.up, plan.down);
    for (std::uint64_t done = 0; done < usable;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, usable - done));
        if (!ReadAt(in, l.dataStart + done, block.data(), n)) return false;
        done += n;
        if (direct) {
            if (!ConvertBlock(plan.src, plan.target, block.data(), n, out)) return false;
            continue;
        }
        produced.clear();
        for (std::size_t f = 0; f + frameBytes <= n; f += frameBytes)
            resampler.Push(FrameSample(plan.src, flags, block.data() + f), produced);
        if (!PutLinear(out, plan.target, produced.data(), produced.size())) return false;
    }
    return true;
}

// Compares device and inode instead of names, so symbolic and hard links to the source are
// recognised too. A target that does not exist yet makes stat fail and counts as different.
bool SameFile(int fd, const std::string& other) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the converted file goes: the target itself, or a temporary file beside the source
// that replaces it at the end.
struct Output {
    Fd fd;
    std::string path;     // file being written
    std::string replace;  // file to replace by rename, empty when writing the target directly
};

int OpenOutput(int sourceFd, const std::string& source, const std::string& target, Output& out, int* sysError) {
    const std::string& named = target.empty() ? source : target;
    // Opening the source itself with O_TRUNC would empty it before it is read, so this case goes
    // through a temporary file.
    if (target.empty() || SameFile(sourceFd, target)) {
        std::error_code ec;
        // Resolves symbolic links, so the rename later replaces the real file and not the link. It
        // also puts the temporary file in the same directory, as rename cannot cross file systems.
        const std::filesystem::path real = std::filesystem::canonical(named, ec);
        if (ec) {
            if (sysError) *sysError = ec.value();
            return kCannotCreate;
        }
        std::string pattern = (real.parent_path() / "ZELOXXXXXX").string();
        // mkostemp replaces the six X characters in `pattern` itself, which then holds the actual
        // path.
        out.fd.reset(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!out.fd.ok()) {
            if (sysError) *sysError = errno;
            return kCannotCreate;
        }
        struct stat st {};
        // mkostemp creates the file with owner-only access, so the source's permission bits are
        // copied over. This is best effort: a failure does not stop the conversion.
        if (::fstat(sourceFd, &st) == 0) ::fchmod(out.fd.get(), st.st_mode & 07777);
        out.path = pattern;
        out.replace = real.string();
        return kOk;
    }
    out.fd.reset(OpenRegularFile(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kConvertedFileMode));
    if (!out.fd.ok()) {
        if (sysError) *sysError = errno;
        return kCannotCreate;
    }
    out.path = target;
    return kOk;
}

int PlanConversion(const WaveLayout& l, std::uint32_t flags, Plan& plan) {
    if (!l.hasFmt) return kShortFile;
    const auto src = SourceKind(l);
    if (!src) return kUnsupported;
    plan.src = *src;
    plan.target = TargetFormat(flags, src->kind);
    if (!(flags & convert_flag::kForce8000) && l.sampleRate != 8000) {
        // Rounds the rate down to whole kHz to keep the ratio small. 44100 becomes 44000, the
        // common multiple with 8000 is 88000, and so up is 2 and down is 11.
        const unsigned rate = l.sampleRate / 1000 * 1000;
        // A rate below 1000 has rounded to 0, which would make the division by `rate` below fail.
        if (rate < 1000) return kUnsupported;
        const std::uint64_t common = std::lcm<std::uint64_t>(8000, rate);
        plan.up = static_cast<unsigned>(common / rate);
        plan.down = static_cast<unsigned>(common / 8000);
        plan.resample = true;
    }
    return l.hasData ? kOk : kShortFile;
}

}  // namespace

int ConvertWave(const std::string& source, const std::string& target, std::string_view comment,
                std::string_view application, std::uint32_t flags, int* sysError) {
    if (source.empty()) return kBadArgument;
    Fd in(OpenRegularFile(source.c_str(), O_RDONLY));
    if (!in.ok()) {
        if (sysError) *sysError = errno;
        return kCannotOpen;
    }
    WaveLayout layout;
    if (ScanWave(in.get(), layout) != kOk) return kShortFile;
    Plan plan;
    // Planning comes before OpenOutput, so an unsupported source is refused before an existing
    // target is truncated. The test relies on kOk being 0.
    if (const int rc = PlanConversion(layout, flags, plan)) return rc;

    Output out;
    if (const int rc = OpenOutput(in.get(), source, target, out, sysError)) return rc;
    const WaveHeader header = MakeWaveHeader(plan.target, comment, application);
    DataWriter writer(out.fd.get(), header.bytes.size());
    // The header goes first with its sizes still open; FinishWaveFile fills them in once the data
    // length is known. fsync comes last, so the contents are on disk before a rename can put them
    // in place of the source.
    const bool written = WriteAt(out.fd.get(), 0, header.bytes.data(), header.bytes.size()) &&
                         ConvertData(in.get(), layout, plan, flags, writer) &&
                         FinishWaveFile(out.fd.get(), header.dataSizePos, writer.length(), header.factValuePos) &&
                         ::fsync(out.fd.get()) == 0;
    if (!written) {
        // Saved before the close and unlink below, which may change errno.
        if (sysError) *sysError = errno;
        out.fd.reset();
        ::unlink(out.path.c_str());
        return kCannotCreate;
    }
    out.fd.reset();
    in.reset();
    // Until this rename succeeds the file being replaced is untouched; if it fails, only the
    // temporary file is removed.
    if (!out.replace.empty() && ::rename(out.path.c_str(), out.replace.c_str()) != 0) {
        if (sysError) *sysError = errno;
        ::unlink(out.path.c_str());
        return kCannotReplace;
    }
    return kOk;
}

}  // namespace zelo32
