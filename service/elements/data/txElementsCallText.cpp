// tTextElement: evaluates its expressions on the engine thread and has a worker write one CR LF
// line per value, flushing each so a later failure keeps what was already written, and syncs the
// file before the element goes on.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include "ProjectFiles.h"
#include "txElementKit.h"
#include "txElementStart.h"
#include "txElementsCall.h"

namespace tavrix::service {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void tTextElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tTextElement*>(Template);
    if (!t) return;
    Lines = t->Lines;
    Append = t->Append;
    KeepExtension = t->KeepExtension;
    File = t->File;
}

bool tTextElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 1) {
        if (key == "append") Append = true;
        else if (key == "dontusetxt") KeepExtension = true;
        else return false;
        return true;
    }
    if (t.size() == 3 && t[1] == "=") {
        for (size_t i = 0; i < Lines.size(); ++i) {
            const std::string k = i == 0 ? "expression" : "expression" + std::to_string(i + 1);
            if (key == k) {
                Lines[i] = t[2];
                return true;
            }
        }
        return false;
    }
    if (t.size() == 4 && t[1] == "=" && key == "file") {
        File = tFileRef{Cut(t[2], MaxFileNameLength), ParseInt(t[3])};
        return true;
    }
    return false;
}

struct tTextElement::tWrite {
    std::string Path, Native;
    bool Append = false;
    std::vector<std::string> Values;  // each with its CR LF
    size_t BadLine = 0;                // the first expression that did not evaluate (from 1), or 0
    // What the worker did: the lines written before a failure, and its errno
    size_t Written = 0;
    int Err = 0;
    kit::tFoundRefusal Refusal;  // why, found beside the file
};

namespace {

// The lines appended, or the file made anew; each one flushed, so a failure keeps the ones before.
void WriteLines(tTextElement::tWrite& w) {
    struct stat st {};
    const bool append = w.Append && !w.Native.empty() && ::stat(w.Native.c_str(), &st) == 0;
    errno = 0;
    const int fd = w.Native.empty() ? -1
                                    : runtime::OpenProjectFile(w.Native, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0640);
    std::unique_ptr<std::FILE, FileCloser> f(fd < 0 ? nullptr : ::fdopen(fd, append ? "ab" : "wb"));
    if (!f) {
        w.Err = errno != 0 ? errno : ENOENT;
        if (fd >= 0) ::close(fd);
        return;
    }
    for (const std::string& value : w.Values) {
        if (std::fwrite(value.data(), 1, value.size(), f.get()) != value.size() || std::fflush(f.get()) != 0) {
            w.Err = errno != 0 ? errno : EIO;
            return;
        }
        ++w.Written;
    }
    // A network share or a quota may refuse the lines only when they reach the disk or the file closes.
    errno = 0;
    const bool synced = ::fsync(::fileno(f.get())) == 0;
    const int syncErr = errno;
    errno = 0;
    if (std::fclose(f.release()) != 0 || !synced) w.Err = !synced && syncErr != 0 ? syncErr : errno != 0 ? errno : EIO;
}

}  // namespace

int32_t tTextElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    if (File.Name == EmptyExpression) {
        kit::GoOn(*this, "text/start/noout");
        return index;
    }
    std::string name;
    if (!kit::EvalStr(*Line, File.Name, name)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(164));
        return index;
    }
    auto w = std::make_shared<tWrite>();
    w->Path = Line->TextFileName(tFileRef{Cut(name, MaxFileNameLength), File.Folder}, KeepExtension);
    kit::MapFirst(*Line, {{w->Path}});
    w->Native = w->Path.empty() ? std::string() : kit::NativePath(w->Path);
    w->Append = Append;
    // The values are the call's as they are now; only the file is written off the engine.
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (Lines[i].empty()) continue;
        std::string value;
        if (!kit::EvalStr(*Line, Lines[i], value)) {
            w->BadLine = i + 1;
            break;
        }
        w->Values.push_back(value + "\r\n");
    }
    write_ = w;
    handOff_ = std::make_unique<kit::tWorkerHandOff>();
    if (handOff_->Start(*this, "", [w](kit::tWorkerResult&) {
            WriteLines(*w);
            if (w->Err != 0) w->Refusal = kit::FindRefusal(w->Err, w->Native, kit::tFileUse::Write);
        }))
        return index;
    const std::unique_ptr<kit::tWorkerHandOff> refused = std::move(handOff_);
    write_.reset();
    kit::FailStart(*this, *refused, "errFile", Line->Text(1211) + w->Path);
    return index;
}

bool tTextElement::OnLineEvent(uint16_t Code) {
    if (Code != 256 || !handOff_ || !write_) return false;
    kit::tWorkerResult done;
    if (!handOff_->Finish(*this, done)) return false;
    handOff_.reset();
    const std::shared_ptr<tWrite> w = std::move(write_);
    Finish(*w);
    return true;
}

void tTextElement::Finish(const tWrite& w) {
    for (size_t i = 0; i < w.Written; ++i)
        if (OnStatus)
            OnStatus(Name + ": " + w.Values[i].substr(0, w.Values[i].size() - 2) + Line->Text(166) + w.Path);
    if (w.Err != 0) {
        kit::FailFile(*this, "errFile", Line->Text(1211), w.Path, w.Refusal);
        return;
    }
    if (w.BadLine != 0) {
        kit::Fail(*this, "errWrongExpr", std::to_string(w.BadLine) + ". " + Line->Text(165));
        return;
    }
    kit::GoOn(*this, "text/start/noout");
}

void tTextElement::Stop() {
    if (!handOff_ || !handOff_->Running()) return;
    // The worker finishes on its own; its result no longer reaches this run.
    handOff_.reset();
    write_.reset();
    Line->ThreadActive = false;
    Line->CurrentElement = nullptr;
    Line->PostNextElement();
}

}  // namespace tavrix::service
