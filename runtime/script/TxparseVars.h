#pragma once
// The variable list of every line and of every global-variable file: the plain list plus the
// alias names of the system variables, the system variables computed when read, and string
// lists. Also the variable file format (".GLO" files, the temp-name counter):
//     Count '42'
//     Greeting$ 'Guten Tag'
//     Limit '5' CONST
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ParserVars.h"
#include "tavrix/platform/Clock.h"

namespace tavrix::platform {
class PathMapper;
}

namespace tavrix::runtime {

class tVarListExt : public tVarList {
public:
    using SystemTime = platform::Clock::SystemTime;

    explicit tVarListExt(const platform::Clock& clock = platform::Clock::real());

    // "alias=target", sorted (aliases match ignoring case).
    static const std::vector<std::string>& AliasList();
    // The system variable an alias stands for; name itself when it is no alias.
    static std::string_view ResolveAlias(std::string_view name);
    // True for a variable whose value is made at each read (a time, a drawn name), by its
    // upper-case name.
    static bool IsComputed(std::string_view upperName);

    // Set by the line. Unset references make their computed variables read 0.
    const SystemTime* CallStart = nullptr;
    int32_t LineActive = 0;
    const int32_t* LinesUsed = nullptr;
    const int32_t* GlobalStarts = nullptr;
    const int32_t* LocalStarts = nullptr;
    std::optional<SystemTime> ProgramStart;
    const std::chrono::milliseconds* OnlineTime = nullptr;

    tVar* GetVar(std::string_view name, int level, bool& isConst) override;
    tVar* NewVar(std::string_view name, int level, bool isConst) override;

