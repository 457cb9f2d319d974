#pragma once
// RIFF WAVE files of the voice path: reading their layout, the check of a file to be played,
// the header of a recording and its closing fixes, and the file services (information,
// truncation, examination, conversion to the telephone formats). Functions return the
// library's result codes; they need no call and no instance.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelo32 {

namespace wave_code {
inline constexpr int kOk = 0;
inline constexpr int kBadArgument = 14;   // name too long or missing, bad count or position
inline constexpr int kCannotOpen = 28;    // file cannot be opened (errno kept by the caller)
inline constexpr int kShortFile = 34;     // short or damaged file, chunk missing
inline constexpr int kUnsupported = 35;   // format, rate or channels not supported
inline constexpr int kNotWave = 40;       // not "RIFF" ... "WAVE"
inline constexpr int kCannotCreate = 43;  // conversion target cannot be created or written
inline constexpr int kCannotReplace = 44; // converted file cannot take the place of the source
inline constexpr int kReadError = 45;     // read error in the data, or the file cannot be updated
}  // namespace wave_code

// Sample formats of the voice path (values as the play state keeps them).
enum class WaveFormat : std::uint32_t { Pcm8 = 0, Pcm16 = 1, Alaw = 6, Ulaw = 7 };

// File names handed to the play check and the examination must be shorter than this.
inline constexpr std::size_t kWaveNameLimit = 256;
// At most this many characters of a file's comment or application text are taken; caller
// buffers of the information export need kWaveTextMax + 1 bytes.
inline constexpr std::size_t kWaveTextMax = 255;

// What a walk over the chunks of a file found. Every offset and length is bounded by the
// file's real length.
struct WaveLayout {
    std::uint64_t fileSize = 0;
    bool hasFmt = false;
    std::uint32_t fmtLength = 0;  // bytes of "fmt " actually read (at most 18)
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    bool hasData = false;
    std::uint64_t dataSizePos = 0;  // offset of the data chunk's size field
    std::uint64_t dataStart = 0;    // offset of the first data byte
    std::uint32_t dataLength = 0;   // data bytes present in the file
    bool hasFact = false;
    std::uint64_t factValuePos = 0;  // offset of the "fact" chunk's 32-bit value
    bool hasInfo = false;            // a LIST chunk of type "INFO"
    std::string comment;             // "ICMT", at most kWaveTextMax characters
    std::string application;         // "ISFT", at most kWaveTextMax characters
};

// Walks the chunks of an open file. 0, kShortFile (fewer than 12 bytes, read error) or
// kNotWave. Missing chunks are reported through the flags.
int ScanWave(int fd, WaveLayout& out);

// The check of a file to be played at 8000 Hz mono: 16-bit or 8-bit PCM, A-law or u-law.
struct PlayableWave {
    WaveFormat format = WaveFormat::Pcm16;
    std::uint64_t dataStart = 0;
    std::uint32_t dataLength = 0;
};
// 0, kBadArgument (name of kWaveNameLimit characters or more), kCannotOpen (*sysError =
// errno), kShortFile, kNotWave, kUnsupported.
int CheckPlayableWave(const std::string& path, PlayableWave& out, int* sysError = nullptr);
// The same on an open file (its position is left unspecified).
int CheckPlayableWave(int fd, PlayableWave& out);

// The header of a new recording or converted file: "RIFF" "WAVE", "LIST"/"INFO" with "ICMT"
// (comment) and "ISFT" (application), "fmt " of 18 bytes, "fact" for A-law and u-law, "data".
// Sizes are placeholders until FinishWaveFile.
struct WaveHeader {
    std::vector<std::uint8_t> bytes;
    std::uint32_t dataSizePos = 0;    // offset of the data size field (the data follows it)
    std::uint32_t factValuePos = 0;   // offset of the fact value (8 before the data size), 0 = none
};
// format: Pcm16, Alaw or Ulaw.
WaveHeader MakeWaveHeader(WaveFormat format, std::string_view comment, std::string_view application);

