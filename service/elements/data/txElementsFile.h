#pragma once
// tDateiElement ("fileio_type"): one file-system action per element. Copy, listing, load, save
// and template expansion run on a worker thread; the rest finish inside Start. The folder
// listing, the shell-style delete and the path split are free functions so the workers and the
// tests reach them without an element.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "txElement.h"

namespace tavrix::service {

namespace kit {
class tWorkerHandOff;
}

// Windows error numbers the reasons show ("00B7" = already exists).
inline constexpr int32_t WinFileNotFound = 2;
inline constexpr int32_t WinPathNotFound = 3;
inline constexpr int32_t WinAccessDenied = 5;
inline constexpr int32_t WinSharingViolation = 32;
inline constexpr int32_t WinDiskFull = 112;
inline constexpr int32_t WinDirNotEmpty = 145;
inline constexpr int32_t WinAlreadyExists = 183;
inline constexpr int32_t WinGeneric = 31;
// The one table from errno to those numbers (logs keep errno and strerror).
int32_t WinErrorOf(int err);

// Entries of one listing call: found entries are sorted in among what List already holds.
struct tDirItem {
    std::string Text;
    int64_t Key = 0;
};
// Lists the stored-path mask (folder part up to the last "\" or ":", then a pattern) into
// List. nativeFolder is the folder part already mapped to a native path.
void ListDirectory(int32_t SortOrder, int32_t Attributes, bool RecurseDir, bool PrependPath,
                   const std::string& Mask, const std::string& nativeFolder,
                   std::vector<tDirItem>& List);
// Windows wildcard match of a native name (case ignored; "*.*" takes every name).
bool WildcardMatch(const std::string& pattern, const std::string& name);
// Deletes a file or a folder (Recursive: with its content); AllowUndo moves it into the
// service user's trash instead. 0 or a Windows error number.
int32_t ShellDeletePath(const std::string& nativePath, bool AllowUndo, bool Recursive);
// The four parts of a stored path: drive ("C:" or "\\server\share"), folder with its trailing
// separator, file name, extension with its dot.
struct tPathParts {
    std::string Drive, Folder, FileName, Extension;
};
tPathParts SplitStoredPath(const std::string& path);
// Text lines split at CR LF, LF or CR; joined back with CR LF after every item.
std::vector<std::string> SplitTextLines(const std::string& bytes);
std::string JoinTextLines(const std::vector<std::string>& lines);

class tDateiElement : public tElement {
public:
    TX_ELEMENT_CREATE(tDateiElement)
    tDateiElement();
    ~tDateiElement() override;

    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool TimerTick() override { return false; }
    bool OnLineEvent(uint16_t Code) override;
    int32_t Start() override;
    // Leaves a running worker behind: its completion then reaches nothing.
    void Stop() override;

    int32_t Action = 0;
    int64_t ResultCode = 0;

    std::string CpySrc = EmptyExpression, CpyTar = EmptyExpression;
    std::string DelFile = EmptyExpression;
    std::string RenSrc = EmptyExpression, RenTar = EmptyExpression;
    std::string ExistFile = EmptyExpression, ExistVar, ExistDateVar;
    std::string CreateDir = EmptyExpression, RemoveDir = EmptyExpression;
    std::string ExtractSource = EmptyExpression, ExtractDrive, ExtractPath, ExtractFile, ExtractExt;
    std::string DirMask = "\"*.*\"", DirResultVar;
    int32_t DirBits = 63;
    int32_t Order = 0;
    std::string LoadFile = EmptyExpression, LoadVar;
    std::string SaveFile = EmptyExpression, SaveVar;
    std::string ParseSrc = EmptyExpression, ParseDest = EmptyExpression;
    int32_t ParseConvert = 0;
    std::string GetSizeDir = EmptyExpression, SizeVar, UserSizeVar;
    std::string DefFile = EmptyExpression;
    bool UndoFile = false, Recurse = false, UndoDir = false, RecurseDir = false, PrependPath = false;

    // What one worker run owns: its inputs taken at Start and its results. Shared with the
    // worker thread only; the engine thread reads the results after the completion.
    struct tRun;

private:
    void CopyFile();
    void DeleteFile();
    void RenameFile();
    void FileExists();
    void MakeDir();
    void RemoveFolder();
    void SplitPath();
    void ListFolder();
    void LoadIntoVar();
    void SaveFromVar();
    void ExpandTemplate();
    void FreeSpace();
    void LoadDefinitions();

    bool Eval(const std::string& expr, int text, std::string& value, bool inParentheses = true);
    void StartWorker(const std::string& status, std::shared_ptr<tRun> run);
    void StartDelete(const std::string& path, bool undo, bool recurse);
    void Complete();
    bool FailRefusedFile(const tRun& run, int text);
    void CompleteDelete(const tRun& run);
    void CompleteExists(const tRun& run);
    void CompleteMakeDir(const tRun& run);
    void CompleteFreeSpace(const tRun& run);

    std::shared_ptr<tRun> run_;
    std::unique_ptr<kit::tWorkerHandOff> handOff_;
};

}  // namespace tavrix::service
