// Reading a project file into a template project, with its sub-projects, shared global
// variables and server DLLs.
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <sstream>
#include <typeinfo>

#include "NamedFiles.h"
#include "ParserVars.h"
#include "ProjectFiles.h"
#include "RunningLog.h"
#include "oisdn32.h"
#include "tavrix/platform/Registry.h"
#include "tavrix/platform/SharedLibrary.h"
#include "txElementFactory.h"
#include "txElementsCall.h"
#include "txElementsCore.h"
#include "txProjekt.h"
#include "txRecDef.h"

namespace tavrix::service {
namespace {

// The build number in characters 5 to 7 of a version text ("III/338" -> 338); none when they
// are no number.
std::optional<int> BuildOf(const std::string& version) {
    // substr throws its own exception when it starts beyond the end, and the handler below catches
    // format errors alone; five characters guarantee at least one to convert.
    if (version.size() < 5) return std::nullopt;
    try {
        return ParseInt(version.substr(4, 3));
    } catch (const tFormatError&) {
        return std::nullopt;
    }
}

// Searching backwards from position 0 can match at the start only, so this is a plain prefix test.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Versions IV and V, and III from the given build on.
bool VersionFrom(const std::string& version, int build) {
    // The build is not looked at for these. For III it decides: with build 318, "III/338" passes
    // and "III/317" does not, nor does a text without a readable build.
    if (StartsWith(version, "IV") || StartsWith(version, "V")) return true;
    if (!StartsWith(version, "III")) return false;
    const std::optional<int> b = BuildOf(version);
    return b && *b >= build;
}

// One pass over the file: the line reader and what the element readers are told.
struct tFileReader {
    std::istream& File;
    tProjektObj& Project;
    tProjektListe& Liste;
    // The caller's counter, so the count reached is visible there even when reading stops at an
    // error.
    int32_t& ElementCount;
    int Line = 0;
    // Off while the version line itself is read; the header switches it on for the lines after it.
    bool Escapes = false;
    tParseContext Context;
    tTokens Tokens;

    bool Next() { return runtime::TokenizeScriptLine(File, Tokens, Line, Escapes); }

    // 0 when the file was read to "end_project", else the line of the format error.
    int Read() {
        try {
            return ReadHeader() ? ReadBody() : Line;
        } catch (const std::exception&) {
            // A value no reader could convert: a format error at this line, never a half
            // finished load that escapes.
            return Line;
        }
    }

    // The version line is optional. Without one the first line must already be the two-token
    // project line, and Escapes and the parse context keep their defaults.
    bool ReadHeader() {
        if (!Next()) return false;
        if (Tokens[0] == "voice_version") {
            if (Tokens.size() < 3) return false;
            // The two version limits are independent: a file of "III/315" is read in the legacy
            // format (below 318) but with escapes on (314 or later).
            Context.LegacyProjectFormat = !VersionFrom(Tokens[2], 318);
        }
        if (Tokens.size() == 3) {
            if (LowerAscii(Tokens[0]) != "voice_version" || Tokens[1] != "=") return false;
            Escapes = VersionFrom(Tokens[2], 314);
            if (!Next()) return false;
        }
        return Tokens.size() == 2 && LowerAscii(Tokens[0]) == "project";
    }

    int ReadBody() {
        // Elements before the first group line belong to the project itself. Each group line opens
        // a new list that takes the elements after it, and nothing switches back to the main list.
        tElementList* current = &Project.Elements;
        while (true) {
            const bool more = Next();
            // The last line may be "end_project" itself: its tokens are there though the file ended.
            if (!Tokens.empty() && LowerAscii(Tokens[0]) == "end_project") return 0;
            if (!more) return Line;
            const std::string key = LowerAscii(Tokens[0]);
            if (key == "group") {
                current = &Project.Groups.Items(Project.Groups.Add(std::make_unique<tElementList>()));
            } else if (key == "element") {
                // Counted before the type is looked up, so elements of unknown types are in the
                // count as well.
                ++ElementCount;
                const tElementType* type = nullptr;
                // Expects "element n of keyword"; n is not checked. If the type stays unknown, no
                // element is made and this loop runs over its parameter lines, ignoring keys it
                // does not handle.
                if (Tokens.size() == 4 && LowerAscii(Tokens[2]) == "of") type = FindElementType(Tokens[3]);
                if (type && !ReadElement(*type, *current)) return Line;
            }
        }
    }