// Closing fixes of a written file: RIFF size, the fact value (when factValuePos is not 0), the
// data size; the file ends right after the data. false (errno set) when it cannot be updated.
bool FinishWaveFile(int fd, std::uint64_t dataSizePos, std::uint32_t dataLength, std::uint64_t factValuePos);
// The same sizes without cutting the file: a recording keeps its header current as it grows.
bool UpdateWaveSizes(int fd, std::uint64_t dataSizePos, std::uint32_t dataLength, std::uint64_t factValuePos);

// Where a recording continues an existing file opened for reading and writing: 8000 Hz mono,
// an 18-byte "fmt ", and 16-bit PCM or the line's law (Alaw or Ulaw) in 8 bits. The RIFF
// header itself is not examined.
struct AppendPoint {
    bool pcm16 = false;
    std::uint64_t dataSizePos = 0;
    std::uint64_t dataEnd = 0;         // where writing continues
    std::uint32_t existingLength = 0;  // data bytes already there
    std::uint64_t factValuePos = 0;    // the file's fact value before the data, 0 = none
};
// 0; kShortFile (fewer than 12 bytes, short "fmt ", no data chunk) or kUnsupported.
int CheckAppendableWave(int fd, WaveFormat lineLaw, AppendPoint& out);

// ---------------------------------------------------------------- file services

struct WaveFileInfo {
    std::string application;   // "ISFT", empty when absent
    std::string comment;       // "ICMT", empty when absent
    std::uint32_t lengthMs = 0;  // data bytes / 8, / 16 for 16-bit
    std::uint32_t rate = 0;
    std::uint32_t format = 0;  // tag, + 0x10000 for 16 bits, + 0x20000 when not mono
};
// 0; kUnsupported for anything but tags 1, 6, 7 at 8000 Hz mono (the numbers are filled even
// then, the texts only for supported files); kCannotOpen, kShortFile, kNotWave.
int ReadWaveInfo(const std::string& path, WaveFileInfo& out, int* sysError = nullptr);

// Copies a text into a caller buffer of kWaveTextMax + 1 bytes (nothing when buf is null).
void CopyWaveText(char* buf, const std::string& text);

// ms > 0 keeps the first ms milliseconds; ms < 0 removes -ms milliseconds from the end;
// 0 changes nothing. Only existing 8000 Hz mono 16-bit PCM, A-law and u-law files.
// 0, kCannotOpen, kShortFile, kNotWave, kUnsupported, kReadError (update failed).
int TruncateWave(const std::string& path, std::int32_t ms, int* sysError = nullptr);

// Reads and measures a playable file without changing it; each block of 1024 samples gives
// a line "samples sum crossings" to the debug sink (may be empty).
// 0, kBadArgument, kCannotOpen, kShortFile, kNotWave, kUnsupported, kReadError.
int ExamineWave(const std::string& path, const std::function<void(const std::string&)>& debug,
                int* sysError = nullptr);

// Conversion flags. Bits 0-1 pick the output: 1 A-law, 2 u-law, 3 16-bit PCM, 0 chosen from
// the source. Stereo input is mixed to the mean of both channels unless exactly one of bit 2
// (left) and bit 3 (right) asks for a single channel. Bit 4 skips resampling: the input rate
// is taken to be 8000 Hz.
namespace convert_flag {
inline constexpr std::uint32_t kTargetMask = 3;
inline constexpr std::uint32_t kFirstChannel = 4;
inline constexpr std::uint32_t kSecondChannel = 8;
inline constexpr std::uint32_t kForce8000 = 16;
}  // namespace convert_flag

// Converts source into target (empty target, or a name of the same file: the source itself,
// replaced atomically; on any failure the source stays as it was). The header carries the
// comment and the application name.
// 0, kBadArgument, kCannotOpen, kShortFile, kUnsupported, kCannotCreate, kCannotReplace.
int ConvertWave(const std::string& source, const std::string& target, std::string_view comment,
                std::string_view application, std::uint32_t flags, int* sysError = nullptr);

}  // namespace zelo32
