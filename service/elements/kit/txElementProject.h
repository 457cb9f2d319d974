#pragma once
// The project as its elements see it: one loaded call application (tProjektObj) with its
// element lists and folders, the projects of a number or of a line (tProjektListe), the
// libraries and global-variable files that projects share through the service, the services the
// loader and the elements use to reach files (tProjectServices), and the worker-thread
// priorities. Plain records: the loader (projects/) fills them, the lines copy them per call.
//
// Copying runs on the engine thread: the shared lists have no lock of their own. A reload reads
// on a thread of its own into lists of its own, which the engine then takes over.
// Paths keep their stored (Windows) form in every field; they meet the file system only through
// the service's path mapper.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tcoll.h"
#include "TxparseVars.h"
#include "txElement.h"
#include "txRecDefLists.h"
#include "txRecDefPrompts.h"

#include "tavrix/platform/SharedLibrary.h"
#include "tavrix/platform/Status.h"

namespace tavrix::platform {
class PathMapper;
class Registry;
}  // namespace tavrix::platform

namespace tavrix::runtime {
class TAnyLanguage;
}

namespace tavrix::service {

class tstartelement;

// A library loaded for the DLL elements of projects that load theirs at project start.
class tDLLObj {
public:
    explicit tDLLObj(std::string fileName) : FileName(std::move(fileName)) {}
    ~tDLLObj();  // traces "FreeLibrary: " + FileName and frees the module when loaded
    tDLLObj(const tDLLObj&) = delete;
    tDLLObj& operator=(const tDLLObj&) = delete;

    std::string FileName;                              // as named in the DLL element
    std::unique_ptr<platform::SharedLibrary> Module;   // none when loading failed
};

// One global-variable file and its variables, shared by every project that names it.
class tGlobaleVariablenObj {
public:
    explicit tGlobaleVariablenObj(std::string fileName) : FileName(std::move(fileName)) {}
    std::string FileName;  // full stored path of the ".GLO" file
    runtime::tVarListExt Variables;
    // The file is there but could not be read at the last load: saving would overwrite
    // values never read, so it is not saved until a load reads it.
    bool Unreadable = false;
    // The lines the last load read, for a reload that read into a list of its own: the engine
    // puts them into the list the running calls share.
    std::vector<std::string> LastRead;
    // Where those lines were read and how many saves of that file had been made before: a save
    // since then came from the shared list, which then holds newer values than the lines.
    std::string LastReadFrom;
    uint64_t SavesBeforeRead = 0;
    // What the file held when the list last read or wrote it: a save writes only what the
    // calls changed since, and keeps what an operator wrote into the file meanwhile.
    runtime::tVarFileBase Base;
};

// What the project loader uses of the service. The engine owns one; its lists outlive projects.
class tProjectServices {
public:
    tProjectServices() = default;
    ~tProjectServices();  // uninstalls its own path mapper from the script functions
    tProjectServices(const tProjectServices&) = delete;
    tProjectServices& operator=(const tProjectServices&) = delete;

    // Makes the service's one path mapper: base = the native data directory, drive roots from
    // the machine store; installs it as Mapper and for the script functions (NativeFilePath).
    void SetUpPathMapper(const std::string& nativeDataDir, platform::Registry& reg);

    std::string DataDir;                          // stored form, ends with a backslash
    const platform::PathMapper* Mapper = nullptr;  // base = the native data directory
    platform::Registry* Registry = nullptr;        // library table; none: the process registry
    const runtime::TAnyLanguage* Language = nullptr;
    SystemMessageFn SystemMessage;                 // may be empty
    runtime::tObjList<tDLLObj> ServerDlls;
    // Libraries the engine holds, for a reload that loads into lists of its own: a name found
    // here is used as it is (a failed one stays failed), never loaded again. Not owned.
    std::vector<std::pair<std::string, platform::SharedLibrary*>> HeldDlls;
    runtime::tObjList<tGlobaleVariablenObj> GlobalVarFiles;

    std::string Text(int index) const;
    void Message(const std::string& text) const {
        if (SystemMessage) SystemMessage(text);
    }
    // A stored path (DataDir + relative, relative to DataDir, or with a drive) as a native one;
    // false when it cannot be mapped (outside the data directory, unknown drive, no mapper).
    bool NativePath(std::string_view stored, std::string& native) const;
    // The same with the mapper's reason; a path to the secrets store (kSecretsRefused) also
    // writes a running-log line.
    platform::Status MapPath(std::string_view stored, std::string& native) const;

private:
    std::unique_ptr<platform::PathMapper> ownMapper_;
};

// tProjectServices::MapPath with the mapper and the data directory's stored form given, for a
// thread that holds copies of them.
platform::Status MapStoredPath(const platform::PathMapper* mapper, std::string_view dataDir, std::string_view stored,
                               std::string& native);

// A stored path as the service reaches it: one that starts at a root or a drive ("\...",
// "/...", "X:...") as it stands, any other below folder.
bool IsAbsoluteStoredPath(const std::string& stored);
std::string StoredPathIn(const std::string& folder, const std::string& stored);

class tProjektObj;

// File names sorted ignoring case, duplicates rejected.
class tProjectNames : public runtime::tSortedColl<std::string> {
public:
    tProjectNames() { Duplicates = false; }

protected:
    int Compare(const std::string& item, const std::string& key) const override;
};

// The projects of one number (or the copies of one line), sorted by file name (names compare
// ignoring case, as Windows file names do); Projekte holds each name's project at its index.
class tProjektListe {
public:
    tProjektListe() = default;
    tProjektListe(const tProjektListe&) = delete;
    tProjektListe& operator=(const tProjektListe&) = delete;

