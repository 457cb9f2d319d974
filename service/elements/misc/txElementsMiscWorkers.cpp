// The miscellaneous element's worker actions: waiting, SFF to TIFF, printing, page count and
// resolution, text to SFF, the wave volume check, the wave length and truncation, and the
// snapshot of the temporary log. Each checks everything in Start before the line is marked
// busy; the worker touches only its job and hands its results back with event 256, where the
// engine thread writes variables and goes on or fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPrinter>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "ProjectFiles.h"
#include "tavrix/platform/ReplacingFile.h"
#include "FaxImagePrint.h"
#include "oisdn32Entries.h"
#include "tavrix/platform/Debug.h"
#include "txElementsMisc.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace misc {

// Runs the slow jobs off the engine thread. A start method evaluates its parameters, notes the
// file in jobFile_ where a later message needs it, and gives the worker a lambda holding copies,
// so the job reads no element member. The job fills a tWorkerResult, which OnLineEvent fetches on
// event 256 and Finish turns into variables, a status and the exit for the Action. A wait sleeps
// on this flag and condition variable, which Stop and PreviewLineEvent signal to end it early. One
// lock lets prints run singly, another guards the installed printer factory.
struct tWaitEvent {
    std::mutex Lock;
    std::condition_variable Cv;
    bool Set = false;
    void Reset() {
        std::lock_guard l(Lock);
        Set = false;
    }
    // The flag changes under the lock, so a signal cannot fall between a waiter's test and its
    // sleep and get lost. The notification comes after the release, so the woken thread need not
    // wait for the lock.
    void Signal() {
        {
            std::lock_guard l(Lock);
            Set = true;
        }
        Cv.notify_all();
    }
    // Returns at the signal or after ms, whichever is first. The test of Set keeps a chance
    // wake-up from ending the wait, and a signal given before the worker got here ends it at once.
    void WaitFor(int64_t ms) {
        std::unique_lock l(Lock);
        Cv.wait_for(l, std::chrono::milliseconds(ms), [this] { return Set; });
    }
};

std::shared_ptr<tWaitEvent> MakeWaitEvent() { return std::make_shared<tWaitEvent>(); }

namespace {

// One print at a time across all lines.
std::mutex g_printLock;
std::mutex g_factoryLock;
tPrinterFactory g_factory;

// The factory is called on a copy outside the lock, so a slow search for a printer does not block
// SetPrinterFactory.
std::unique_ptr<QPrinter> MakePrinter(const std::string& name) {
    tPrinterFactory f;
    {
        std::lock_guard l(g_factoryLock);
        f = g_factory;
    }
    return f ? f(name) : SystemPrinter(name);
}

// Prints an SFF file as "TavrixService (file)": 0, 995, a page's error, or -1 when the file
// did not load; an exception becomes the error text.
void PrintSff(const std::string& sff, const std::string& printerName, kit::tWorkerResult& r) {
    // Held from making the printer to the last page. A second print therefore waits here in its
    // own thread, not on the engine.
    std::lock_guard lock(g_printLock);
    std::unique_ptr<QPrinter> printer;
    try {
        printer = MakePrinter(printerName);
    } catch (const std::exception& ex) {
        r.Text = ex.what();
        return;
    }
    if (!printer) {
        // A text alone marks the failure, as Result has not been set at this point; Finish looks
        // at the text first for this reason.
        r.Text = "no printer";
        return;
    }
    try {
        // The print object works on the bare pointer, so the printer is declared outside this
        // block and outlives it.
        tFaxPrint fp(printer.get());
        fp.JobTitle = "TavrixService";
        r.Result = fp.LoadFile(sff) ? fp.PrintAll() : -1;
    } catch (const std::exception& ex) {
        r.Text = ex.what();
    }
}

// Copies the first `size` bytes of an open file to target (replaced): 0 or the error number.
int32_t CopyPrefix(int fd, off_t size, const std::string& target) {
    platform::ReplacingFile out;
    if (!out.open(target, 0640)) return out.error();
    char buf[65536];
    off_t at = 0;
    while (at < size) {
        // Reads at an explicit offset and never past size, so lines appended since the size was
        // taken stay out of the copy: 70000 bytes are read as 65536 and then 4464. A short read
        // only moves the offset by what arrived.
        const ssize_t n = ::pread(fd, buf, static_cast<size_t>(std::min<off_t>(sizeof buf, size - at)), at);
        // An interrupted read is repeated at the same offset, as nothing has been added to it yet.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the log got shorter: what there is
        if (!out.write(buf, static_cast<size_t>(n))) return out.error();
        at += n;
    }
    // Reached only after the copy loop; the error returns above leave without a commit.
    return out.commit() ? 0 : out.error();
}

}  // namespace

