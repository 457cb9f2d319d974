/*
 * Loads the projects of one configured number and swaps them in whole. A new list is read
 * completely before it replaces the old one, and Projekt, which points into the current list, is
 * reset with each swap.
 */
#include "txProjektNummer.h"

#include <utility>

namespace tavrix::service {

namespace {

// A line copying the list keeps its own hold; what is let go here is freed with the last one.
void LetGo(std::shared_ptr<tProjektListe> projects) {
    // Small lists are simply released here, when the parameter goes out of scope.
    if (projects && ManyElements(*projects)) FreeBeside(std::move(projects));
}

}  // namespace

tRufnummerObj::tRufnummerObj(const ProjektEinstellRec& settings)
    : Settings(settings), unloaded_(std::make_unique<tProjektObj>(settings.project)) {
    Projekt = unloaded_.get();
}

tRufnummerObj::~tRufnummerObj() { LetGo(std::move(Projekte)); }

bool tRufnummerObj::LoadProjects(tProjectServices& Services, std::string& ErrorText) {
    auto list = std::make_unique<tProjektListe>();
    int32_t count = 0;
    if (!tProjektObj::LoadFromFile(std::make_unique<tProjektObj>(Settings.project), *list, count, ErrorText,
                                   Services))
        return false;
    tProjektObj* main = list->Find(Settings.project);
    if (!main) {
        ErrorText = Services.Text(805);
        return false;
    }
    // Moving the list does not move its projects, so main remains valid.
    LetGo(std::exchange(Projekte, std::move(list)));
    Projekt = main;
    // Projekt no longer points at the placeholder, so it can go.
    unloaded_.reset();
    Settings.ElementCount = count;
    return true;
}

void tRufnummerObj::TakeProjects(tRufnummerObj& read) {
    // read is left with an empty list rather than a null one.
    LetGo(std::exchange(Projekte, std::exchange(read.Projekte, std::make_shared<tProjektListe>())));
    Projekt = std::exchange(read.Projekt, nullptr);
    unloaded_.reset();
    Settings.ElementCount = read.Settings.ElementCount;
}

}  // namespace tavrix::service