    int Count() const { return Projekte.Count(); }
    const std::string& Names(int index) const;
    int IndexOf(std::string_view fileName) const;  // -1 when absent
    tProjektObj* Find(std::string_view fileName);
    // Enters project under its FileName; nullptr (project dropped) when the name is present.
    tProjektObj* Enter(std::unique_ptr<tProjektObj> project);
    // Frees every project and clears the first six flags (NoAcceptElement stays).
    void Loeschen();
    // Frees this list's projects and takes every project of other (the flags stay as they are).
    void TakeFrom(tProjektListe& other);

    runtime::tObjList<tProjektObj> Projekte;
    bool UsesSpeechRecognition = false;
    bool UsesTextToSpeech = false;
    bool UsesConference = false;
    bool UsesPopUp = false;
    bool UsesACD = false;
    bool UsesHomeBus = false;
    bool NoAcceptElement = false;

private:
    tProjectNames names_;
};

class tProjektObj {
public:
    explicit tProjektObj(std::string fileName);
    tProjektObj(const tProjektObj&) = delete;
    tProjektObj& operator=(const tProjektObj&) = delete;

    // Reads DataDir + project->FileName into project, entered into Liste before reading, and
    // loads the sub-projects into the same list. ElementCount: "element" lines of this file and
    // of the sub-projects this call loaded. ErrorText: set on failure only. A name already in
    // Liste is not read again (true). Never throws for anything found in a file.
    [[nodiscard]] static bool LoadFromFile(std::unique_ptr<tProjektObj> project, tProjektListe& Liste,
                             int32_t& ElementCount, std::string& ErrorText,
                             tProjectServices& Services);

    std::string Name;      // file name without folder and extension
    std::string FileName;  // relative to the data directory, as stored
    std::vector<std::string> WaveDirs;
    std::vector<std::string> DbDirs;
    std::vector<std::string> FaxDirs;
    std::vector<std::string> TextDirs;
    runtime::tVarListExt* GlobalVars = nullptr;  // shared, not owned
    tGlobaleVariablenObj* GlobalVarObj = nullptr;  // the file GlobalVars belong to; not owned
    tElementList Elements;
    runtime::tObjList<tElementList> Groups;
    std::string GlobalVarFile;
    runtime::tFileRef ClosingSpeech;
    tstartelement* StartElement = nullptr;  // an item of Elements
    runtime::tDBParams DBParams;
    bool DisableEvents = false;
    bool CallControl = false;
    std::string CallControlEvent;
    int32_t CallControlMask = -1;
    bool TransferComplete = false;
    std::string TransferCompleteEvent;
    bool HoldRetrieve = false;
    std::string HoldRetrieveEvent;

    // The project's folder relative to the data directory ("" or ending with a backslash).
    std::string Folder() const;
    // The folder below dataDir, or as it stands when the project file was named absolutely.
    std::string FolderIn(const std::string& dataDir) const;
    // Every element of Elements, then of each group in order.
    template <class F>
    void ForEachElement(F&& f) const {
        for (tElement& e : Elements) f(e);
        for (tElementList& g : Groups)
            for (tElement& e : g) f(e);
    }
};

// Whether projects hold more elements than a step frees or copies unnoticed (a few hundred).
bool ManyElements(const tProjektListe& projects);
// A list of many elements takes a long step to free (one of 400,000 elements some tenths of a
// second): the engine hands the last hold of it, or of what holds it, to one thread of the
// process that frees what it is handed, in turn, while the lines go on.
void FreeBeside(std::shared_ptr<void> held);
// Waits until everything handed to FreeBeside so far is freed (a blocking call: the service's end).
void WaitForFreedBeside();

enum class tThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };
// 0..6 in this order; anything else is Idle.
tThreadPriority ThreadPriorityOf(int32_t Setting);
// Applies a priority to the calling thread; false when the system refused it (raising the
// priority needs CAP_SYS_NICE), the thread then runs at the priority it had.
bool ApplyThreadPriority(tThreadPriority Priority);

}  // namespace tavrix::service