void SetPrinterFactory(tPrinterFactory factory) {
    std::lock_guard l(g_factoryLock);
    g_factory = std::move(factory);
}

}  // namespace misc

namespace {

// Why the library could not take a file as a fax (ZELO32_ERR_NOT_SFF).
constexpr const char* kNotSff = "keine SFF-Datei oder eine Seite ist besch\xE4" "digt";

// A dot counts only after the last slash of either kind: "dir/fax.SFF" becomes "dir/fax.TIF",
// while "a.b/fax" has no extension of its own and becomes "a.b/fax.TIF".
std::string WithExtension(const std::string& path, const std::string& ext) {
    const auto slash = path.find_last_of("\\/");
    const auto dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path.substr(0, dot) + ext;
    return path + ext;
}

// "Not supported": no conversion of text to fax pages exists here.
constexpr int32_t kNotSupported = 0x32;

}  // namespace

void tGemischtElement::StartWait() {
    int64_t ms = 0;
    if (!kit::EvalInt(*Line, WaitTime, ms)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(273) + WaitTime);
        return;
    }
    // A negative time goes on at once without a worker. Zero still starts one and comes back
    // through event 256 like any other wait.
    if (ms < 0) {
        kit::GoOn(*this, "misc/start/wait/noout");
        return;
    }
    // Clears a signal left by an earlier Stop or hang-up, which would end this wait at once. It
    // has to come before the worker starts, or it could wipe out a signal meant for the new wait.
    wait_->Reset();
    std::shared_ptr<misc::tWaitEvent> wait = wait_;
    if (!worker_.Start(*this, Name + Line->Text(274) + std::to_string(ms),
                       [wait, ms](kit::tWorkerResult&) { wait->WaitFor(ms); }))
        kit::FailStart(*this, worker_, "errMiscWin32", Line->Text(916) + Hex4(EAGAIN));
}

// The workers of other actions do not count, however long they run: they are busy with a file, not
// waiting.
bool tGemischtElement::WaitsItsOwnTime() const { return Action == 1 && worker_.Running(); }

void tGemischtElement::StartSffToTiff() {
    std::string name;
    if (!EvalRef(SffToTiffFile, name)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(275));
        return;
    }
    const std::string stored = Line->FaxFileName(rt::tFileRef{name, SffToTiffFile.Folder}, false);
    const std::string sff = kit::NativePath(stored);
    // Kept in its stored form for FailConversion, which derives the TIFF name from it again. Both
    // places must use the same extension rule, or the message names a file that was never written.
    jobFile_ = stored;
    const std::string tiff = kit::NativePath(WithExtension(stored, ".TIF"));
    const int32_t handle = Line->Handle;
    const bool multi = MultiTiff, remove = SffDelete;
    if (!worker_.Start(*this, Name + Line->Text(276) + name, [=](kit::tWorkerResult& r) {
            // Goes in as the switch for several TIFF files. What the library leaves in it becomes
            // the text that Finish shows as the count.
            int32_t flags = multi ? 1 : 0;
            r.Result = rt::ZELO32_SFF2TIFF(handle, sff.c_str(), tiff.c_str(), 97, &flags);
            r.Text = std::to_string(flags);
            // A received fax is deleted only once it is safely in the TIFF files.
            if (remove && r.Result == 0) ::unlink(sff.c_str());
        }))
        kit::FailStart(*this, worker_, "errMiscWin32", Line->Text(916) + Hex4(EAGAIN));
}

