#pragma once
// Zip archives of projects over libzip (no Qt).
//
// Writing: members are named relative to a base folder and stored with "/" separators.
// Files are added by mask ("Kunde\wave\*.*", "\" or "/"), optionally recursing into the
// subfolders of the mask's folder; a name already stored is skipped without a report. A member
// is taken only from inside its top folder (the first folder of its name below the base, or
// the base for a name without one): what a link leads to out of it, into a loop, and what is
// not a plain file is left out and reported. The file read at write time must be the one
// looked at when it was added (same device and inode), else the write fails.
// Nothing is written before write(), which reports per-item and whole-archive progress and
// can be aborted. An archive opened with truncate replaces the existing file's whole content
// (the old file stays untouched until the new one is complete).
//
// Reading: every member is restored below a base folder. "\" in a stored name counts as a
// separator too, so older archives read. Members that would land outside the base folder are
// refused (absolute names, drive names, ".." steps, symbolic-link members, and any existing
// symbolic link met on the way), and so are names the file system cannot hold (a component
// over NAME_MAX bytes, a path over PATH_MAX); the rest of the archive goes on. A member is
// written to a temporary name beside its target, synced and renamed, so it lands whole or not
// at all and an older file of that name survives a failed write.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrix/platform/FolderWalk.h"

namespace tavrix::platform {

// libzip's error code and its text for it. code 0 = no error.
struct [[nodiscard]] ArchiveError {
    int code = 0;
    std::string text;
    int system = 0;  // the errno behind it, 0 when there is none
    explicit operator bool() const { return code != 0; }
};

// What libzip's error code means, in German (UTF-8), for the operator's boxes.
std::string archiveErrorGerman(int code);

// Why a member was not restored: the kind, and for a failed write or folder the errno.
struct ArchiveRefusal {
    enum class Kind {
        LeavesFolder,  // absolute, drive, ".." or empty name
        Link,          // a symbolic-link member, or a link already on the member's way
        NotPlainFile,  // the target (or a folder on its way) is not a plain file (folder)
        NameTooLong,   // a component over NAME_MAX bytes or a path over PATH_MAX
        WriteFailed,   // the file system refused the folder or the file (err: ENOSPC, EACCES ...)
    };
    Kind kind = Kind::LeavesFolder;
    int err = 0;
    std::string detail;  // the path or system text, for logs
};

// The member name a stored name stands for, with "/" separators and no "." steps, or nothing
// when the name would leave the folder it is restored into (empty, absolute, drive, "..").
std::optional<std::string> SafeMemberName(std::string_view stored);

// Creates the folders of rel (a SafeMemberName result) below base one by one, never passing
// through a symbolic link or anything that is not a folder. Nothing on success, else why.
std::optional<ArchiveRefusal> MakeFoldersBelow(const std::filesystem::path& base,
                                               const std::filesystem::path& rel);

// Whether base/rel is a name the file system can hold: no component over NAME_MAX bytes and
// the whole path under PATH_MAX.
bool NameFits(const std::filesystem::path& base, const std::filesystem::path& rel);

class ArchiveWriter {
public:
    struct Events {
        // Member being stored and its percentage.
        std::function<void(const std::string& member, int percent)> itemProgress;
        // Whole archive percentage; return false to abort the write.
        std::function<bool(int percent)> archiveProgress;
        // A file that could not be added (never called for a name already stored).
        std::function<void(const std::string& member, const ArchiveError&)> itemFailure;
        // A file or folder left out: a link out of its top folder or into a loop, not a plain
        // file. problem.rel is the member's name.
        std::function<void(const WalkProblem& problem)> leftOut;
    };

    ArchiveWriter();
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Opens or creates the archive; truncate drops every member it holds.
    ArchiveError open(const std::filesystem::path& archive, bool truncate);
    void setBaseFolder(const std::filesystem::path& base) { base_ = base; }
    void setRecurse(bool on) { recurse_ = on; }
    void setEvents(Events events) { events_ = std::move(events); }

    // Adds the files matching a mask relative to the base folder ("*" and "?" in the last
    // component, "*.*" = every file). Returns how many members were added.
    [[nodiscard]] int addMask(std::string_view mask);
    // Adds one file; false when it was not added (also for a name already stored).
    [[nodiscard]] bool addFile(std::string_view relativeName);

    // Writes the archive. An abort through archiveProgress gives code ZIP_ER_CANCELLED.
    ArchiveError write();
    // Members added so far, in order.
    const std::vector<std::string>& members() const { return members_; }

private:
    struct Zip;
    std::unique_ptr<Zip> zip_;
    std::filesystem::path base_;
    bool recurse_ = false;
    Events events_;
    std::vector<std::string> members_;
    bool cancelled_ = false;
    struct Callbacks;
    friend struct Callbacks;
    void progress(double fraction);
    [[nodiscard]] bool addChecked(const std::string& member, const WalkEntry& entry);
    void leaveOut(const WalkProblem& problem);
};

class ArchiveReader {
public:
    enum class Decision { Write, Skip };
    struct Events {
        // Asked before a member is written; target is where it would land.
        std::function<Decision(const std::string& member, const std::filesystem::path& target)> confirm;
        // Member being restored and its percentage.
        std::function<void(const std::string& member, int percent)> itemProgress;
        // Polled between members and while one is written; true stops the extraction.
        std::function<bool()> cancelled;
        // A member refused (see ArchiveRefusal), or that failed to land.
        std::function<void(const std::string& member, const ArchiveRefusal& why)> refused;
    };

    ArchiveReader();
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    ArchiveError open(const std::filesystem::path& archive);
    // Stored names as the archive holds them.
    std::vector<std::string> names() const;
    void setEvents(Events events) { events_ = std::move(events); }
    // Restores every member below base. Errors of the archive itself (a damaged member)
    // stop it and are returned; refused members are reported and skipped.
    ArchiveError extractAll(const std::filesystem::path& base);

private:
    struct Zip;
    std::unique_ptr<Zip> zip_;
    Events events_;
    ArchiveError extractOne(long long index, const std::string& stored,
                            const std::filesystem::path& base);
};

}  // namespace tavrix::platform
