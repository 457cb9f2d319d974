#pragma once
// The parts of a call's start that take long: the line's own copy of the number's projects,
// then the tables of its table elements opened and the libraries of its DLL elements loaded.
// The engine lists the work (tLine::ListTables, ListLibraries), a thread of its own does it
// (Run) and the engine hands the results to the line and its elements when the line's event
// says it is done (tLine::TakeCopiedProjects, TakeTables, TakeLibraries); nothing else is
// shared meanwhile.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavrix/desktopdb/DesktopDb.h"
#include "tavrix/platform/SharedLibrary.h"
#include "tavrix/platform/Status.h"
#include "txElementProject.h"

namespace tavrix::platform {
class Registry;
}

namespace tavrix::service {

class tDatenbankElement;
class tDLLElement;
class tElementLine;

// The line's copy of a number's projects. Master is the number's list as it was when the call
// was taken; it is only read, and held so that a reload or an edit that replaces it meanwhile
// cannot free it under the copy (the engine then sees that it was replaced).
struct tProjectsCopy {
    std::shared_ptr<const tProjektListe> Master;
    tProjektListe Projects;  // the copies, their elements already the line's
    std::string Error;       // why a project could not be copied; then Projects is empty

    void Run(tElementLine& line);
};

struct tCallWork {
    struct tTable {
        std::shared_ptr<desktopdb::tDbfTable> Table;
        std::string Name;                         // as the refusal names it
        std::optional<desktopdb::DbError> Error;  // the first failure ends the work
        std::vector<tDatenbankElement*> Elements;  // the engine's only
    };
    struct tLibrary {
        std::string Name;  // as the elements name it
        bool HasFolder = false;
        std::vector<std::pair<std::string, std::string>> Places;  // as stored, native (empty: unmapped)
        platform::Registry* Names = nullptr;                        // the library name table
        // Results.
        std::unique_ptr<platform::SharedLibrary> Module;
        platform::Status Status;
        std::string Tried, Errors, Refusal;
        std::vector<tDLLElement*> Elements;  // the engine's only
    };
    std::vector<tTable> Tables;
    std::vector<tLibrary> Libraries;

    // Opens and loads, in order; the tables stop at the first that fails.
    void Run();
    bool Empty() const { return Tables.empty() && Libraries.empty(); }
};

// A preparation handed to its thread: the projects' copy when Copy is set, else Work. The
// thread posts the line's event under Lock, and not at all once the line let it go (the call
// ended, or the line is gone). The line is only named to the copies, never used by the thread.
struct tCallPreparation {
    std::mutex Lock;
    bool Done = false;
    bool Abandoned = false;
    std::unique_ptr<tProjectsCopy> Copy;
    bool ActiveStart = false;  // else an offered call's
    tCallWork Work;

    void Run(tElementLine& line) {
        if (Copy)
            Copy->Run(line);
        else
            Work.Run();
    }
};

// A preparation that makes the line's copy of master.
inline std::shared_ptr<tCallPreparation> CopyPreparation(std::shared_ptr<const tProjektListe> master,
                                                         bool activeStart) {
    auto preparation = std::make_shared<tCallPreparation>();
    preparation->Copy = std::make_unique<tProjectsCopy>();
    preparation->Copy->Master = std::move(master);
    preparation->ActiveStart = activeStart;
    return preparation;
}

// The outcome of an active start whose tables and libraries are being opened: 0 once the
// project runs, -24 when it could not start. Given by the engine; a program's request thread
// may wait for it, the engine never.
class tActiveStartAnswer {
public:
    void Give(int32_t result);
    // A blocking call: for a thread other than the engine's.
    int32_t Wait();

private:
    std::mutex lock_;
    std::condition_variable given_;
    std::optional<int32_t> result_;
};

// The line's event that a call's preparation is done.
inline constexpr uint16_t kEvCallPrepared = 261;
// The line's event that the closing announcement's start was read.
inline constexpr uint16_t kEvClosingSpeechRead = 262;

}  // namespace tavrix::service