void tGemischtElement::StartPrint() {
    std::string name, printer;
    if (!EvalRef(SffPrintFile, name)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(277));
        return;
    }
    if (!kit::EvalStr(*Line, SffPrinter, printer)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(278));
        return;
    }
    const std::string sff = kit::NativePath(Line->FaxFileName(rt::tFileRef{name, SffPrintFile.Folder}, false));
    const std::string status = Name + Line->Text(279) + SffPrinter + Line->Text(280) + name;
    // Qt's printers need an application object, made here on the engine thread, which lives
    // as long as the service.
    EnsurePrintApplication();
    // With WaitForResult the element stays until event 256 and Finish reports how the print ended.
    // Without it the flow goes on now and the outcome of the print is not reported to the project.
    if (WaitForResult) {
        if (!worker_.Start(*this, status, [sff, printer](kit::tWorkerResult& r) { misc::PrintSff(sff, printer, r); }))
            kit::FailStart(*this, worker_, "errMiscWin32", Line->Text(916) + Hex4(EAGAIN));
        return;
    }
    Status(status);
    try {
        // The detached thread has copies of both names and its own result, because the element may
        // be gone before the print is done. It posts no event.
        std::thread([sff, printer] {
            kit::tWorkerResult r;
            try {
                misc::PrintSff(sff, printer, r);
            } catch (const std::exception& ex) {
                platform::debugOutput("exception during print :" + std::string(ex.what()) + "\n");
            }
        }).detach();
    } catch (const std::system_error& ex) {
        platform::debugOutput("exception during print :" + std::string(ex.what()) + "\n");
    }
    // Also reached when the thread could not be made: that is only written to the debug output.
    kit::GoOn(*this, "misc/start/wait/noout");
}

// One method for two actions: the flag picks the file, the target variable and the message
// numbers, and in the job which of the two values is handed back.
void tGemischtElement::StartSffInfo(bool pages) {
    const rt::tFileRef& ref = pages ? SffPagesFile : SffResFile;
    const std::string& var = pages ? PagesVar : ResolutionVar;
    std::string name;
    if (!EvalRef(ref, name)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(pages ? 396 : 399));
        return;
    }
    if (!misc::IsIntName(var)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(pages ? 397 : 400));
        return;
    }
    // Checked before the worker starts, so a variable that cannot take the value costs no access
    // to the file.
    if (!kit::TargetVar(*this, var, kit::tVarKind::Int)) return;
    jobFile_ = Line->FaxFileName(rt::tFileRef{name, ref.Folder}, false);
    const std::string sff = kit::NativePath(jobFile_);
    const int32_t handle = Line->Handle;
    // var is a reference to a member, but the capture by value copies the string itself, so the
    // job does not reach back into the element.
    if (!worker_.Start(*this, Name + Line->Text(pages ? 398 : 401) + name, [=](kit::tWorkerResult& r) {
            int32_t count = 0;
            uint32_t fine = 0;
            r.Result = rt::ZELO32_SFFINFO(handle, sff.c_str(), &count, &fine, 0);
            // The engine thread writes the variable; a failed inquiry leaves it as it was.
            if (r.Result == 0)
                r.IntValues.emplace_back(var, pages ? static_cast<uint32_t>(count) : fine);
        }))
        kit::FailStart(*this, worker_, "errMiscWin32", Line->Text(916) + Hex4(EAGAIN));
}

void tGemischtElement::StartTextToSff() {
    std::string source, target;
    if (!EvalRef(ConvSrcFile, source)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(402));
        return;
    }
    if (!EvalRef(ConvTarFile, target)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(403));
        return;
    }
    if (!misc::IsIntName(ResolutionVar)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(404));
        return;
    }
    // The parameters have been checked as for a real conversion, so mistakes in them are reported
    // first. The job then only returns kNotSupported, and the project gets errConvert through
    // event 256.
    if (!worker_.Start(*this, Name + Line->Text(405) + source + "->" + target,
                       [](kit::tWorkerResult& r) { r.Result = kNotSupported; }))
        kit::FailStart(*this, worker_, "errMiscWin32", Line->Text(916) + Hex4(EAGAIN));
}

void tGemischtElement::StartWaveVolume() {
    std::string name;
    if (!EvalRef(WavVolFile, name)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(406));
        return;
    }
    int64_t volume = 0;
    if (!kit::EvalInt(*Line, Volume, volume)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(407));
        return;
    }
    jobFile_ = Line->WaveFileName(rt::tFileRef{name, WavVolFile.Folder});
    const std::string wav = kit::NativePath(jobFile_);
    const int32_t handle = Line->Handle;
    const int32_t v = static_cast<int32_t>(volume);
    if (!worker_.Start(*this, Name + Line->Text(408) + name, [=](kit::tWorkerResult& r) {
            r.Result = rt::ZELO32_SETWAVEVOLUME(handle, wav.c_str(), v, 0);
        }))
        kit::FailStart(*this, worker_, "errMiscWin32", Line->Text(916) + Hex4(EAGAIN));
}

