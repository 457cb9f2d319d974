/*
 * Handles the start element, which holds settings of the whole project and reads and writes the
 * project's database list inside its own block. That list belongs to the project, not to the
 * element, so the methods reach it through Project and have to cope when there is none. Saving
 * first marks the entries in use, then writes them between two parts of the field table. Editing
 * works on a copy of the list, and a snapshot kept in element copies lets Assign restore it and
 * IsEqual notice a change. Searching also covers a description text file kept beside the project.
 */
#include "txelemenStart.h"
#include "ElementDialogsFlow.h"

#include <fstream>
#include <sstream>

#include "DesignerUtils.h"
#include "ElementProject.h"
#include "NamedFiles.h"
#include "tavrix/platform/PathMap.h"
#include "txRecDef.h"

namespace tavrix::designer {
namespace {

// Fields written before the database entries; the rest follow them.
constexpr size_t FieldsBeforeDBParams = 5;

// A token that is no number gives false and leaves value as it was. ParseDBParams uses it for the
// port and for the connection kind.
bool ToPort(const std::string& token, uint16_t& value) {
    int32_t n = 0;
    if (!TryParseInt(token, n)) return false;
    value = static_cast<uint16_t>(n);
    return true;
}

// The description file of the project: misc\<project>.txt beside the project file.
std::string DescriptionFile(const tElementProject& project) {
    // Only the last backslash splits the path, and the folder part keeps it: "shop\main.trx" gives
    // "shop\misc\main.txt", and a bare "main.trx" gives "misc\main.txt".
    const std::string& file = project.ProjectFile;
    const size_t slash = file.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    return folder + "misc\\" + runtime::ChangeFileExtension(name, ".txt");
}

// Reads the file anew at each call. A missing project, an unmapped path or an unreadable file
// simply counts as no match.
bool DescriptionContains(const tElementProject* project, std::string_view text) {
    if (!project || !project->Paths || project->ProjectFile.empty()) return false;
    std::string native;
    if (!project->Paths->toNative(DescriptionFile(*project), native).ok()) return false;
    std::string bytes, why;
    if (!runtime::ReadNamedFile(native, bytes, why)) return false;  // searching only: no box
    std::istringstream in(bytes);
    std::string line;
    // Lines are tested one at a time, so a text that runs across a line break is not found.
    while (in && runtime::ReadTextLine(in, line))
        if (ContainsNoCase(line, text)) return true;
    return false;
}

}  // namespace

std::span<const tField<tStartElement>> tStartElement::Fields() {
    using E = tStartElement;
    using F = tLineForm;
    using W = tWriteRule;
    constexpr auto Exact = tKeyCase::Exact;
    // Row order matters here: SaveOwnLines cuts the table after the first FieldsBeforeDBParams
    // rows, now globalvarfile to dll_server_start. A row added or removed above the marker needs
    // that constant changed too, or the database entries move to another place in the block.
    static const tField<E> fields[] = {
        {.Key = "globalvarfile", .Form = F::Quoted, .Value = &E::GlobalVarFile, .SearchOrder = 3},
        {.Key = "speech", .Form = F::FileRef, .Value = &E::Speech, .Written = W::UnlessEmptyText,
         .SearchOrder = 0, .MaxLength = MaxFileNameLength},
        {.Key = "intvar", .Form = F::RawBlank, .Value = &E::IntVar, .Written = W::UnlessEmptyText,
         .KeyCase = Exact, .SearchOrder = 1},
        {.Key = "strvar", .Form = F::RawBlank, .Value = &E::StrVar, .Written = W::UnlessEmptyText,
         .KeyCase = Exact, .SearchOrder = 2},
        {.Key = "dll_server_start", .Form = F::Flag, .Value = &E::DllServerStart},
        // the database entries stand here
        {.Key = "callcontrol", .Form = F::Flag, .Value = &E::CallControl},
        {.Key = "callcontrolevent", .Form = F::RawBlank, .Value = &E::CallControlEvent,
         .Written = W::UnlessEmptyText, .KeyCase = Exact, .SearchOrder = 6},
        {.Key = "callcontrolmask", .Form = F::IntBlank, .Value = &E::CallControlMask, .IntDefault = -1,
         .KeyCase = Exact},
        {.Key = "showproject", .Form = F::IntBlank, .Value = &E::ShowProject, .Written = W::UnlessDefault,
         .KeyCase = Exact},
        {.Key = "transfercomplete", .Form = F::Flag, .Value = &E::TransferComplete},
        {.Key = "transfercompleteevent", .Form = F::RawBlank, .Value = &E::TransferCompleteEvent,
         .Written = W::UnlessEmptyText, .KeyCase = Exact, .SearchOrder = 5},
        {.Key = "holdretrieve", .Form = F::Flag, .Value = &E::HoldRetrieve},
        {.Key = "holdretrieveevent", .Form = F::RawBlank, .Value = &E::HoldRetrieveEvent,
         .Written = W::UnlessEmptyText, .KeyCase = Exact, .SearchOrder = 4},
        {.Key = "disableevents", .Form = F::Flag, .Value = &E::DisableEvents},
    };
    return fields;
}

// Works in two directions. Copying a live element into a new one finds no snapshot in the source
// and takes one of the project's list; assigning that copy back finds the snapshot and restores
// the list from it.
void tStartElement::Assign(const tElement* Source, bool WithProject) {
    tFieldElement::Assign(Source, WithProject);
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tStartElement&>(*Source);
    CopyWaveFileFrom(s, Speech);
    if (s.SavedDBParams) {
        // Back from a copy (undo): the project's list returns to what the copy kept.
        if (WithProject && Project) CopyDBParams(*s.SavedDBParams, Project->Project().DBParams);
    } else if (s.Project) {
        // A clone is needed, since sharing the live list would let later edits change the snapshot
        // as well.
        SavedDBParams = CloneDBParams(s.Project->Project().DBParams);
    }
}

// Only the snapshot of Other is consulted, so the comparison is not symmetric: call it on the live
// element and pass the copy. Without a snapshot or a project the base class's result stands.
bool tStartElement::IsEqual(const tElement* Other) const {
    if (!tFieldElement::IsEqual(Other)) return false;
    if (!SameClass(Other)) return true;
    const auto& o = static_cast<const tStartElement&>(*Other);
    return !o.SavedDBParams || !Project || SameDBParams(*o.SavedDBParams, Project->Project().DBParams);
}

// Cheapest test first: the description file is opened only if no field matches, and the base class
// is asked last.
bool tStartElement::Search(std::string_view Text) const {
    if (SearchFields(*this, Text, Fields())) return true;
    if (DescriptionContains(Project ? &Project->Project() : nullptr, Text)) return true;
    return tFileElement::Search(Text);
}

bool tStartElement::AcceptsLink(int, int, bool) const { return false; }

bool tStartElement::Edit(int X, int Y) {
    TStartDlg dlg;
    return EditWith<TStartDlg>(
        X, Y, dlg,
        [this](TStartDlg& d) {
            d.BezeichnerEdit = Name;
            d.DateiLabel = GlobalVarFile;
            if (Project) {
                tElementProject& p = Project->Project();
                d.WaveFolders = p.WaveFolders;
                d.ProjectFile = p.ProjectFile;
                // The dialog gets its own copy, so the project's list stays untouched until the
                // second lambda stores the result.
                CopyDBParams(p.DBParams, d.DBParams);
                d.Project = &p.Model();
            }
            d.SpeechRef = Speech;
            d.IntegerEdit = IntVar;
            d.StringEdit = StrVar;
            d.ServerStartRadioButton = DllServerStart;
            d.ProjektStartRadioButton = !DllServerStart;
            d.CallControlCheckBox = CallControl;
            d.CallControlEventIDEdit = CallControlEvent;
            d.HoldRetrieveCheckBox = HoldRetrieve;
            d.HoldRetrieveEventEdit = HoldRetrieveEvent;
            d.TransferCompleteCheckBox = TransferComplete;
            d.TransferCompleteEventIDEdit = TransferCompleteEvent;
            d.OnDiscCheckBox = StopOnDisconnect;
            d.DisableEventsCheckBox = DisableEvents;
            // Each box shows one bit of the mask. The initial -1 has all bits set, so all three
            // boxes start ticked.
            d.ConnectCheckBox = (CallControlMask & 1) != 0;
            d.AlertCheckBox = (CallControlMask & 2) != 0;
            d.ProceedingCheckBox = (CallControlMask & 4) != 0;
            d.ShowProjectComboBox = ShowProject;
        },
        [this](const TStartDlg& d) {
            ShowProject = d.ShowProjectComboBox;
            // The mask is rebuilt from the boxes alone: connect and proceeding give 1 + 4 = 5. An
            // initial -1 therefore comes back as 7 when all three stay ticked.
            CallControlMask = (d.ConnectCheckBox ? 1 : 0) + (d.AlertCheckBox ? 2 : 0) + (d.ProceedingCheckBox ? 4 : 0);
            CallControl = d.CallControlCheckBox;
            CallControlEvent = d.CallControlEventIDEdit;
            HoldRetrieve = d.HoldRetrieveCheckBox;
            HoldRetrieveEvent = d.HoldRetrieveEventEdit;
            TransferComplete = d.TransferCompleteCheckBox;
            TransferCompleteEvent = d.TransferCompleteEventIDEdit;
            StopOnDisconnect = d.OnDiscCheckBox;
            DisableEvents = d.DisableEventsCheckBox;
            IntVar = d.IntegerEdit;
            StrVar = d.StringEdit;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            GlobalVarFile = d.DateiLabel;
            Speech = d.SpeechRef;
            DllServerStart = d.ServerStartRadioButton;
            // An unchanged list is not written again. Without a project there is nowhere to put
            // the dialog's list, and it is dropped.
            if (Project && !SameDBParams(d.DBParams, Project->Project().DBParams))
                CopyDBParams(d.DBParams, Project->Project().DBParams);
            return true;
        });
}

// The database line has no row in the table, so it is tried only after the table and the base
// class have refused the tokens.
bool tStartElement::ParseParam(const tTokens& t) {
    return tFieldElement::ParseParam(t) || ParseDBParams(t);
}

bool tStartElement::ParseDBParams(const tTokens& t) {
    const size_t n = t.size();
    // Counted with the key and "=": 5 tokens is the old form (name, user, password), 7 adds type
    // and connection name, 8 the port, 9 the connection kind. A line of 6 tokens fits neither form
    // and is refused.
    if (n != 5 && (n < 7 || n > 9)) return false;
    if (runtime::LowerAscii(t[0]) != "dbparams" || t[1] != "=") return false;
    // May be null. The line is then still checked and reported as handled, but nothing is stored.
    runtime::tDBParams* params = Project ? &Project->Project().DBParams : nullptr;
    if (n == 5) {
        // Files of old versions name an alias; it is kept as the ODBC entry of that alias.
        static constexpr std::string_view Alias = " (ALIAS)";
        const std::string& name = t[2];
        // "Sales (ALIAS)" is stored as "Sales (ODBC)". Another name in the short form is accepted
        // without storing an entry.
        if (params && name.size() >= Alias.size() && name.ends_with(Alias))
            params->SetParams(name.substr(0, name.size() - Alias.size()) + " (ODBC)", t[3], t[4], -1, "", 0, 0);
        return true;
    }
    int32_t dbType = 0;
    uint16_t port = 0, kind = 0;
    // All numbers are converted before SetParams is called, so a line with a bad number leaves the
    // list as it was. Port and kind stay 0 when their tokens are absent.
    if (!TryParseInt(t[5], dbType)) return false;
    if (n >= 8 && !ToPort(t[7], port)) return false;
    if (n == 9 && !ToPort(t[8], kind)) return false;
    if (params) params->SetParams(t[2], t[3], t[4], dbType, t[6], port, kind);
    return true;
}

void tStartElement::SaveOwnLines(std::ostream& out) const {
    tFileElement::SaveOwnLines(out);
    const auto fields = Fields();
    WriteFields(out, *this, fields.first(FieldsBeforeDBParams));
    WriteDBParams(out);
    WriteFields(out, *this, fields.subspan(FieldsBeforeDBParams));
}

void tStartElement::WriteDBParams(std::ostream& out) const {
    if (!Project) return;
    tElementProject& project = Project->Project();
    // Must come before the loop, which relies on the Valid flags. Although this method is const,
    // it changes those flags in the project's list.
    MarkUsedDBParams(project);
    for (const runtime::tDBParamEntry& e : project.DBParams) {
        if (!e.Valid) continue;
        std::string line = "  dbparams='" + QuotedValue(e.Name) + "' '" + QuotedValue(e.UserName) + "' '" +
                           QuotedValue(e.Password) + "' '" + std::to_string(e.DBType) + "' '" +
                           QuotedValue(e.ConnectionName) + "'";
        // The values are told apart by position, so a kind needs a port before it: kind 2 with
        // port 0 writes '0' '2'. With both 0 the line ends after the connection name and reads
        // back as 7 tokens.
        if (e.ConnectionKind != 0 || e.Port != 0) line += " '" + std::to_string(e.Port) + "'";
        if (e.ConnectionKind != 0) line += " '" + std::to_string(e.ConnectionKind) + "'";
        WriteLine(out, line);
    }
}

void MarkUsedDBParams(tElementProject& project) {
    // All marks are cleared first; otherwise an entry whose last user is gone would still be
    // written.
    for (runtime::tDBParamEntry& e : project.DBParams) e.Valid = false;
    auto mark = [&](tElementList& list) {
        for (const tFileElement& element : list) {
            const std::string name = element.UsedDatabaseEntry();
            if (name.empty()) continue;
            for (runtime::tDBParamEntry& e : project.DBParams) {
                // Names must match exactly, and the search stops at the first match. Of two
                // entries with the same name, only the earlier one is marked.
                if (e.Name != name) continue;
                e.Valid = true;
                break;
            }
        }
    };
    project.ForEachElementList(mark);
}

}  // namespace tavrix::designer