    // Reads up to the element's own "end" line. The element is in the list before its parameters
    // are parsed, so after an error it stays there partly filled and the load as a whole reports
    // failure.
    bool ReadElement(const tElementType& type, tElementList& list) {
        tElement& e = list.Items(list.Add(type.Create()));
        e.Elements = &list;
        // The cast is unchecked and relies on type number 4 creating a tstartelement.
        if (type.Number == 4) static_cast<tstartelement&>(e).Project = &Project;
        SetFlag(type.Flag);
        while (true) {
            // The file ending inside an element is a format error.
            if (!Next()) return false;
            if (LowerAscii(Tokens[0]) == "end") return true;
            try {
                e.ParseParam(Tokens, Context);  // keys nobody knows are skipped
            } catch (const tFormatError&) {
                return false;
            }
        }
    }

    // Flags are set here and not cleared, and they belong to the list: one element in a main
    // project or sub-project is enough to turn a feature on for all of them.
    void SetFlag(tProjectFlag flag) {
        switch (flag) {
        case tProjectFlag::SpeechRecognition: Liste.UsesSpeechRecognition = true; break;
        case tProjectFlag::TextToSpeech: Liste.UsesTextToSpeech = true; break;
        case tProjectFlag::Conference: Liste.UsesConference = true; break;
        case tProjectFlag::PopUp: Liste.UsesPopUp = true; break;
        case tProjectFlag::ACD: Liste.UsesACD = true; break;
        case tProjectFlag::HomeBus: Liste.UsesHomeBus = true; break;
        case tProjectFlag::None: break;
        }
    }
};

template <class T>
bool IsExactly(const tElement& e) {
    // Compares the dynamic type itself, so classes derived from T do not count, unlike with
    // dynamic_cast.
    return typeid(e) == typeid(T);
}

// Loads every sub-project not yet in the list; false with ErrorText at the first that fails.
bool LoadSubProjects(const tProjektObj& p, tProjektListe& Liste, int32_t& ElementCount,
                     std::string& ErrorText, tProjectServices& Services) {
    // The names are collected first, so loading starts after the walk over the elements has ended.
    std::vector<std::string> files;
    p.ForEachElement([&](tElement& e) {
        if (IsExactly<tProjektElement>(e)) files.push_back(static_cast<tProjektElement&>(e).ProjectFile);
    });
    for (const std::string& file : files) {
        // This also ends circles: a project enters the list before its file is parsed, so if A
        // names B and B names A, B finds A already there and skips it.
        if (file.empty() || Liste.IndexOf(file) >= 0) continue;
        // LoadFromFile resets the counter it is given, so each sub-project needs one of its own.
        // With 10 own elements and sub-projects of 4 and 6 the total becomes 20.
        int32_t count = 0;
        if (!tProjektObj::LoadFromFile(std::make_unique<tProjektObj>(file), Liste, count, ErrorText, Services))
            return false;
        ElementCount += count;
    }
    return true;
}

// A global-variable file that does not exist yet is a new one; anything else that stops the
// reading is a file whose values would be lost by the next save.
bool Missing(const std::string& native) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link whose target is gone counts as present.
    // Errors other than ENOENT, such as a denied access, also mean "not missing".
    return ::lstat(native.c_str(), &st) != 0 && errno == ENOENT;
}

void SayUnreadableGlobals(const std::string& native) {
    std::string bytes;
    int err = 0;
    // Reads the file once more just to learn the reason; if that succeeds, the message goes out
    // without one.
    const std::string why = runtime::ReadProjectFile(native, bytes, err) ? "" : ": " + runtime::FileErrorText(err, native);
    runtime::RunningLog("global variables " + native + " cannot be read" + why +
                        "; the file is left as it is and not saved");
}

void LoadGlobalVariables(tProjektObj& p, const std::string& name, tProjectServices& S) {
    p.GlobalVarFile = S.DataDir + "comglobs\\" + runtime::GlobalVarFileName(name);
    // Projects naming the same file share one variable object, so look for an existing one before
    // creating it.
    tGlobaleVariablenObj* shared = nullptr;
    for (tGlobaleVariablenObj& g : S.GlobalVarFiles)
        if (g.FileName == p.GlobalVarFile) shared = &g;
    std::unique_ptr<tGlobaleVariablenObj> created;
    if (!shared) {
        created = std::make_unique<tGlobaleVariablenObj>(p.GlobalVarFile);
        shared = created.get();
    }
    p.GlobalVars = &shared->Variables;
    p.GlobalVarObj = shared;
    // Read again on every load, into the shared list: constants keep their first value.
    std::string native;
    if (S.NativePath(p.GlobalVarFile, native)) {
        // Counted before the wait: a save handed over after it is seen at the hand-over.
        shared->LastReadFrom = native;
        shared->SavesBeforeRead = runtime::VarFileSaves(native);
        runtime::WaitForVarFileSaves(native);
        const bool read = runtime::ReadVarFileLines(native, shared->LastRead);
        if (read) {
            for (const std::string& refused : runtime::ApplyVarFileLines(shared->LastRead, shared->Variables))
                runtime::RunningLog("global variables " + native + ": " + refused +
                                    "; not read, its line stays in the file as it is");
            shared->Base.Read(shared->LastRead);
        }
        // Worked out anew on each load. A file that does not exist yet gives read false and
        // Missing true, so it is not marked unreadable.
        shared->Unreadable = !read && !Missing(native);
        if (shared->Unreadable) SayUnreadableGlobals(native);
    }
    // Only ownership moves; the object keeps its address, so the pointers already stored in p stay
    // good.
    if (created) S.GlobalVarFiles.Add(std::move(created));
}

void SetUpStartElement(tProjektObj& p, tProjektListe& Liste, tProjectServices& S) {
    for (tElement& e : p.Elements) {
        if (tstartelement* start = AsProjectStart(e)) {
            p.StartElement = start;
            break;
        }
    }
    // Reported, but no load error: the project stays loaded, without global variables or server
    // DLLs set up here.
    if (!p.StartElement) {
        S.Message(p.Name + ": " + S.Text(39) + p.FileName);
        return;
    }
    bool accepts = false;
    p.ForEachElement([&](tElement& e) { accepts = accepts || dynamic_cast<tAnnehmenElement*>(&e); });
    // Overwritten by each project that has a start element. Sub-projects are set up before the
    // project naming them, so the outer project has the last word.
    Liste.NoAcceptElement = !accepts;
    const tstartelement& start = *p.StartElement;
    if (!start.GlobalVarFileName.empty()) {
        LoadGlobalVariables(p, start.GlobalVarFileName, S);
    } else {
        p.GlobalVarFile.clear();
        p.GlobalVars = nullptr;
    }
    p.ClosingSpeech = start.Speech;
    if (start.DllServerStart) {
        p.ForEachElement([&](tElement& e) {
            if (const std::string* name = e.ServerLibraryName()) LoadServerDll(e, *name, p, S);
        });
    }
}

void SetUpFolders(tProjektObj& p, const tProjectServices& S) {
    const std::string folder = p.Folder();
    for (const char* sub : {"wave", "wavein", "db", "sff", "misc"}) {
        std::string native;
        if (S.NativePath(folder + sub, native)) ::mkdir(native.c_str(), 0775);  // one level; failures ignored
    }
    const std::string own = p.FolderIn(S.DataDir);
    p.WaveDirs = {own + "wave\\", own + "wavein\\", S.DataDir + "comwave\\"};
    p.DbDirs = {own + "db\\", S.DataDir + "comdb\\"};
    p.FaxDirs = {own + "sff\\", S.DataDir + "comsff\\"};
    p.TextDirs = {own + "misc\\", S.DataDir + "commisc\\", own + "sff\\", S.DataDir + "comsff\\"};
}

}  // namespace

