// tTextElement: evaluates its expressions and writes one CR LF line per value, flushing each so
// a later failure keeps what was already written.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include "ProjectFiles.h"
#include "txElementKit.h"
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

int32_t tTextElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    if (File.Name != EmptyExpression) {
        std::string name;
        if (!kit::EvalStr(*Line, File.Name, name)) {
            kit::Fail(*this, "errWrongExpr", Line->Text(164));
            return index;
        }
        const std::string path = Line->TextFileName(tFileRef{Cut(name, MaxFileNameLength), File.Folder}, KeepExtension);
        const std::string native = path.empty() ? std::string() : kit::NativePath(path);
        struct stat st {};
        const bool append = Append && !native.empty() && ::stat(native.c_str(), &st) == 0;
        errno = 0;
        const int fd = native.empty() ? -1
                                      : runtime::OpenProjectFile(native, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0640);
        std::unique_ptr<std::FILE, FileCloser> f(fd < 0 ? nullptr : ::fdopen(fd, append ? "ab" : "wb"));
        if (!f) {
            const int code = errno != 0 ? errno : ENOENT;
            if (fd >= 0) ::close(fd);
            kit::FailFile(*this, "errFile", 1211, path, code, native, kit::tFileUse::Write);
            return index;
        }
        for (size_t i = 0; i < Lines.size(); ++i) {
            if (Lines[i].empty()) continue;
            std::string value;
            if (!kit::EvalStr(*Line, Lines[i], value)) {
                f.reset();  // what was written so far stays
                kit::Fail(*this, "errWrongExpr", std::to_string(i + 1) + ". " + Line->Text(165));
                return index;
            }
            value += "\r\n";
            if (std::fwrite(value.data(), 1, value.size(), f.get()) != value.size() || std::fflush(f.get()) != 0) {
                const int code = errno != 0 ? errno : EIO;
                f.reset();
                kit::FailFile(*this, "errFile", 1211, path, code, native, kit::tFileUse::Write);
                return index;
            }
            if (OnStatus) OnStatus(Name + ": " + value.substr(0, value.size() - 2) + Line->Text(166) + path);
        }
        // A network share or a quota may refuse the lines only when the file closes.
        errno = 0;
        if (std::fclose(f.release()) != 0) {
            kit::FailFile(*this, "errFile", 1211, path, errno != 0 ? errno : EIO, native, kit::tFileUse::Write);
            return index;
        }
    }
    kit::GoOn(*this, "text/start/noout");
    return index;
}

}  // namespace tavrix::service
