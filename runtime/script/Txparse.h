#pragma once
// Filling a string-list variable by an assignment, and expanding "{expression}" placeholders
// in text files.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "Parser.h"
#include "ParserVars.h"
#include "TxparseFuncs.h"
#include "tavrix/platform/FileGate.h"

namespace tavrix::runtime {

// What EvalStringListAssignment did.
enum ListAssignResult : int {
    ListAssignFiles = 1,  // file names of a folder appended
    ListAssignText = 2,   // one text item appended
    ListAssignClear = 3,  // target emptied ("0")
    ListAssignCopy = 4,   // the items of another list appended
};

// Right side of an assignment to a list variable:
//   0                          empties target
//   a list name (with "\N")   appends every item of that list (Detail: its item count)
//   mask;folder,order,dir      appends file names: folder "wave,", "wavein,", "comwave,"
//                              (waveFolders 0..2, ".wav") or "fax,", "comfax," (faxFolders
//                              0..1, ".sff"); order "date," or "name,"; "up" or "down"
//   anything else              a string expression appended as one item (Detail: the text)
// Nothing changes in check-only mode, nor for the copy and text forms once err is set, nor
// when the list would hold more than MaxListItems items or MaxListBytes bytes (err 13).
// Folders are stored paths (see NativeFilePath). Holds the script-state lock except while
// it reads the folder.
// With `later`, a file-name list that needs the folder read is only prepared: `later` is made
// pending and nothing is appended, for its walk to run where waiting is allowed.
struct tFolderListing;
int EvalStringListAssignment(std::string_view expr, tVarList* vars, const tFunctionList* funcs,
                             tScriptList& target, int& err, bool checkOnly,
                             const std::vector<std::string>& waveFolders,
                             const std::vector<std::string>& faxFolders, std::string& detail,
                             tFolderListing* later = nullptr);

// The folder read of a file-name list, apart from the evaluation around it. Walk waits on the
// file system and touches no script state, so it may run on any thread; Apply appends what
// was found (within the list's bounds, which the target may have come nearer to meanwhile).
struct tFolderListing {
    struct tFound {
        std::string Name;  // Windows-1252, as the script sees it
        int64_t Stamp = 0;  // modification time, ns
    };
    bool Pending = false;
    std::string Folder;
    std::string Pattern;
    size_t RoomItems = 0;
    size_t RoomBytes = 0;
    bool ByDate = false;
    bool Ascending = true;
    std::vector<tFound> Found;
    bool TooMany = false;

    void Walk();
    // Takes the script-state lock; err 13 when the names do not fit.
    void Apply(tScriptList& target, int& err);
};

// Copies source to dest, replacing every "{expression}" whose string expression evaluates by
// its value (values are scanned again, a bounded number of times per line; see the .cpp).
// mode 1 converts lines from Windows-1252 to CP850, mode 2 back; other modes copy as is.
// Result: 0 written; 1 refused because source and dest are one file; 2 source unreadable, or it
// or its expansion larger than limit (nothing is written); 3 dest could not be created; 4 cancel
// was set before the last line (nothing is written). Paths are native. Evaluations take the
// script-state lock one at a time; the file I/O runs without it.
int ExpandTemplateFile(const std::string& source, const std::string& dest, tVarList* vars,
                       const tFunctionList* funcs, int mode,
                       size_t limit = platform::kDefaultReadLimit, const std::atomic<bool>* cancel = nullptr);
// What an expansion on the engine thread may read and build: the text-to-speech library's own
// limit of a text file, and far more than any fax document written as text.
inline constexpr size_t kEngineTemplateLimit = size_t{1} << 20;

// Re-expansions of inserted text allowed per line before the rest of it stays as it is.
inline constexpr int MaxTemplateReexpansions = 100;

}  // namespace tavrix::runtime