// The job brings back length and comment, and Finish stores them. Both variables are checked here
// first, so a wrong name is reported before the file is touched.
void tGemischtElement::StartWaveLength() {
    std::string name;
    if (!EvalRef(WavLenFile, name)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(409));
        return;
    }
    if (!misc::IsIntName(DurationVar)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(410));
        return;
    }
    if (!kit::TargetVar(*this, DurationVar, kit::tVarKind::Int)) return;
    // The comment variable is optional. When it is set it must be a string name, whereas
    // DurationVar above must be an integer one.
    if (!CommentVar.empty()) {
        if (!misc::IsStrName(CommentVar)) {
            kit::Fail(*this, "errWrongExpr", Line->Text(1061) + CommentVar);
            return;
        }
        if (!kit::TargetVar(*this, CommentVar, kit::tVarKind::Str)) return;
    }
    jobFile_ = Line->WaveFileName(rt::tFileRef{name, WavLenFile.Folder});
    const std::string path = kit::NativePath(jobFile_);
    const int32_t handle = Line->Handle;
    if (!worker_.Start(*this, Name + Line->Text(411) + name, [handle, path](kit::tWorkerResult& r) {
            char comment[ZELO32_WAVE_TEXT_SIZE] = {};
            int32_t length = 0, rate = 0, format = 0;
            r.Result = rt::ZELO32_WAVEINFO(handle, path.c_str(), nullptr, comment, &length, &rate, &format, 0);
            // The length is bounded by the buffer, so a comment that fills it without a closing
            // zero is not read past its end.
            r.Text.assign(comment, ::strnlen(comment, sizeof comment));
            // The entry has no variable name: Finish takes the first value and stores it in
            // DurationVar itself, once it knows that the call succeeded.
            r.IntValues.emplace_back("", static_cast<uint32_t>(length));
        }))
        kit::FailStart(*this, worker_, "errMiscWin32", Line->Text(916) + Hex4(EAGAIN));
}

void tGemischtElement::StartWaveTruncation() {
    std::string name;
    if (!EvalRef(WavNewLenFile, name)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(1045) + WavNewLenFile.Name);
        return;
    }
    int64_t ms = 0;
    if (!kit::EvalInt(*Line, NewDuration, ms)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(1046) + NewDuration);
        return;
    }
    jobFile_ = Line->WaveFileName(rt::tFileRef{name, WavNewLenFile.Folder});
    const std::string path = kit::NativePath(jobFile_);
    const int32_t handle = Line->Handle;
    const auto length = static_cast<int32_t>(ms);
    if (!worker_.Start(*this, Name + Line->Text(411) + name, [handle, path, length, name](kit::tWorkerResult& r) {
            r.Result = rt::ZELO32_WAVETRUNC(handle, path.c_str(), length, 0);
            // Here the text is the file name for the success message, not an error; Finish judges
            // this job by Result alone.
            r.Text = name;
        }))
        kit::FailStart(*this, worker_, "errMiscWin32", Line->Text(916) + Hex4(EAGAIN));
}