// Enters the project into Liste, parses it, loads its sub-projects and only then sets up its start
// element. ElementCount includes the sub-projects loaded on the way. A project already in the list
// is a success with count 0. After a failed parse or sub-project the entry remains in Liste, so a
// caller should give up the whole list.
bool tProjektObj::LoadFromFile(std::unique_ptr<tProjektObj> project, tProjektListe& Liste,
                               int32_t& ElementCount, std::string& ErrorText, tProjectServices& S) {
    ElementCount = 0;
    if (!project || Liste.IndexOf(project->FileName) >= 0) return true;
    if (project->FileName.empty()) {
        ErrorText = S.Text(805);
        return false;
    }
    std::string native, bytes;
    int err = 0;
    // If the path cannot be translated, nothing is read and err stays 0, so the message carries no
    // file error.
    if (!S.NativePath(project->FileName, native) || !runtime::ReadProjectFile(native, bytes, err)) {
        ErrorText = S.Text(806) + StoredPathIn(S.DataDir, project->FileName);
        if (err != 0) ErrorText += " (" + runtime::GermanFileError(err, native) + ")";
        return false;
    }
    std::istringstream file(bytes);
    // The result of Enter is used unchecked because the IndexOf test above found no project of
    // this name.
    tProjektObj& p = *Liste.Enter(std::move(project));
    tFileReader reader{file, p, Liste, ElementCount, 0, false, {}, {}};
    reader.Context.SystemMessage = S.SystemMessage;
    const int errorLine = reader.Read();

    if (errorLine == 0) {
        if (!LoadSubProjects(p, Liste, ElementCount, ErrorText, S)) return false;
        SetUpStartElement(p, Liste, S);
    }
    // Runs after a format error too, for the elements read up to that line.
    p.ForEachElement([](tElement& e) { e.ResolveLinks(); });
    if (errorLine != 0) {
        ErrorText = S.Text(42) + ": " + p.Name + ", " + S.Text(312) + std::to_string(errorLine);
        S.Message(ErrorText);
    }
    SetUpFolders(p, S);
    return errorLine == 0;
}

