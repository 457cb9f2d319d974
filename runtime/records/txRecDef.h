#pragma once
// Helpers all programs share: reading and tokenising script files, copying files, settings
// under the company's registry key, log-line stamps, key codes, a few string, date and version
// helpers, and the globals naming the data folders.
//
// Strings are Windows-1252 bytes. Paths given to the file routines are native paths.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tavrix/platform/Clock.h"
#include "tavrix/platform/Status.h"

namespace tavrix::runtime {

// ---- Data directory globals ------------------------------------------------------------
// DataDir: the data directory with a trailing backslash (stored Windows form), set once by the
// engine at start-up. WaveDir: DataDir + "wav\". Written once, before other threads start.
extern std::string DataDir;
extern std::string WaveDir;
void SetDataDir(std::string dataDir);  // sets both

// ---- Fixed date and time formats (whatever the locale says) ----------------------------
inline constexpr const char* ShortDateFormat = "dd.mm.yyyy";
inline constexpr const char* ShortTimeFormat = "hh:nn";
inline constexpr char TimeSeparator = ':';
inline constexpr char DateSeparator = '.';

// Day and month names of the date formats (German, whatever the locale; index 0 = Sunday).
extern const char* const LongDayNames[7];
extern const char* const ShortDayNames[7];
extern const char* const LongMonthNames[12];
extern const char* const ShortMonthNames[12];

// Delphi's date/time format language: y yy yyyy (yyy as yyyy), m mm mmm mmmm, d dd ddd dddd,
// ddddd (short date) dddddd (long date), h hh, n nn, s ss, z zzz, t (short time) tt (long
// time), c, am/pm a/p ampm (12-hour clock for the hour before them), "/" = DateSeparator,
// ":" = TimeSeparator, text in single or double quotes copied, other characters as they are.
// tm_wday must be set for the day names. ms is the millisecond part (0..999).
std::string FormatDateTime(std::string_view format, const std::tm& t, int ms = 0);
std::string FormatShortDate(const std::tm& t);  // "dd.mm.yyyy"
std::string FormatShortTime(const std::tm& t);  // "hh:nn"

// ---- Command line ------------------------------------------------------------------------
// The programs hand their argument vector over once at start.
void SetCommandLine(int argc, const char* const* argv);
// True when an argument is "-" or "/" followed by name, case ignored.
bool HasCmdLineSwitch(std::string_view name);
bool HasCmdLineSwitch(const std::vector<std::string>& args, std::string_view name);
// "REGSERVER", "UNREGSERVER", "INSTALL" or "UNINSTALL" given as a switch.
bool IsComServerSwitch();

// ---- Text files ------------------------------------------------------------------------
// One line without its end (LF, CR or CR LF; the last line may have none). False at the end
// of the file, with line empty.
bool ReadTextLine(std::istream& f, std::string& line);

// Skips lines without tokens and returns the tokens of the next one (tokens cleared first).
// A line is split at blanks; "=" outside quotes is a token of its own; single-quoted text is
// one token (blanks and "=" inside it kept; '' gives an empty token; a quote glued to a word
// ends the word). With escapes on, a backslash escapes a following quote or backslash, and a
// last token that no closing quote ended goes through UnescapeBackslashes. With escapes off a
// backslash is an ordinary character. A line holding a byte 5 anywhere is replaced by the next
// line (read without a second count and taken as it is). lineNumber counts every line read.
// The result is false once the file is exhausted, even when this call still produced tokens,
// so the last meaningful line must be followed by one more line to be seen with true.
bool TokenizeScriptLine(std::istream& f, std::vector<std::string>& tokens, int& lineNumber,
                        bool escapes);

// Backslash pairs shrink to one backslash; an unpaired backslash vanishes.
std::string UnescapeBackslashes(std::string_view s);
// The writer's half of the pair: a quote becomes \' and a backslash \\, nothing else changes,
// so a quoted value read back with escapes on is the value written.
std::string EscapeProjectString(std::string_view s);

// Raised by ParseInt for a token that is no integer.
class tFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A signed 32-bit integer: optional sign, decimal digits, or "$"/"0x" and hexadecimal digits.
// tFormatError for anything else or a value outside the range. The designer and the service
// read every number of a project file through it, so both accept the same forms.
int32_t ParseInt(std::string_view token);
// Letters A to Z made lower case (nothing else), the case rule of keys.
std::string LowerAscii(std::string_view s);

// dest gets source's bytes: replaced, or added at its end with append. Returns 0 on success, -1 when source and dest are the same file (same spelling or the same
// file identity), else the errno of the failed open, read or write (a short write counts as
// ENOSPC); a copy that failed half-way returns its error, never 0. An append that fails
// leaves dest as it was. A dest this call creates gets mode (less the umask).
[[nodiscard]] int CopyOrAppendFile(const std::string& source, const std::string& dest, bool append, mode_t mode = 0666);
// Adds text at the end of the file path (created with mode, less the umask) in one piece,
// flushed to the disk: when it cannot be written and flushed whole the file keeps what it held
// before (a file it created is gone). 0 or the errno.
[[nodiscard]] int AppendWhole(const std::string& path, std::string_view text, mode_t mode);
// Writes all n bytes of buf to fd (retrying short writes); 0 or the errno (ENOSPC when the
// file takes nothing more).
[[nodiscard]] int WriteAll(int fd, const char* buf, size_t n);
void DeleteFileIfExists(const std::string& fileName);

// ---- Registry (HKEY_LOCAL_MACHINE, key "SOFTWARE\Morvane" + subKey, default value) ---------
// subKey begins with a backslash, as in "\TavrixServer\path". Values of any length.
inline constexpr const char* CompanyKey = "SOFTWARE\\Morvane";
// The stored text; Default when the key cannot be opened/created or the value cannot be read
// (nothing written); when the value is empty or absent, Default, which is then written back.
std::string ReadRegString(std::string_view subKey, std::string_view defaultValue);
// The same setting read only, never written back: `defaultValue` when it is missing, empty or
// not text. For reads on the engine thread, where a write would wait for the store's lock.
std::string PeekRegString(std::string_view subKey, std::string_view defaultValue);
// Writes value (creating the key); returns value in every case.
std::string WriteRegString(std::string_view subKey, std::string_view value);
// Deletes the key (and its sub-keys); true on success.
[[nodiscard]] bool DeleteRegKey(std::string_view subKey);
// The same two with the store's result, for callers that must report a failed write.
// Deleting a key that does not exist succeeds.
platform::Status WriteRegStringStatus(std::string_view subKey, std::string_view value);
platform::Status DeleteRegKeyStatus(std::string_view subKey);

// ---- Log lines ---------------------------------------------------------------------------
// "[%08X] " of the local time of day in 1/60 s (truncated).
std::string LogLineStamp(const platform::Clock& clock);
// Appends stamp + text + CR LF to the file (created when missing). Failures lose the line.
void AppendLogLine(const std::string& fileName, std::string_view text,
                   const platform::Clock& clock = platform::Clock::real());

// ---- DTMF digit codes --------------------------------------------------------------------
// Key to code: digits as their value, then '*' 10, '#' 11, A-D 12-15 (either case) and the
// fax tone 'X' 16; -1 for anything else.
int DTMFCharToCode(char c);
// Inverse; a code outside 0..16 gives '\0'.
char DTMFCodeToChar(int code);

// ---- Strings, versions -------------------------------------------------------------------
std::string CopyTail(std::string_view s, int from);  // 1-based from to the end
int LastPos(std::string_view sub, std::string_view s);  // 1-based, 0 = none
bool EqualsNoCase(std::string_view a, std::string_view b);  // ASCII letters only
// name cut before its last "." (anywhere, folder names included), then ext (with its dot).
// A name without any dot is kept whole.
std::string ChangeFileExtension(std::string_view name, std::string_view ext);
std::string StripFileExtension(std::string_view name);
// Blanks become "0", then "0" in front up to width.
void ZeroPad(std::string& s, int width);
// Drains the messages waiting for the calling thread through the pump its loop installed
// (the engine loop's RunUntilIdle, the Qt event loop); nothing when none is installed.
void PumpMessages();
using MessagePump = void (*)(void* context);
void SetThreadMessagePump(MessagePump pump, void* context);  // per thread; nullptr clears
// Decimal text of (third version number * 65536 + fourth) as a signed 32-bit number.
std::string GetExeFileVersion();
// gethostname() cut to 15 characters; "" on failure.
std::string GetComputerNameStr();

// ---- Dates -------------------------------------------------------------------------------
int DayOfYear(std::chrono::year_month_day date);           // 1 for 1 January
int FirstMondayOfJanuary(int year);                        // 1..7
// Week number and its year, as the call-log names count them (not ISO at the year end:
// no date moves into week 1 of the next year).
void IsoWeekOfDate(std::chrono::year_month_day date, int& week, int& year);
// unit 0 seconds, 1 minutes, 2 hours, 3 days; others give 0.
int UnitsToSeconds(int value, int unit);

}  // namespace tavrix::runtime