void tGemischtElement::StartSnapshot() {
    // Works on the own line's log only, and that must be open, unlike KeepTempLog, which can mark
    // another line.
    if (!misc::TempLogActive(*Line)) {
        kit::Fail(*this, "errMisc", Line->Text(914));
        return;
    }
    std::string target;
    if (!kit::EvalStr(*Line, SnapshotFile, target)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(913) + SnapshotFile);
        return;
    }
    // The log stays open for the engine: the copy reads, through a descriptor of its own, the
    // lines said before it was asked for (the engine writes whole lines and only appends). The
    // worker opens the file, on a disk that may not answer, once those lines are in it.
    std::function<std::string()> made;
    int64_t said = 0;
    // Decides who opens the log. If the line can tell how much was said, the job opens the file
    // later; if not, it is opened here and its present size becomes the limit of the copy.
    const bool told = Line->ExtendedLogSaid(made, said);
    const int early = told ? -1 : runtime::OpenProjectFile(Line->ExtLogFileName, O_RDONLY);
    // Read directly after the open, before another call can change errno. When the line told the
    // size, this value means nothing and the job replaces it with that of its own open.
    const int earlyError = early < 0 ? errno : 0;
    struct stat st {};
    // The bytes to copy: those said, else the size of the open file. The test of the descriptor
    // comes first, so fstat is not called with -1.
    const off_t size = told ? static_cast<off_t>(said) : early >= 0 && ::fstat(early, &st) == 0 ? st.st_size : 0;
    const std::string native = kit::NativePath(target);
    const std::string log = Line->ExtLogFileName;
    jobFile_ = target;
    if (!worker_.Start(*this, Name + Line->Text(915) + target, [=](kit::tWorkerResult& r) {
            int fd = early;
            int openError = earlyError;
            // Calling made belongs to the worker, not to the engine thread. If there is no such
            // function, the log's name noted at the start is used.
            const std::string file = told && made ? made() : log;
            if (told) {
                fd = runtime::OpenProjectFile(file, O_RDONLY);
                openError = fd < 0 ? errno : 0;
            }
            if (fd < 0) {
                r.Result = openError;
                r.Text = file;  // the log, not the target, could not be read
                return;
            }
            r.Result = misc::CopyPrefix(fd, size, native);
            ::close(fd);
        })) {
        // The job closes its descriptor itself, but a job that never started cannot, so the one
        // opened early is closed here.
        if (early >= 0) ::close(early);
        kit::FailStart(*this, worker_, "errMiscWin32", Line->Text(916) + Hex4(EAGAIN));
    }
}

bool tGemischtElement::OnLineEvent(uint16_t Code) {
    if (Code != 256) return false;
    kit::tWorkerResult r;
    // The event number alone does not settle it: if the worker has no result to hand over, the
    // event is left unhandled and the element stays as it is.
    if (!worker_.Finish(*this, r)) return false;
    Finish(r);
    return true;
}

// Looks for a reason in the file itself, first for reading and then, for jobs that change it, for
// writing. The first refusal found is reported and ends the search, so the project gets one error.
// Finish passes writes as true for volume and truncation, and as false for page count, resolution
// and length.
void tGemischtElement::FailOnFile(const char* error, int text, int32_t result, const std::string& stored,
                                  bool writes) {
    const std::string native = kit::NativePath(stored);
    for (const kit::tFileUse use : {kit::tFileUse::Read, kit::tFileUse::Write}) {
        if (use == kit::tFileUse::Write && !writes) break;
        if (const int err = kit::LibraryFileRefusal(result, native, use)) {
            kit::FailFile(*this, error, use == kit::tFileUse::Read ? 1210 : 1211, stored, err, native, use);
            return;
        }
    }
    // A file the library read but could not take as a fax: which one, and why.
    if (result == ZELO32_ERR_NOT_SFF) {
        kit::Fail(*this, error, Line->Text(text) + Hex4(result) + " (" + stored + ": " + kNotSff + ")");
        return;
    }
    // No reason was found in the file, so the code has to do: 0x32 reads "$0032".
    kit::Fail(*this, error, Line->Text(text) + Hex4(result));
}

// A fax the library did not convert: the file it could not use and why, with its code.
void tGemischtElement::FailConversion(int32_t result) {
    const std::string tiff = WithExtension(jobFile_, ".TIF");
    // The order decides the message: a fax that cannot be read is named before a TIFF that cannot
    // be written.
    const std::pair<const std::string*, kit::tFileUse> files[] = {{&jobFile_, kit::tFileUse::Read},
                                                                  {&tiff, kit::tFileUse::Write}};
    for (const auto& [stored, use] : files) {
        const std::string native = kit::NativePath(*stored);
        if (const int err = kit::LibraryFileRefusal(result, native, use)) {
            kit::FailFile(*this, "errConvert", use == kit::tFileUse::Read ? 1210 : 1211, *stored, err, native, use);
            return;
        }
    }
    std::string why;
    // Neither file was refused, so the code decides whom to name: 33 names the TIFF, the others
    // the fax. The code is appended in each case.
    switch (result) {
    case 33: why = tiff + ": Schreibfehler"; break;
    case ZELO32_ERR_NOT_SFF: why = jobFile_ + ": " + kNotSff; break;
    default: why = jobFile_; break;
    }
    kit::Fail(*this, "errConvert", Line->Text(270) + why + " (Code " + Hex4(result) + ")");
}

