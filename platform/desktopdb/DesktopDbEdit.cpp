// Changing a table: record locks, edit, insert, post, delete and pack.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "DesktopDbIndexes.h"
#include "DesktopDbIo.h"

namespace tavrix::desktopdb {

// Changes a dBase table in place, except for packing, which writes a new file. Edit locks and
// rereads the current record, and the lock stays until Post or Cancel; Insert only prepares a
// blank buffer, and Post takes the append lock when it writes. Both work on edit_, while current_
// keeps the record as last read or written, so that WriteIndexed can be given the old and new
// contents. Delete only marks a record with '*'; Pack later drops the marked ones and renumbers
// the rest. Record numbers start at 1, and 0 means no record.
void tDbfTable::LockRecord(uint32_t recNo) {
    const off_t at = static_cast<off_t>(headerLength_) + static_cast<off_t>(recNo - 1) * recordLength_;
    if (!io::SetLock(fd_, F_WRLCK, at, recordLength_, false))
        Fail(DbErrorKind::RecordLocked, "Record locked by another user. Record: " + std::to_string(recNo),
             {.Value = std::to_string(recNo)});
    // Set only once the lock is granted, so UnlockRecord never releases a range this object failed
    // to get.
    lockedRecNo_ = recNo;
}

// Does nothing when no lock is held or the file is closed, so Cancel can call it in any state.
void tDbfTable::UnlockRecord() {
    if (lockedRecNo_ == 0 || fd_ < 0) return;
    const off_t at =
        static_cast<off_t>(headerLength_) + static_cast<off_t>(lockedRecNo_ - 1) * recordLength_;
    io::SetLock(fd_, F_UNLCK, at, recordLength_, false);
    lockedRecNo_ = 0;
}

// Takes no lock and updates no index; the callers see to both. The buffer must hold at least
// recordLength_ bytes. With a 97-byte header and 20-byte records, record 3 starts at 97 + 2 * 20 =
// 137.
void tDbfTable::WriteRecord(uint32_t recNo, const std::string& record) {
    const off_t at = static_cast<off_t>(headerLength_) + static_cast<off_t>(recNo - 1) * recordLength_;
    if (!io::WriteAt(fd_, record.data(), recordLength_, at))
        Fail(DbErrorKind::CannotWrite, "Record " + std::to_string(recNo) + " cannot be written: " + std::strerror(errno),
             {.Value = std::to_string(recNo), .SysError = errno});
}

void tDbfTable::TouchHeaderDate() {
    const time_t now = ::time(nullptr);
    struct tm tm {};
    ::localtime_r(&now, &tm);
    // Header bytes 1 to 3 hold the years since 1900, the month from 1 and the day: 15 March 2024
    // is stored as 124, 3, 15.
    const unsigned char d[3] = {static_cast<unsigned char>(tm.tm_year),
                                static_cast<unsigned char>(tm.tm_mon + 1),
                                static_cast<unsigned char>(tm.tm_mday)};
    // Cosmetic: the writes of the records themselves report a disk that takes nothing.
    static_cast<void>(io::WriteAt(fd_, d, 3, 1));
}

void tDbfTable::WriteHeaderCount(uint32_t count) {
    unsigned char c[4];
    io::PutLe32(c, count);
    if (!io::WriteAt(fd_, c, 4, 4)) Fail(DbErrorKind::CannotWrite, "The record count cannot be written", {.SysError = errno});
    TouchHeaderDate();
}

// A second call during an edit or insert returns at once, which keeps the changes already made in
// edit_.
void tDbfTable::Edit() {
    CheckOpen();
    if (state_ == State::Edit || state_ == State::Insert) return;
    if (!CanModify()) Fail(DbErrorKind::ReadOnly, "The table is read only");
    if (recNo_ == 0) Fail(DbErrorKind::NoCurrentRecord, "There is no current record");
    LockRecord(recNo_);
    try {
        // Read again under the lock, because another user may have changed or deleted the record
        // since the cursor reached it. Post also hands this copy to WriteIndexed as the old
        // contents.
        current_ = ReadRecord(recNo_);
        if (Deleted(current_)) Fail(DbErrorKind::RecordDeleted, "Record " + std::to_string(recNo_) + " was deleted", {.Value = std::to_string(recNo_)});
    } catch (...) {
        UnlockRecord();
        throw;
    }
    edit_ = current_;
    state_ = State::Edit;
}

void tDbfTable::Insert() {
    CheckOpen();
    if (state_ == State::Edit || state_ == State::Insert) Cancel();
    if (!CanModify()) Fail(DbErrorKind::ReadOnly, "The table is read only");
    // Blanks fill byte 0 too, and a blank there marks a record that is not deleted.
    edit_.assign(recordLength_, ' ');
    state_ = State::Insert;
}

void tDbfTable::Post() {
    CheckOpen();
    if (state_ == State::Edit) {
        // If this throws, the lines below are skipped: the state stays Edit and the lock stays
        // held, so the caller can post again or cancel.
        WriteIndexed(recNo_, &current_, &edit_, [this] {
            WriteRecord(recNo_, edit_);
            TouchHeaderDate();
        });
        current_ = edit_;
        UnlockRecord();
        state_ = State::Browse;
        return;
    }
    if (state_ != State::Insert) return;
    // Appending: the count is read and raised under one lock, so two writers never take the
    // same record number.
    if (!io::TakeAppendLock(fd_, WaitForOthersLocks)) Fail(DbErrorKind::TableLocked, io::LockFailure("The table", errno));
    // A destructor frees the append lock, so it goes on a normal return and on any exception
    // below.
    struct Release {
        int fd;
        ~Release() { io::SetLock(fd, F_UNLCK, io::kAppendLockAt, 1, false); }
    } release{fd_};
    const uint32_t count = RecordCount();
    WriteIndexed(count + 1, nullptr, &edit_, [&] {
        // The new record overwrites the old end mark and brings its own in the same write. With 5
        // records, number 6 goes behind 5 record lengths. The count is raised last, so after a
        // failed write it still covers only the old records.
        const std::string tail = edit_ + "\x1A";
        const off_t at = static_cast<off_t>(headerLength_) + static_cast<off_t>(count) * recordLength_;
        if (!io::WriteAt(fd_, tail.data(), tail.size(), at))
            Fail(DbErrorKind::CannotWrite, std::string("The record cannot be appended: ") + std::strerror(errno),
                 {.SysError = errno});
        WriteHeaderCount(count + 1);
    });
    recNo_ = count + 1;
    current_ = edit_;
    state_ = State::Browse;
    bof_ = eof_ = false;
}

// Nothing in the file needs undoing, since unposted changes live only in edit_, which the next
// Edit or Insert fills anew.
void tDbfTable::Cancel() {
    UnlockRecord();
    if (state_ != State::Browse) state_ = State::Browse;
}

void tDbfTable::Delete() {
    CheckOpen();
    if (state_ == State::Insert) {
        Cancel();
        return;
    }
    if (!CanModify()) Fail(DbErrorKind::ReadOnly, "The table is read only");
    if (recNo_ == 0) Fail(DbErrorKind::NoCurrentRecord, "There is no current record");
    const bool held = state_ == State::Edit;
    if (!held) LockRecord(recNo_);
    std::string record;
    try {
        // Read from the file rather than taken from edit_, so unposted changes are not written
        // along with the mark.
        record = ReadRecord(recNo_);
        record[0] = '*';
        WriteRecord(recNo_, record);
        TouchHeaderDate();
    } catch (...) {
        UnlockRecord();
        state_ = State::Browse;
        throw;
    }
    UnlockRecord();
    state_ = State::Browse;
    current_ = record;
    // The cursor moves on to the next record, or to the last one when none follows.
    Next();
    if (eof_ && Deleted(current_)) Last();
    eof_ = false;
    // No live record was found in either direction: the cursor goes to 0 and both end flags are
    // set, as for an empty table.
    if (recNo_ == 0 || Deleted(current_)) {
        recNo_ = 0;
        current_.clear();
        bof_ = eof_ = true;
    }
}

namespace {
// What a pack holds of the records at a time, whatever the table's size.
constexpr size_t kPackBlockBytes = 1 << 20;
}  // namespace

// Copies the live records to a temporary file and renames it over the table, so a failure before
// the rename leaves the table as it was.
void tDbfTable::Pack() {
    CheckOpen();
    if (!Exclusive) Fail(DbErrorKind::NeedsExclusive, "The table must be open exclusively to be packed");
    Cancel();
    const uint32_t count = RecordCount();
    std::string header(headerLength_, '\0');
    if (!io::ReadAt(fd_, header.data(), header.size(), 0))
        Fail(DbErrorKind::CannotRead, "The table cannot be read", {.SysError = errno});
    const std::string path = FilePath();
    // Placed in the same directory, because rename cannot replace a file across file systems.
    std::string temp = path + ".XXXXXX";
    // The old file's mode is copied below, since mkstemp creates a file only its owner can use.
    struct stat st {};
    ::fstat(fd_, &st);
    const int out = ::mkstemp(temp.data());
    if (out < 0) Fail(DbErrorKind::CannotWrite, std::string("The packed table cannot be written: ") + std::strerror(errno),
                       {.SysError = errno});
    ::fchmod(out, st.st_mode & 0777);
    // The records that stay, copied a block at a time.
    const uint32_t perBlock = static_cast<uint32_t>(std::max<size_t>(1, kPackBlockBytes / recordLength_));
    std::string block, kept;
    uint32_t live = 0;
    off_t written = headerLength_;
    bool readFailed = false, ok = true;
    for (uint32_t first = 0; ok && first < count; first += perBlock) {
        const uint32_t n = std::min(perBlock, count - first);
        block.resize(static_cast<size_t>(n) * recordLength_);
        if (!io::ReadAt(fd_, block.data(), block.size(), headerLength_ + static_cast<off_t>(first) * recordLength_)) {
            readFailed = true;
            ok = false;
            break;
        }
        kept.clear();
        for (uint32_t i = 0; i < n; ++i) {
            const char* r = block.data() + static_cast<size_t>(i) * recordLength_;
            if (*r == '*') continue;
            kept.append(r, recordLength_);
            ++live;
        }
        ok = io::WriteAt(out, kept.data(), kept.size(), written);
        written += static_cast<off_t>(kept.size());
    }
    if (ok) {
        // Only the count in the copied header changes. Records, end mark and header are all
        // flushed before the rename, so the table's name never points to a half-written file.
        io::PutLe32(reinterpret_cast<unsigned char*>(header.data()) + 4, live);
        const char end = '\x1A';
        ok = io::WriteAt(out, &end, 1, written) && io::WriteAt(out, header.data(), header.size(), 0) && ::fsync(out) == 0;
    }
    // Saved before close and unlink can overwrite errno.
    const int err = errno;
    ::close(out);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int why = ok ? errno : err;
        ::unlink(temp.c_str());
        if (readFailed) Fail(DbErrorKind::CannotRead, "The table cannot be read", {.SysError = why});
        Fail(DbErrorKind::CannotWrite, std::string("The packed table cannot be written: ") + std::strerror(why),
             {.SysError = why});
    }
    // The old file is gone; this object goes on with the new one, still exclusive, and every
    // index is built anew for the new record numbers.
    Close();
    Open();
    TouchHeaderDate();
    Reindex();
    First();
}

}  // namespace tavrix::desktopdb
