/*
 * Finds the chunks of RIFF WAVE files by walking them from offset 12, and builds, updates,
 * shortens and measures such files. Walk fills a WaveLayout that the checks for playing,
 * appending, information and truncation then judge, so a missing chunk shows as a flag and not as
 * a failed walk. A new file starts with the bytes of MakeWaveHeader, whose offsets go back into
 * UpdateWaveSizes or FinishWaveFile once the data length is known. All file access goes through
 * pread and pwrite with explicit offsets, so no function depends on the descriptor's position or
 * moves it.
 */
#include "media/HandwaveFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "media/HandwaveFileIo.h"
#include "media/HandwaveG711.h"
#include "core/MiscFileOpen.h"

namespace zelo32 {

namespace wave_io {

// All or nothing: a read that meets the end of the file early counts as failed, just like a read
// error.
bool ReadAt(int fd, std::uint64_t offset, void* buf, std::size_t n) {
    return ReadSomeAt(fd, offset, buf, n) == static_cast<long>(n);
}

// Loops because pread may deliver less than asked. A result below n therefore means the end of the
// file; an error gives -1 even when earlier rounds had already read something.
long ReadSomeAt(int fd, std::uint64_t offset, void* buf, std::size_t n) {
    std::size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        const ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            // An interrupting signal is no failure: done is unchanged, so the same range is asked
            // for again.
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<long>(done);
}

// Repeats after partial writes until all n bytes are out. On false, a leading part of the range
// may already have been changed in the file.
bool WriteAt(int fd, std::uint64_t offset, const void* buf, std::size_t n) {
    std::size_t done = 0;
    const auto* p = static_cast<const char*>(buf);
    while (done < n) {
        const ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    return true;
}

bool WriteLe32At(int fd, std::uint64_t offset, std::uint32_t v) {
    std::uint8_t b[4];
    PutLe32(b, v);
    return WriteAt(fd, offset, b, 4);
}

}  // namespace wave_io

using namespace wave_io;
using namespace wave_code;

namespace {

// The chunk walk reads a file through one buffer: a file of many small chunks costs one read
// per buffer, not one per chunk header.
class WalkReader {
public:
    // have_ starts at 0, so the first header read finds nothing buffered and fills the buffer.
    explicit WalkReader(int fd) : fd_(fd), buf_(kSize) {}
    bool Read(std::uint64_t offset, void* out, std::size_t n) {
        // A request larger than the buffer could never be served from it and goes straight to the
        // file, leaving the buffered window as it was.
        if (n > kSize) return ReadAt(fd_, offset, out, n);
        // Only a range lying wholly in the window is a hit. With bytes 0 to 65535 buffered, 8
        // bytes at 65530 would end at 65538, so the buffer is filled again starting at 65530.
        if (offset < base_ || offset + n > base_ + have_) {
            const long got = ReadSomeAt(fd_, offset, buf_.data(), kSize);
            if (got < 0) return false;
            base_ = offset;
            have_ = static_cast<std::size_t>(got);
            // Near the end of the file a short fill is normal; it fails the call only when it does
            // not cover the n bytes wanted.
            if (n > have_) return false;
        }
        std::memcpy(out, buf_.data() + (offset - base_), n);
        return true;
    }

private:
    static constexpr std::size_t kSize = 64 * 1024;
    int fd_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t base_ = 0;
    std::size_t have_ = 0;
};

// A text subchunk: its stored bytes up to the first zero, at most kWaveTextMax of them.
std::string ReadText(WalkReader& in, std::uint64_t offset, std::uint32_t length) {
    // The length comes from the file, so it is capped before it sizes the string: a subchunk
    // claiming 100000 bytes costs 255.
    std::string text(std::min<std::size_t>(length, kWaveTextMax), '\0');
    if (!in.Read(offset, text.data(), text.size())) return {};
    // Without a zero byte find gives npos, and the minimum then keeps the whole text.
    text.resize(std::min(text.find('\0'), text.size()));
    return text;
}

// Needs pos <= end on entry, since the unsigned difference would otherwise wrap to a huge value;
// Walk ensures it by requiring 4 bytes for the list type. When an id occurs twice, the later text
// replaces the earlier one.
void ScanInfoList(WalkReader& in, std::uint64_t pos, std::uint64_t end, WaveLayout& out) {
    while (end - pos >= 8) {
        std::uint8_t h[8];
        if (!in.Read(pos, h, 8)) return;
        const std::uint32_t len = Le32(h + 4);
        const std::uint64_t body = pos + 8;
        // A subchunk reaching past its list ends the scan; texts found before it are kept.
        if (len > end - body) return;
        if (IdIs(h, "ICMT")) out.comment = ReadText(in, body, len);
        else if (IdIs(h, "ISFT")) out.application = ReadText(in, body, len);
        // Chunks start at even offsets, so an odd length is followed by a pad byte: a length of 5
        // at pos 100 has its body at 108 and the next header at 114.
        pos = body + len + (len & 1u);
        if (pos > end) return;
    }
}

void ReadFmt(WalkReader& in, std::uint64_t body, std::uint64_t available, std::uint32_t len, WaveLayout& out) {
    // At least 16 bytes are needed, because the sample size sits at offset 14. A shorter chunk
    // leaves hasFmt false, so Walk still accepts a later "fmt " chunk.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>({len, 18, available}));
    std::uint8_t f[18] = {};
    if (n < 16 || !in.Read(body, f, n)) return;
    out.hasFmt = true;
    out.fmtLength = static_cast<std::uint32_t>(n);
    out.formatTag = Le16(f);
    out.channels = Le16(f + 2);
    out.sampleRate = Le32(f + 4);
    out.bitsPerSample = Le16(f + 14);
}

// Format faults are reported before a missing data chunk: a 16000 Hz file without data gives
// kUnsupported, not kShortFile. The output's data range is set only on success.
int CheckLayoutPlayable(const WaveLayout& l, PlayableWave& out) {
    if (!l.hasFmt) return kShortFile;
    if (l.sampleRate != 8000 || l.channels != 1) return kUnsupported;
    switch (l.formatTag) {
    case 1:
        if (l.bitsPerSample == 16) out.format = WaveFormat::Pcm16;
        else if (l.bitsPerSample == 8) out.format = WaveFormat::Pcm8;
        else return kUnsupported;
        break;
    // A G.711 file holds one byte per sample: any other size would be played as noise.
    case 6:
    case 7:
        if (l.bitsPerSample != 8) return kUnsupported;
        out.format = l.formatTag == 6 ? WaveFormat::Alaw : WaveFormat::Ulaw;
        break;
    default: return kUnsupported;
    }
    if (!l.hasData) return kShortFile;
    out.dataStart = l.dataStart;
    out.dataLength = l.dataLength;
    return kOk;
}

// errno is picked up right after the failed open, before another call can change it; on success
// *sysError is not touched.
int OpenFile(const std::string& path, int flags, Fd& fd, int* sysError) {
    fd.reset(OpenRegularFile(path.c_str(), flags));
    if (fd.ok()) return kOk;
    if (sysError) *sysError = errno;
    return kCannotOpen;
}

}  // namespace

namespace {

// Gives kOk even when the walk stops early at a damaged chunk, so callers must test the has...
// flags before using the matching fields. Without requireRiff the first 12 bytes must exist, but
// their content is ignored.
int Walk(int fd, WaveLayout& out, bool requireRiff) {
    out = WaveLayout{};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return kShortFile;
    out.fileSize = static_cast<std::uint64_t>(st.st_size);
    WalkReader in(fd);
    std::uint8_t head[12];
    if (!in.Read(0, head, sizeof head)) return kShortFile;
    if (requireRiff && (!IdIs(head, "RIFF") || !IdIs(head + 8, "WAVE"))) return kNotWave;
    std::uint64_t pos = 12;
    // The subtraction cannot wrap as long as pos stays within the file, which the check at the end
    // of the loop ensures.
    while (out.fileSize - pos >= 8) {
        std::uint8_t h[8];
        if (!in.Read(pos, h, 8)) break;
        const std::uint32_t len = Le32(h + 4);
        const std::uint64_t body = pos + 8;
        const std::uint64_t available = out.fileSize - body;
        // The first usable chunk of each kind counts; later ones of the same kind are skipped.
        if (IdIs(h, "fmt ") && !out.hasFmt) {
            ReadFmt(in, body, available, len, out);
        } else if (IdIs(h, "data") && !out.hasData) {
            out.hasData = true;
            out.dataSizePos = pos + 4;
            out.dataStart = body;
            // The size field may promise more than the file holds. A field of 10000 with 6000
            // bytes behind it gives 6000, so readers never run past the end.
            out.dataLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(len, available));
        } else if (IdIs(h, "fact") && !out.hasFact && len >= 4 && available >= 4) {
            out.hasFact = true;
            out.factValuePos = body;
        } else if (IdIs(h, "LIST") && !out.hasInfo && len >= 4 && available >= 4) {
            std::uint8_t type[4];
            if (in.Read(body, type, 4) && IdIs(type, "INFO")) {
                // Set only for the type "INFO": a LIST of another type is passed over and the
                // search goes on.
                out.hasInfo = true;
                ScanInfoList(in, body + 4, body + std::min<std::uint64_t>(len, available), out);
            }
        }
        // Steps by the length as stored, not the bounded one, so a chunk that overstates its size
        // ends the walk. The 64-bit sum cannot wrap for a 32-bit length.
        pos = body + len + (len & 1u);
        if (pos > out.fileSize) break;
    }
    return kOk;
}

}  // namespace

int ScanWave(int fd, WaveLayout& out) { return Walk(fd, out, true); }

int CheckAppendableWave(int fd, WaveFormat lineLaw, AppendPoint& out) {
    WaveLayout l;
    if (const int rc = Walk(fd, l, false)) return rc;
    // The 18-byte form is the one MakeWaveHeader writes; a file with a 16-byte "fmt " can be
    // played but not continued.
    if (!l.hasFmt || l.fmtLength < 18) return kShortFile;
    if (l.sampleRate != 8000 || l.channels != 1) return kUnsupported;
    const bool pcm16 = l.formatTag == 1 && l.bitsPerSample == 16;
    // The enum values of the two laws equal their format tags, so they compare directly. The last
    // condition matters: with lineLaw Pcm16, whose value is 1, an 8-bit PCM file would otherwise
    // pass as a law file.
    const bool law = l.formatTag == static_cast<std::uint16_t>(lineLaw) && l.bitsPerSample == 8 &&
                     (lineLaw == WaveFormat::Alaw || lineLaw == WaveFormat::Ulaw);
    if (!pcm16 && !law) return kUnsupported;
    if (!l.hasData) return kShortFile;
    out.pcm16 = pcm16;
    out.dataSizePos = l.dataSizePos;
    out.existingLength = l.dataLength;
    out.dataEnd = l.dataStart + l.dataLength;
    // A fact chunk behind the data is reported as 0, because growing data would run over its place
    // and a later size update would then write into the samples.
    out.factValuePos = l.hasFact && l.factValuePos < l.dataStart ? l.factValuePos : 0;
    return kOk;
}

int CheckPlayableWave(int fd, PlayableWave& out) {
    WaveLayout layout;
    const int rc = ScanWave(fd, layout);
    return rc != kOk ? rc : CheckLayoutPlayable(layout, out);
}

int CheckPlayableWave(const std::string& path, PlayableWave& out, int* sysError) {
    if (path.size() >= kWaveNameLimit) return kBadArgument;
    Fd fd;
    if (const int rc = OpenFile(path, O_RDONLY, fd, sysError)) return rc;
    return CheckPlayableWave(fd.get(), out);
}

// ---------------------------------------------------------------- header

namespace {

std::uint32_t Padded(std::uint32_t n) { return n + (n & 1u); }

// Writes the header fields one after the other into a buffer of the final size.
class HeaderCursor {
public:
    // Nothing here checks bounds: the buffer must already have its final size, and it must outlive
    // the cursor.
    explicit HeaderCursor(std::vector<std::uint8_t>& b) : b_(b) {}
    void Id(const char* id) {
        std::memcpy(&b_[pos_], id, 4);
        pos_ += 4;
    }
    void U32(std::uint32_t v) {
        PutLe32(&b_[pos_], v);
        pos_ += 4;
    }
    void U16(std::uint16_t v) {
        PutLe16(&b_[pos_], v);
        pos_ += 2;
    }
    // A zero-terminated text subchunk, padded to even length (the buffer starts zeroed).
    void Text(const char* id, std::string_view text) {
        // The stored length includes the closing zero but not the pad byte: "ab" stores 3 and
        // advances 4, "abc" stores 4 and advances 4.
        const auto len = static_cast<std::uint32_t>(text.size() + 1);
        Id(id);
        U32(len);
        if (!text.empty()) std::memcpy(&b_[pos_], text.data(), text.size());
        pos_ += Padded(len);
    }
    std::size_t pos() const { return pos_; }

private:
    std::vector<std::uint8_t>& b_;
    std::size_t pos_ = 0;
};

}  // namespace

WaveHeader MakeWaveHeader(WaveFormat format, std::string_view comment, std::string_view application) {
    const bool pcm = format == WaveFormat::Pcm16;
    const auto commentLen = static_cast<std::uint32_t>(comment.size() + 1);
    const auto appLen = static_cast<std::uint32_t>(application.size() + 1);
    // The 4 is for "INFO", each 8 for a subchunk's id and length. Two empty texts give 4 + 8 + 2 +
    // 8 + 2 = 24.
    const std::uint32_t listSize = 4 + 8 + Padded(commentLen) + 8 + Padded(appLen);
    WaveHeader h;
    // This sum must match exactly what the cursor writes below; a field added there has to be
    // added here too. With empty texts it is 78 bytes for PCM and 90 with the fact chunk.
    h.bytes.assign(12 + 8 + listSize + 8 + 18 + (pcm ? 0 : 12) + 8, 0);
    HeaderCursor c(h.bytes);
    c.Id("RIFF");
    c.U32(0);
    c.Id("WAVE");
    c.Id("LIST");
    c.U32(listSize);
    c.Id("INFO");
    c.Text("ICMT", comment);
    c.Text("ISFT", application);
    c.Id("fmt ");
    c.U32(18);
    c.U16(static_cast<std::uint16_t>(pcm ? 1 : static_cast<std::uint16_t>(format)));
    c.U16(1);
    c.U32(8000);
    // Bytes per second: 8000 samples of two bytes or of one.
    c.U32(pcm ? 16000 : 8000);
    c.U16(pcm ? 2 : 1);
    c.U16(pcm ? 16 : 8);
    c.U16(0);
    if (!pcm) {
        c.Id("fact");
        c.U32(4);
        c.U32(0);
    }
    // The cursor stands just behind the value, hence the 4 back. With empty texts it is at 78 and
    // the data size at 86.
    if (!pcm) h.factValuePos = static_cast<std::uint32_t>(c.pos() - 4);
    c.Id("data");
    h.dataSizePos = static_cast<std::uint32_t>(c.pos());
    c.U32(0);
    return h;
}

// The RIFF size leaves out the first 8 bytes: a data size field at 74 and 1000 data bytes end the
// file at 1078, so 1070 is stored. The writes stop at the first failure, so errno belongs to that
// one.
bool UpdateWaveSizes(int fd, std::uint64_t dataSizePos, std::uint32_t dataLength, std::uint64_t factValuePos) {
    const std::uint64_t end = dataSizePos + 4 + dataLength;
    return WriteLe32At(fd, 4, static_cast<std::uint32_t>(end - 8)) &&
           (factValuePos == 0 || WriteLe32At(fd, factValuePos, dataLength)) && WriteLe32At(fd, dataSizePos, dataLength);
}

// The sizes are written before the cut, so a failed update leaves the file's length alone.
// Whatever lies behind the data is dropped.
bool FinishWaveFile(int fd, std::uint64_t dataSizePos, std::uint32_t dataLength, std::uint64_t factValuePos) {
    return UpdateWaveSizes(fd, dataSizePos, dataLength, factValuePos) &&
           ::ftruncate(fd, static_cast<off_t>(dataSizePos + 4 + dataLength)) == 0;
}

// ---------------------------------------------------------------- information

int ReadWaveInfo(const std::string& path, WaveFileInfo& out, int* sysError) {
    out = WaveFileInfo{};
    Fd fd;
    if (const int rc = OpenFile(path, O_RDONLY, fd, sysError)) return rc;
    WaveLayout l;
    if (const int rc = ScanWave(fd.get(), l)) return rc;
    if (!l.hasFmt || !l.hasData) return kShortFile;
    const bool wide = l.bitsPerSample == 16;
    out.rate = l.sampleRate;
    // Stereo 16-bit PCM, for example, gives 0x30001.
    out.format = l.formatTag + (wide ? 0x10000u : 0u) + (l.channels != 1 ? 0x20000u : 0u);
    // At 8000 Hz mono a millisecond is 8 samples, so 16000 bytes of 16-bit data give 1000 ms.
    // Other rates and channel counts are not taken into account and end in kUnsupported below.
    out.lengthMs = l.dataLength / (wide ? 16u : 8u);
    const bool telephone = (l.formatTag == 1 || l.formatTag == 6 || l.formatTag == 7) && l.sampleRate == 8000 &&
                           l.channels == 1;
    if (!telephone) return kUnsupported;
    out.comment = l.comment;
    out.application = l.application;
    return kOk;
}

// Writes at most kWaveTextMax characters and then the closing zero, which is why the buffer needs
// one byte more.
void CopyWaveText(char* buf, const std::string& text) {
    if (!buf) return;
    const std::size_t n = std::min(text.size(), kWaveTextMax);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

// ---------------------------------------------------------------- truncation

namespace {

// Chunks behind the data are kept: they move up to follow the shortened data. More than this
// is not moved through memory; such a file is refused.
constexpr std::uint64_t kMaxMovedTail = 16u << 20;

// Samples that ms keeps of a file of `samples`: ms > 0 keeps the first ms milliseconds; a
// value with bit 28 set counts as negative and removes -ms milliseconds from the end.
std::uint64_t SamplesKept(std::uint64_t samples, std::int32_t ms) {
    const auto bits = static_cast<std::uint32_t>(ms);
    // For ms = -500 the unsigned negation gives 500, so 4000 samples go. The minimum keeps the
    // result at 0 when more is to be removed than there is, and the 64-bit product cannot
    // overflow.
    if (bits & 0x10000000u) return samples - std::min<std::uint64_t>(samples, std::uint64_t{0u - bits} * 8);
    if (bits == 0) return samples;
    return std::min<std::uint64_t>(samples, std::uint64_t{bits} * 8);
}

// Writes the shortened file: the chunks behind the old data (with its pad byte) moved behind
// the new data (padded to even length), then the sizes; the file ends after the last chunk.
bool ShortenData(int fd, const WaveLayout& l, std::uint32_t newLength, std::uint64_t factPos,
                 std::uint32_t factValue) {
    // The last data chunk may lack its pad byte. With data at 78, length 1001 and a file of 1079
    // bytes the sum is 1080; the bound brings it to 1079, so the tail size below is 0 instead of
    // wrapping.
    const std::uint64_t oldTail = std::min(l.fileSize, l.dataStart + l.dataLength + (l.dataLength & 1u));
    const std::uint64_t newTail = l.dataStart + newLength + (newLength & 1u);
    // The whole tail is read before anything is written, since its new place may overlap the old
    // one.
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(l.fileSize - oldTail));
    if (!tail.empty() && !ReadAt(fd, oldTail, tail.data(), tail.size())) return false;
    const std::uint8_t pad = 0;
    if ((newLength & 1u) && !WriteAt(fd, l.dataStart + newLength, &pad, 1)) return false;
    if (!tail.empty() && !WriteAt(fd, newTail, tail.data(), tail.size())) return false;
    if (factPos != 0) {
        // A fact chunk behind the data has moved with the tail. Cutting 1000 data bytes at 78 to
        // 400 moves the tail from 1078 to 478, so a value at 1086 is now at 486.
        const std::uint64_t at = factPos >= oldTail ? factPos - (oldTail - newTail) : factPos;
        if (!WriteLe32At(fd, at, factValue)) return false;
    }
    const std::uint64_t end = newTail + tail.size();
    // The cut comes last, after the tail has its new place and the sizes are written; a failure
    // before it leaves the file at its old length.
    return WriteLe32At(fd, 4, static_cast<std::uint32_t>(end - 8)) && WriteLe32At(fd, l.dataSizePos, newLength) &&
           ::ftruncate(fd, static_cast<off_t>(end)) == 0;
}

}  // namespace

int TruncateWave(const std::string& path, std::int32_t ms, int* sysError) {
    Fd fd;
    if (const int rc = OpenFile(path, O_RDWR, fd, sysError)) return rc;
    WaveLayout l;
    if (const int rc = ScanWave(fd.get(), l)) return rc;
    if (!l.hasFmt) return kShortFile;
    const bool pcm16 = l.formatTag == 1 && l.bitsPerSample == 16;
    const bool law = (l.formatTag == 6 || l.formatTag == 7) && l.bitsPerSample == 8;
    if (l.sampleRate != 8000 || l.channels != 1 || !(pcm16 || law)) return kUnsupported;
    if (!l.hasData) return kShortFile;

    const std::uint32_t h = pcm16 ? 2 : 1;
    // Whole samples only: 1001 bytes of 16-bit data count as 500.
    const std::uint64_t samples = l.dataLength / h;
    const std::uint64_t keep = SamplesKept(samples, ms);
    if (keep == samples) return kOk;  // nothing to cut: the file stays as it is
    // Checked before the first write, so a refused file is unchanged, and before ShortenData
    // allocates memory for the tail.
    if (l.fileSize - std::min(l.fileSize, l.dataStart + l.dataLength) > kMaxMovedTail) return kUnsupported;

    // Fits 32 bits, because keep is below the sample count of a data length that is itself 32-bit.
    const auto newLength = static_cast<std::uint32_t>(keep * h);
    // The fact value counts samples (for G.711 as many as bytes).
    const std::uint64_t factPos = l.hasFact ? l.factValuePos : 0;
    if (!ShortenData(fd.get(), l, newLength, factPos, static_cast<std::uint32_t>(keep))) {
        if (sysError) *sysError = errno;
        return kReadError;
    }
    // Only a file that still reads as the shortened wave counts as done.
    WaveLayout after;
    if (ScanWave(fd.get(), after) != kOk || !after.hasFmt || !after.hasData || after.dataLength != newLength)
        return kShortFile;
    // ... and that the disk holds.
    if (const int err = SyncAndClose(fd)) {
        if (sysError) *sysError = err;
        return kReadError;
    }
    return kOk;
}

// ---------------------------------------------------------------- examination

namespace {

// Replaces the content of out with linear 16-bit samples; the caller passes the same vector for
// each block, so its storage can be reused.
void DecodeBlock(WaveFormat format, const std::uint8_t* in, std::size_t bytes, std::vector<std::int16_t>& out) {
    const G711Tables& g711 = FileG711Tables();
    switch (format) {
    case WaveFormat::Pcm16:
        out.resize(bytes / 2);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int16_t>(Le16(in + 2 * i));
        return;
    case WaveFormat::Pcm8:
        out.resize(bytes);
        G711Tables::Pcm8ToLinear(in, out.data(), bytes);
        return;
    case WaveFormat::Alaw:
    case WaveFormat::Ulaw: {
        // The G.711 bytes are reversed in a copy because the input is const; the tables are then
        // applied to the reversed bytes.
        std::vector<std::uint8_t> line(in, in + bytes);
        G711Tables::Reverse(line.data(), bytes);
        out.resize(bytes);
        if (format == WaveFormat::Alaw) g711.AlawToLinear(line.data(), out.data(), bytes);
        else g711.UlawToLinear(line.data(), out.data(), bytes);
        return;
    }
    }
}

}  // namespace

int ExamineWave(const std::string& path, const std::function<void(const std::string&)>& debug, int* sysError) {
    if (path.size() >= kWaveNameLimit) return kBadArgument;
    Fd fd;
    if (const int rc = OpenFile(path, O_RDONLY, fd, sysError)) return rc;
    PlayableWave w;
    if (const int rc = CheckPlayableWave(fd.get(), w)) return rc;
    const std::size_t bytesPerSample = w.format == WaveFormat::Pcm16 ? 2 : 1;
    std::vector<std::uint8_t> raw(1024 * bytesPerSample);
    std::vector<std::int16_t> samples;
    std::uint64_t done = 0;
    // A file with an empty data chunk skips the loop and gives kOk without a debug line.
    while (done < w.dataLength) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(raw.size(), w.dataLength - done));
        // The length was bounded by the file size at the check, so a short read here means the
        // file has shrunk since.
        if (!ReadAt(fd.get(), w.dataStart + done, raw.data(), want)) {
            if (sysError) *sysError = errno;
            return kReadError;
        }
        done += want;
        DecodeBlock(w.format, raw.data(), want, samples);
        long long sum = 0;
        int crossings = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const int x = samples[i];
            sum += std::abs(2 * x);
            // Zero counts as positive, and a sign change between two blocks is not counted. The
            // samples 5, -3, 0, -1 give the line "4 18 3": the sum adds twice each magnitude, 10 +
            // 6 + 0 + 2.
            if (i > 0 && (x < 0) != (samples[i - 1] < 0)) ++crossings;
        }
        if (debug) debug(fmt::format("{} {} {}\n", samples.size(), sum, crossings));
    }
    return kOk;
}

}  // namespace zelo32