    // Every variable, and what the computed ones read, copied for a worker that must not reach
    // into its line while it runs (a later call's values, a line that is gone). Taken under the
    // script-state lock.
    std::unique_ptr<tVarListExt> Snapshot() const;

protected:
    tVar* FindVarAt(std::string_view name, int level) override;
    std::unique_ptr<tVar> MakeVar(std::string_view name) const override;

private:
    void Refresh(tVar& v);
    const platform::Clock& clock_;
    // What a snapshot's computed variables read.
    struct tReadValues {
        SystemTime callStart{};
        int32_t linesUsed = 0, globalStarts = 0, localStarts = 0;
        std::chrono::milliseconds onlineTime{};
    };
    std::unique_ptr<tReadValues> own_;
};

// The next value of the shared counter behind QX_TempStr$ (six hexadecimal digits), kept as
// TmpInt in DataDir + "commisc\tempctr.txt". Unique across threads and processes (each value is
// claimed by a file of its own in "tempctr.txt.claims" beside it) and never empty; a counter
// that cannot be read or saved is said in the running log and never overwritten unread.
std::string NextTempStr();

// How many names of QX_TempStr$ (or TempStr$) an expression draws, as its text tells: each
// occurrence outside a quoted text counts once.
size_t TempStrDrawsIn(std::string_view expression);

// For the scope, the calling thread's reads of QX_TempStr$ take the names of `drawn` in order
// instead of drawing: the engine's elements draw them on a worker first, and the engine never
// reads or writes the counter's file for them. A read past them draws as before.
class HandedTempStrs {
public:
    explicit HandedTempStrs(std::deque<std::string>& drawn);
    ~HandedTempStrs();
    HandedTempStrs(const HandedTempStrs&) = delete;
    HandedTempStrs& operator=(const HandedTempStrs&) = delete;

private:
    std::deque<std::string>* before_;
};

// Loads a variable file into vars (level 0). Returns the number of lines, -1 when the file
// cannot be read (vars then unchanged, even with clearFirst). Constants already in the list
// are never overwritten. A text over the bound is not taken: its words go to *refused.
[[nodiscard]] int LoadVarFile(const std::string& fileName, tVarList& vars, bool clearFirst,
                              std::vector<std::string>* refused = nullptr);
// Its two halves: the reading (false when the file cannot be read), which may run on any thread,
// and the putting of the lines read into vars, which is quick; it gives the words of every text
// not taken because it passes the bound (the variable keeps what it held).
[[nodiscard]] bool ReadVarFileLines(const std::string& fileName, std::vector<std::string>& lines);
[[nodiscard]] std::vector<std::string> ApplyVarFileLines(const std::vector<std::string>& lines, tVarList& vars);
// Writes every integer and string variable of vars in list order. An empty list leaves the
// file untouched. The file is replaced whole (temporary file, then rename), so a failure
// never loses what it held; false when it could not be written (traced, and why in *why).
[[nodiscard]] bool SaveVarFile(const std::string& fileName, tVarList& vars, std::string* why = nullptr);
// SaveVarFile handed to a thread of its own, so that a slow or stalled disk holds up none of
// its callers: the text is taken from vars at once, the file written later. Saves of a file
// reach it in the order given; one not yet begun gives way to a newer one of the same file,
// whose values are newer. A save that fails is said in the running log, led by failure.
void SaveVarFileLater(const std::string& fileName, tVarList& vars, std::string failure);
// What a list last agreed with the variable file it shares with other writers (an operator's
// editor, another process): the value the file held for each name when the list read or
// wrote it, so that a save writes only what the list changed since.
class tVarFileBase {
public:
    // The file's lines as read (and applied to the list).
    void Read(const std::vector<std::string>& lines);

private:
    friend void SaveVarFileChangesLater(const std::string&, tVarList&, tVarFileBase&, std::string, std::string);
    struct tEntry {
        std::string value;
        bool tooLarge = false;  // the list never took it: its line is never written over
    };
    std::unordered_map<std::string, tEntry> byName_;  // by upper-case name
};
// Saves, on the writer thread, the variables of vars whose values differ from base (base then
// takes them): it reads the file first and writes each such line only where the file still
// holds the value base knew; a line someone else changed meanwhile is kept as the file has it,
// and every other line (one the list never read, one too large for the list) stays as it is.
// A missing file is written whole. What is kept and not saved goes to the running log led by
// said; a save that fails, led by failure, and what it did not write goes with the next save.
void SaveVarFileChangesLater(const std::string& fileName, tVarList& vars, tVarFileBase& base, std::string said,
                             std::string failure);
// How many saves of fileName were made or handed over so far (both kinds): a reader on another
// thread that notes it before reading knows, by a different count later, that the list it read
// for was saved again meanwhile and holds newer values than the lines it read.
[[nodiscard]] uint64_t VarFileSaves(const std::string& fileName);
// Waits until every save handed over for fileName (for every file when empty) is written;
// LoadVarFile waits for those of its file, so that it never reads values older than the list's.
void WaitForVarFileSaves(const std::string& fileName = {});
// The n-th field (from 1) of a variable file line, without its quotes; empty when fewer.
std::string GetQuotedField(std::string_view s, int n);
// A variable file line: a value is written between single quotes, a quote in it doubled and a
// line end as "#13" or "#10" between quoted pieces ('O''Brien', 'a'#13#10'b'), so that every
// text reads back whole; a value without these is written as it always was.
struct tVarFileLine {
    std::string Name, Value;
    bool Const = false;
};
[[nodiscard]] bool ReadVarFileLine(std::string_view line, tVarFileLine& out);  // false: no name
std::string QuoteVarValue(std::string_view value);
std::string VarFileLine(const std::string& name, std::string_view value, bool isConst);  // no line end
// The file name of a project's global-variable file (as its start element names it): upper
// case, extension ".GLO". The service, the designer and the tools program name it alike.
std::string GlobalVarFileName(std::string_view name);

// Turns a stored Windows path (DataDir + "commisc\tempctr.txt", a template's name) into a
// native one through the mapper the program installed (drive roots); without one, through a
// mapper of the current folder. A path that cannot be mapped is used as given.
std::string NativeFilePath(std::string_view storedPath);
void SetScriptPathMapper(const platform::PathMapper* mapper);  // not owned; nullptr: default

}  // namespace tavrix::runtime
