/*
 * Implements what project file elements add to the base element: a second, error output with its
 * own link, the text block in the project file, the file references and the undo snapshots. Links
 * exist in two forms: ParseParam stores list indexes, and ResolveLinks turns them into pointers
 * once the whole list has been read; SaveToText turns the pointers back into numbers. On the
 * diagram, HitTestOutput notes which output was hit and SetLink relies on that note. File
 * references are a folder index plus a name, resolved through the folder lists of the element's
 * project.
 */
#include "txelemen.h"

#include "ElementHost.h"
#include "ElementProject.h"
#include "ElementTypes.h"
#include "tavrix/platform/PathMap.h"
#include "txRecDef.h"
#include "UndoRecorder.h"

namespace tavrix::designer {
namespace {

// The entry of folder in list plus name; "" for a folder outside the list.
std::string Resolve(const std::vector<std::string>& list, int folder, const std::string& name) {
    if (folder < 0 || folder >= static_cast<int>(list.size())) return "";
    // Plain joining, so a list entry has to end with its separator: entry "a\" and name "b.wav"
    // give "a\b.wav".
    return list[static_cast<size_t>(folder)] + name;
}

// A name that keeps a path inside its folder: not rooted, no drive, no ".." component.
bool StaysInside(std::string_view name) {
    if (name.empty() || name.front() == '\\' || name.front() == '/') return false;
    if (name.find(':') != std::string_view::npos) return false;
    size_t start = 0;
    // Checks one component at a time, with either slash as separator: "a\..\b" is refused at its
    // second part, while "a..b" passes because only a component that is exactly ".." counts.
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

bool NameStaysInside(std::string_view name) { return StaysInside(name); }

// Compares addresses, not contents, so an equal copy is not found; -1 also stands for a null list
// or element.
int IndexOfElement(const tElementList* list, const tElement* element) {
    if (!list || !element) return -1;
    for (int i = 0; i < list->Count(); ++i)
        if (&(*list)[i] == element) return i;
    return -1;
}

void tFileElement::Assign(const tElement* Source, bool WithProject) {
    tElement::Assign(Source, WithProject);
    // Guards the cast below; a source of another class contributes only the base fields.
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tFileElement&>(*Source);
    if (WithProject) Project = s.Project;
    ErrorOutputPicture = s.ErrorOutputPicture;
    // Copies the pointer, so the copy links to the same target until RemapLinks redirects it.
    ErrorElement = s.ErrorElement;
    ErrorGotoIndex = s.ErrorGotoIndex;
    ErrorOutputHit = s.ErrorOutputHit;
    StopOnDisconnect = s.StopOnDisconnect;
}

bool tFileElement::IsEqual(const tElement* Other) const {
    if (!tElement::IsEqual(Other)) return false;
    if (!SameClass(Other)) return true;
    const auto& o = static_cast<const tFileElement&>(*Other);
    return ErrorOutputPicture == o.ErrorOutputPicture && ErrorElement == o.ErrorElement &&
           ErrorGotoIndex == o.ErrorGotoIndex && ErrorOutputHit == o.ErrorOutputHit &&
           StopOnDisconnect == o.StopOnDisconnect;
}

bool tFileElement::InErrorOutputBox(int X, int Y) const {
    const tPoint p = ErrorConnectorTopLeft();
    return InBox(X, Y, p.X, p.Y, p.X + ErrW(), p.Y + OutH());
}

int tFileElement::HitTestOutput(int X, int Y, bool Unlink) {
    // Cleared before every test, since a stale hit from an earlier click would make SetLink change
    // the error link instead of the normal one.
    ErrorOutputHit = false;
    const int hit = tElement::HitTestOutput(X, Y, Unlink);
    // The normal output is tried first and wins where the two boxes overlap.
    return hit != 0 ? hit : HitTestErrorOutput(X, Y, Unlink);
}

// Answers 0 for a miss, 1 for a free output and 2 for a linked one; with Unlink the answer is
// still 2 although the link has just been removed.
int tFileElement::HitTestErrorOutput(int X, int Y, bool Unlink) {
    if (!InErrorOutputBox(X, Y)) return 0;
    ErrorOutputHit = true;
    if (!ErrorElement) return 1;
    if (Unlink) ErrorElement = nullptr;
    return 2;
}

// Needs a preceding HitTestOutput, which decides the output that receives the link.
void tFileElement::SetLink(tElement* Target) {
    if (ErrorOutputHit) ErrorElement = Target;
    else NextElement = Target;
}

bool tFileElement::RemoveLinkTo(const tElement* Target, bool Clear) {
    // Both matches are taken before anything is cleared, so the result still tells whether a link
    // existed. Without Clear this is a pure query.
    const bool next = NextElement == Target;
    const bool error = ErrorElement == Target;
    if (Clear) {
        if (next) NextElement = nullptr;
        if (error) ErrorElement = nullptr;
    }
    return next || error;
}

void tFileElement::RemapLinks(const tElementMapping& Mapping) {
    // Links to elements outside the mapping stay as they are. A copy must not appear as the
    // Element of a later pair, or the link would be moved on a second time.
    for (const tElementAbbildung& pair : Mapping) {
        if (pair.Element == NextElement) NextElement = pair.Copy;
        if (pair.Element == ErrorElement) ErrorElement = pair.Copy;
    }
}

bool tFileElement::HintTargetAt(int X, int Y, bool Store) {
    if (InErrorOutputBox(X, Y)) {
        // An unlinked error output sets a null target and still counts as found, which keeps the
        // base class from testing its own output.
        HintTarget = ErrorElement;
        return true;
    }
    return tElement::HintTargetAt(X, Y, Store);
}

bool tFileElement::ResolveLinks() {
    // Runs after all elements are in the list, because a goto may name an element further down. An
    // index outside the list leaves the link untouched.
    const int count = Elements ? Elements->Count() : 0;
    if (GotoIndex >= 0 && GotoIndex < count) NextElement = &(*Elements)[GotoIndex];
    if (ErrorGotoIndex >= 0 && ErrorGotoIndex < count) ErrorElement = &(*Elements)[ErrorGotoIndex];
    return true;
}

// ---- Project file --------------------------------------------------------------------------

int tFileElement::LinkNumber(const tElement* target) const { return IndexOfElement(Elements, target) + 1; }

bool tFileElement::SaveToText(std::ostream& File, int Number) const {
    WriteLine(File, "");
    WriteLine(File, "element " + std::to_string(Number) + " of " + TypeKeyword(ClassType()));
    WriteLine(File, "  name='" + QuotedValue(SavedName()) + "'");
    WriteLine(File, "  xpos=" + std::to_string(XPos));
    WriteLine(File, "  ypos=" + std::to_string(YPos));
    // Numbers in the file start at 1. A target missing from the list gives 0, which reads back as
    // index -1 and so as no link.
    if (NextElement) WriteLine(File, "  goto " + std::to_string(LinkNumber(NextElement)));
    if (ErrorElement) WriteLine(File, "  errorgoto " + std::to_string(LinkNumber(ErrorElement)));
    if (StopOnDisconnect) WriteLine(File, "  stop_on_disconnect");
    // Own lines come after the common ones and before "end", where the reader stops.
    SaveOwnLines(File);
    WriteLine(File, "end");
    return true;
}

bool tFileElement::ParseParam(const tTokens& t) {
    if (t.empty()) return false;
    const std::string key = runtime::LowerAscii(t[0]);
    int32_t n = 0;
    // The token count selects the line's shape: one for a bare flag, two for "goto 3", three for
    // "xpos=40". False refuses the line.
    switch (t.size()) {
    case 1:
        if (key != "stop_on_disconnect") return false;
        StopOnDisconnect = true;
        return true;
    case 2:
        if (key != "goto" && key != "errorgoto") return false;
        // Parsed into n first, so a refused number changes no field. "goto 3" then stores index 2.
        if (!TryParseInt(t[1], n)) return false;
        (key == "goto" ? GotoIndex : ErrorGotoIndex) = n - 1;
        return true;
    case 3:
        if (t[1] != "=") return false;
        if (key == "name") {
            // An overlong name is shortened and the line still taken.
            Name = Cut(t[2], MaxElementNameLength);
            return true;
        }
        if (key != "xpos" && key != "ypos") return false;
        if (!TryParseInt(t[2], n)) return false;
        (key == "xpos" ? XPos : YPos) = n;
        return true;
    default: return false;
    }
}

// ---- File references -----------------------------------------------------------------------

std::string tFileElement::WaveFileName(const tFileRef& Ref) const {
    // The empty result makes CopyBetweenProjects skip the copy.
    if (!Project) return "";
    return Resolve(Project->WaveFolders, Ref.Folder, runtime::ChangeFileExtension(Ref.Name, ".wav"));
}

std::string tFileElement::FaxFileName(const tFileRef& Ref) const {
    if (!Project) return "";
    return Resolve(Project->FaxFolders, Ref.Folder, runtime::ChangeFileExtension(Ref.Name, ".sff"));
}

std::string tFileElement::DatabaseFileName(const tFileRef& Ref) const {
    if (!Project) return "";
    // Unlike wave and fax names, the extension is kept as given.
    return Resolve(Project->DatabaseFolders, Ref.Folder, Ref.Name);
}

namespace {
void CopyBetweenProjects(const tElementProject& fromProject, const std::string& from, const tElementProject& toProject,
                         const std::string& to, const std::string& name) {
    // Equal paths mean both elements use the same file, so there is nothing to copy.
    if (from.empty() || to.empty() || from == to) return;
    // A name from an imported file must not lead the copy out of the project's folders.
    if (!StaysInside(name)) return;
    if (!fromProject.Paths || !toProject.Paths) return;
    std::string nativeFrom, nativeTo;
    // Each path goes through its own project's mapper, as the two may map drives differently.
    if (!fromProject.Paths->toNative(from, nativeFrom).ok()) return;
    if (!toProject.Paths->toNative(to, nativeTo).ok()) return;
    // Unreported: the paste has no way to a message yet; a file left behind shows missing.
    static_cast<void>(runtime::CopyOrAppendFile(nativeFrom, nativeTo, false));
}
}  // namespace

void tFileElement::CopyWaveFileFrom(const tFileElement& source, const tFileRef& ref) const {
    if (!source.Project || !Project) return;
    // The same reference is resolved in both projects, so folder 1 means the second entry of each
    // list; an index outside either list ends in no copy.
    CopyBetweenProjects(*source.Project, source.WaveFileName(ref), *Project, WaveFileName(ref),
                        runtime::ChangeFileExtension(ref.Name, ".wav"));
}

void tFileElement::CopyFaxFileFrom(const tFileElement& source, const tFileRef& ref) const {
    if (!source.Project || !Project) return;
    CopyBetweenProjects(*source.Project, source.FaxFileName(ref), *Project, FaxFileName(ref),
                        runtime::ChangeFileExtension(ref.Name, ".sff"));
}

// ---- Editing -------------------------------------------------------------------------------

DialogProvider* tFileElement::Dialogs() const { return Owner ? Owner->Dialogs : nullptr; }

std::unique_ptr<tFileElement> tFileElement::Snapshot() const {
    std::unique_ptr<tElement> made = Create();
    // The cast relies on Create making an object of this element's class; ownership passes
    // straight to the new pointer.
    auto snapshot = std::unique_ptr<tFileElement>(static_cast<tFileElement*>(made.release()));
    // Links in the snapshot still point to the live elements. Take it before editing and pass it
    // to RecordChange afterwards.
    snapshot->Assign(this, true);
    return snapshot;
}

void tFileElement::RecordChange(std::unique_ptr<tFileElement> snapshot) {
    // Without an owner or recorder the snapshot is destroyed on return and the change cannot be
    // undone.
    if (Owner && Owner->Undo) Owner->Undo->AddElementChangedUndo(*this, std::move(snapshot));
}

}  // namespace tavrix::designer
