#pragma once
// One configured number: its settings and the projects read for it.
#include <cstdint>
#include <memory>
#include <string>

#include "TDateTime.h"
#include "txProjekt.h"
#include "txServelWatch.h"
#include "txServiceRecords.h"

namespace tavrix::service {

class tRufnummerObj {
public:
    tRufnummerObj() = default;
    // Starts with a placeholder project for the settings' file, so Projekt is never null before
    // the first load.
    explicit tRufnummerObj(const ProjektEinstellRec& settings);
    // Big projects are freed beside the engine.
    ~tRufnummerObj();
    tRufnummerObj(const tRufnummerObj&) = delete;
    tRufnummerObj& operator=(const tRufnummerObj&) = delete;

    // Reads the number's project with its sub-projects into a new project list. On success
    // the new list replaces Projekte, Projekt is its main project and Settings.ElementCount the
    // loader's count; on failure the number keeps what it had and ErrorText says why.
    bool LoadProjects(tProjectServices& Services, std::string& ErrorText);
    // Takes the projects another object of the same settings loaded (a reload reads them into a
    // copy of the entry on a thread of its own); read keeps none. The projects replaced are freed
    // beside the engine when they are big.
    void TakeProjects(tRufnummerObj& read);

    ProjektEinstellRec Settings;
    tProjektObj* Projekt = nullptr;  // owned through Projekte once loaded
    // Shared: a line copying the projects off the engine holds the list it copies, so that a
    // reload or an edit replacing it meanwhile neither frees nor changes what is being read.
    // Nothing changes a list once it is here.
    std::shared_ptr<tProjektListe> Projekte = std::make_shared<tProjektListe>();
    runtime::TDateTime LastCycleStart = 0;
    int32_t Reserved = 0;
    bool Loaded = false;  // set by the engine after a successful load
    int32_t CallCount = 0;  // calls and starts of this entry (QX_LocalStarts)
    std::unique_ptr<tChangeWatch> ChangeHandle;  // none = no watch

private:
    std::unique_ptr<tProjektObj> unloaded_;
};

}  // namespace tavrix::service