// ---- Server DLLs ---------------------------------------------------------------------------

void LoadServerDll(tElement& element, const std::string& name, const tProjektObj& project,
                   tProjectServices& S) {
    // A name that failed before has an entry as well, with an empty module; finding it here is
    // what prevents a second attempt.
    for (tDLLObj& d : S.ServerDlls) {
        if (d.FileName == name) {
            element.SetServerLibrary(d.Module.get(), 0);
            return;
        }
    }
    for (const auto& [held, module] : S.HeldDlls) {
        if (held == name) {
            element.SetServerLibrary(module, 0);
            return;
        }
    }
    // Entered before the first attempt, so that a failure is remembered too.
    tDLLObj& dll = S.ServerDlls.Items(S.ServerDlls.Add(std::make_unique<tDLLObj>(name)));
    platform::Registry& reg = S.Registry ? *S.Registry : platform::Registry::instance();
    std::vector<std::string> stored;
    const bool hasFolder = name.find_first_of("\\/:") != std::string::npos;
    if (hasFolder) {
        stored = {name};
    } else {
        // A bare name is tried in the project's own misc folder first, then in the common one; a
        // name with a folder or drive is tried as given.
        stored = {project.FolderIn(S.DataDir) + "misc\\" + name, S.DataDir + "commisc\\" + name};
    }
    platform::Status status;
    for (const std::string& path : stored) {
        std::string native;
        if (!S.NativePath(path, native)) continue;
        if ((dll.Module = platform::SharedLibrary::openDll(native, reg, &status))) break;
    }
    // Last, the bare name through the system's search (and the library table).
    if (!dll.Module && !hasFolder) dll.Module = platform::SharedLibrary::openDll(name, reg, &status);
    int32_t code = 0;
    if (!dll.Module) {
        // The general load error stands in when no attempt left a code in status.
        code = status.ok() ? platform::kLibraryLoadError : status.code();
        runtime::RunningLog("LoadLibrary " + name + ": " + status.message());
        S.Message(project.Name + ": " + S.Text(37) + name + S.Text(38) + std::to_string(code));
    }
    element.SetServerLibrary(dll.Module.get(), code);
}

}  // namespace tavrix::service
