/*
 * Builds a line's own working copy of a loaded project and tests called numbers against a filter.
 * The copy is filled completely, main element list first, then the groups, then the settings, and
 * enters the line's list only at the end, so an exception on the way leaves that list untouched.
 */
#include "txProjekt.h"

#include "txElementLine.h"
#include "txElementStart.h"
#include "txElementsCall.h"
#include "txElementsCore.h"

namespace tavrix::service {

// ---- Per-call copy -------------------------------------------------------------------------

namespace {

// The status callbacks keep a reference to line, so the line must outlive the copied elements.
void CopyList(const tElementList& from, tElementList& to, tElementLine& line, tProjektObj& copy) {
    for (const tElement& t : from) {
        std::unique_ptr<tElement> e = t.Create();
        // A start that runs again after waiting for a worker said its lines the first time.
        e->OnStatus = [&line](const std::string& text) {
            if (!kit::ReplayingStart(line)) line.StatusOutput(text);
        };
        e->OnStatus2 = [&line](const std::string& text) {
            if (!kit::ReplayingStart(line)) line.StatusOutput2(text);
        };
        tElement& added = to.Items(to.Add(std::move(e)));
        added.CopyFrom(&t);
        added.Line = &line;
        added.Elements = &to;
        // StartElement comes from the main list alone, and the first start found there wins;
        // starts in groups are passed over.
        if (&to == &copy.Elements && !copy.StartElement) copy.StartElement = AsProjectStart(added);
    }
    // A second pass, so that the list is complete before links are resolved.
    for (tElement& e : to) e.ResolveLinks();
}

}  // namespace

tProjektObj* CloneProjectForLine(const tProjektObj& Template, tProjektListe& Liste, tElementLine& Line,
                                 std::string* ErrorText) {
    try {
        auto copy = std::make_unique<tProjektObj>(Template.FileName);
        CopyList(Template.Elements, copy->Elements, Line, *copy);
        for (const tElementList& group : Template.Groups) {
            tElementList& g = copy->Groups.Items(copy->Groups.Add(std::make_unique<tElementList>()));
            CopyList(group, g, Line, *copy);
        }
        copy->WaveDirs = Template.WaveDirs;
        copy->DbDirs = Template.DbDirs;
        copy->FaxDirs = Template.FaxDirs;
        copy->TextDirs = Template.TextDirs;
        for (const runtime::tDBParamEntry& p : Template.DBParams)
            copy->DBParams.Add(std::make_unique<runtime::tDBParamEntry>(p));
        // Pointers to the shared variables, unlike the database parameters above, which are
        // duplicated: the line's copy works on the same values as the template.
        copy->GlobalVars = Template.GlobalVars;
        copy->GlobalVarObj = Template.GlobalVarObj;
        copy->GlobalVarFile = Template.GlobalVarFile;
        copy->ClosingSpeech = Template.ClosingSpeech;
        copy->Name = Template.Name;
        copy->DisableEvents = Template.DisableEvents;
        copy->CallControl = Template.CallControl;
        copy->CallControlEvent = Template.CallControlEvent;
        copy->CallControlMask = Template.CallControlMask;
        copy->TransferComplete = Template.TransferComplete;
        copy->TransferCompleteEvent = Template.TransferCompleteEvent;
        copy->HoldRetrieve = Template.HoldRetrieve;
        copy->HoldRetrieveEvent = Template.HoldRetrieveEvent;
        tProjektObj* entered = Liste.Enter(std::move(copy));
        if (!entered && ErrorText) *ErrorText = "the line already holds a copy of " + Template.FileName;
        return entered;
    } catch (const std::exception& e) {
        if (ErrorText) *ErrorText = "copy of " + Template.FileName + " failed: " + e.what();
        return nullptr;
    }
}

// ---- Numbers ---------------------------------------------------------------------------------

namespace {

bool ItemMatches(std::string_view item, std::string_view number) {
    const size_t dash = item.find('-');
    if (dash == std::string_view::npos) return item == number;
    const std::string_view lo = item.substr(0, dash);
    const std::string_view hi = item.substr(dash + 1);
    // Bounds compare as text: 100-199 takes 150 and also 1500, while 10-1999 refuses 150, which is
    // shorter than the upper bound.
    return number >= lo && number <= hi && number.size() >= lo.size() && number.size() >= hi.size();
}

}  // namespace

bool NumberMatches(std::string_view Filter, std::string_view Number) {
    if (Filter == "*") return true;
    size_t start = 0;
    while (true) {
        // With "100,200-299" and the number 250 the first item fails, start becomes 4 and the
        // range matches. An empty filter is one empty item, which matches just an empty number.
        const size_t comma = Filter.find(',', start);
        if (ItemMatches(Filter.substr(start, comma - start), Number)) return true;
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

}  // namespace tavrix::service
