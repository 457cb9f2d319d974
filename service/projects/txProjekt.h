#pragma once
// Projects and numbers: reading a project file with its sub-projects into the element kit's
// project records (tProjektObj::LoadFromFile, txProjektLoader.cpp), the per-call copies a line
// gets, the server libraries loaded for good, and the called-number filter.
#include <string>
#include <string_view>

#include "txElementProject.h"

namespace tavrix::service {

class tElementLine;

// Loads the DLL of a DLL element once per exact name for the whole service; a failed name stays
// failed (no second attempt). The element gets the module (none after a failure) and the error.
void LoadServerDll(tElement& element, const std::string& name, const tProjektObj& project,
                   tProjectServices& Services);

// The line's own copy of Template, entered into Liste. On any failure nothing is entered and
// nullptr is returned (ErrorText says why): a line never runs a partial copy.
tProjektObj* CloneProjectForLine(const tProjektObj& Template, tProjektListe& Liste, tElementLine& Line,
                                 std::string* ErrorText = nullptr);

// Called-number filter: "*" matches all; else comma-separated items (blanks kept), each a
// number or a byte-wise range lo-hi whose matches are at least as long as either bound.
bool NumberMatches(std::string_view Filter, std::string_view Number);

}  // namespace tavrix::service