void tGemischtElement::Finish(const kit::tWorkerResult& r) {
    // The common ending of the jobs that have nothing left to store here: an error goes to
    // FailOnFile with the job's file, success goes on for the given reason.
    auto check = [&](const char* error, int text, const char* reason, bool writes = false) {
        if (r.Result != 0) {
            FailOnFile(error, text, r.Result, jobFile_, writes);
            return;
        }
        kit::GoOn(*this, reason);
    };
    switch (Action) {
    case 1:
        // A wait that ran its full time and one cut short by a signal end alike, so the result is
        // not looked at.
        Stopped = false;
        kit::GoOn(*this, "misc/msg/thread/wait/noout");
        return;
    case 2: {
        if (r.Result != 0) {
            FailConversion(r.Result);
            return;
        }
        const std::string count = r.Text.empty() ? "0" : r.Text;
        // 904 is shown only for several files: with MultiTiff a count of "3" takes it, while "1"
        // takes 903, as does any count without MultiTiff.
        kit::StatusText(*this, MultiTiff && count != "1" ? 904 : 903, count);
        kit::GoOn(*this, "misc/msg/thread/tiff/noout");
        return;
    }
    case 3:
        // The text comes first, since after an exception or without a printer Result says nothing.
        // Then -1 stands for a file that did not load, and another value is the print's own code.
        if (!r.Text.empty()) kit::Fail(*this, "errMiscWin32", Line->Text(842) + r.Text);
        else if (r.Result == -1) kit::Fail(*this, "errConvert", Line->Text(841));
        else if (r.Result != 0) kit::Fail(*this, "errConvert", Line->Text(842) + Hex4(r.Result));
        else kit::GoOn(*this, "misc/msg/thread/print/noout");
        return;
    case 4: check("errMiscZelo32", 416, "misc/msg/thread/lines/noout"); return;
    case 5: check("errMiscZelo32", 417, "misc/msg/thread/resolution/noout"); return;
    case 6: check("errConvert", 418, "misc/msg/thread/convert/noout"); return;
    case 7: check("errMiscZelo32", 419, "misc/msg/thread/normalize/noout", true); return;
    case 8:
        if (r.Result != 0) {
            FailOnFile("errMiscZelo32", 412, r.Result, jobFile_, false);
            return;
        }
        // The comment is stored before the length. If either cannot be stored the method returns
        // without going on, and a failed comment leaves the length unwritten.
        if (!CommentVar.empty() && !kit::StoreStr(*this, CommentVar, r.Text)) return;
        if (!kit::StoreInt(*this, DurationVar, r.IntValues.empty() ? 0 : r.IntValues.front().second)) return;
        kit::GoOn(*this, "misc/start/length/noout");
        return;
    case 12:
        if (r.Result != 0) {
            FailOnFile("errMiscZelo32", 1048, r.Result, jobFile_, true);
            return;
        }
        kit::StatusText(*this, 1047, r.Text);
        kit::GoOn(*this, "misc/start/wavetrunc/noout");
        return;
    case 11:
        // The copy's error number: the target that cannot be written, or the log that cannot be read.
        if (r.Result != 0 && r.Text.empty())
            kit::FailFile(*this, "errMiscWin32", 1211, jobFile_, r.Result, kit::NativePath(jobFile_),
                          kit::tFileUse::Write);
        else if (r.Result != 0)
            kit::FailFile(*this, "errMiscWin32", 1210, r.Text, r.Result, r.Text, kit::tFileUse::Read);
        else
            kit::GoOn(*this, "misc/msg/thread/snapshot/noout");
        return;
    default: return;
    }
}

void tGemischtElement::Stop() {
    // Only the wait can be cut short; the other jobs run to their end. The signal just wakes the
    // worker, and Stop itself neither goes on nor fails.
    if (Action != 1) return;
    Stopped = true;
    wait_->Signal();
}

// The caller's hang-up ends a wait that stops on disconnect at once; the line is told as usual.
bool tGemischtElement::PreviewLineEvent(uint16_t Code) {
    // A signal given while no wait is running does not shorten a later one, because StartWait
    // resets the flag first.
    if (Code == 2 && Action == 1 && StopOnDisconnect) wait_->Signal();
    return false;
}

}  // namespace tavrix::service
