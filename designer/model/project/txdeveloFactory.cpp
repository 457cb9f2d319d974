/*
 * Builds diagram elements from type numbers. A table maps each number to a creator function; the
 * constructor fills it, so a new TtxMain can make elements at once. CreateElement looks up the
 * type's row, calls the creator, ties the element to its list and project, and hands ownership to
 * the list. A group element takes a further step, SetUpGroupElement, which calls CreateElement
 * again for the begin and end elements inside a new group. Default names come from the shared
 * message list, so LoadMessages has to run before elements are created.
 */
#include "GroupElements.h"
#include "HangUpEntryElement.h"
#include "PlaceholderElements.h"
#include "ReadOutElement.h"
#include "SpeechElements.h"
#include "WordElements.h"
#include "TxMdiModel.h"
#include "txdevelo.h"
#include "txelemenCore.h"
#include "txelemenDTMF.h"
#include "txelemenKette.h"
#include "txelemenRuf.h"
#include "txelemenSQL.h"
#include "txelemenExec.h"
#include "txelemenPopUp.h"
#include "txelemenSysFile.h"
#include "txelemenText.h"
#include "txelemenDatenbank.h"
#include "txelemenDatei.h"
#include "txelemenGemischt.h"
#include "txelemenAnnehmen.h"
#include "txelemenDLL.h"
#include "txelemenParken.h"
#include "txelemenProjekt.h"
#include "txelemenVermitteln.h"
#include "txelemenPaging.h"
#include "txelemenFax.h"
#include "txelemenVergleich.h"
#include "txelemenWaveIn.h"
#include "txelemenZuweisung.h"
#include "txelemenStart.h"
#include "txelemenStuetz.h"
#include "txelemenEreignis.h"
#include "txelemenKonferenz.h"
#include "txelemenMail.h"
#include "txelemenFTP.h"
#include "txelemenN4H.h"
#include "txelemenHTTP.h"
#include "txelemenKommentar.h"

namespace tavrix::designer {
namespace {

// Each instantiation is a plain function that fits tElementCreator, so the table can hold pointers
// without captured state.
template <class E>
std::unique_ptr<tFileElement> Make(TtxMain* owner) {
    return std::make_unique<E>(owner);
}

// Sets the starting position from the window size, not the diagram size. The division by 8 comes
// first and drops the remainder: at 642 x 455, x is 321 and an eighth is 56, so Bottom gives 392.
// None leaves the position the constructor gave.
void Place(tFileElement& e, tPlacement placement, const tProjectModel& project) {
    const int x = project.Width / 2;
    const int eighth = project.Height / 8;
    switch (placement) {
    case tPlacement::None: return;
    case tPlacement::TopCentre: e.XPos = x, e.YPos = eighth; return;
    case tPlacement::GroupEnd: e.XPos = x, e.YPos = eighth * 6; return;
    case tPlacement::Bottom: e.XPos = x, e.YPos = eighth * 7; return;
    }
}

}  // namespace

// A class without a line here cannot be created: CreateElement answers nullptr, and the project
// reader then stops with a bad line at the first block of that type.
void RegisterElementClasses(TtxMain& main) {
    main.RegisterClass(tWaveOutElement::Type, Make<tWaveOutElement>);
    main.RegisterClass(tStartElement::Type, Make<tStartElement>);
    main.RegisterClass(tRufBeendenElement::Type, Make<tRufBeendenElement>);
    main.RegisterClass(tStuetzElement::Type, Make<tStuetzElement>);
    main.RegisterClass(tGruppeElement::Type, Make<tGruppeElement>);
    main.RegisterClass(tGruppenEndeElement::Type, Make<tGruppenEndeElement>);
    main.RegisterClass(tGruppenAnfangElement::Type, Make<tGruppenAnfangElement>);
    main.RegisterClass(tAufgelegtElement::Type, Make<tAufgelegtElement>);
    main.RegisterClass(tExchangeElement::Type, Make<tExchangeElement>);
    main.RegisterClass(tNotesElement::Type, Make<tNotesElement>);
    main.RegisterClass(tACDElement::Type, Make<tACDElement>);
    main.RegisterClass(tVorleseElement::Type, Make<tVorleseElement>);
    main.RegisterClass(tTTSElement::Type, Make<tTTSElement>);
    main.RegisterClass(tHintergrundElement::Type, Make<tHintergrundElement>);
    main.RegisterClass(tWortErkennenElement::Type, Make<tWortErkennenElement>);
    main.RegisterClass(tWortVerzweigungElement::Type, Make<tWortVerzweigungElement>);
    main.RegisterClass(tDTMFElement::Type, Make<tDTMFElement>);
    main.RegisterClass(tWaveInElement::Type, Make<tWaveInElement>);
    main.RegisterClass(tKetteElement::Type, Make<tKetteElement>);
    main.RegisterClass(tZuweisungElement::Type, Make<tZuweisungElement>);
    main.RegisterClass(tVergleichElement::Type, Make<tVergleichElement>);
    main.RegisterClass(tRufElement::Type, Make<tRufElement>);
    main.RegisterClass(tSQLElement::Type, Make<tSQLElement>);
    main.RegisterClass(tExecElement::Type, Make<tExecElement>);
    main.RegisterClass(tPopUpElement::Type, Make<tPopUpElement>);
    main.RegisterClass(tSysFileElement::Type, Make<tSysFileElement>);
    main.RegisterClass(tTextElement::Type, Make<tTextElement>);
    main.RegisterClass(tDatenbankElement::Type, Make<tDatenbankElement>);
    main.RegisterClass(tDateiElement::Type, Make<tDateiElement>);
    main.RegisterClass(tGemischtElement::Type, Make<tGemischtElement>);
    main.RegisterClass(tAnnehmenElement::Type, Make<tAnnehmenElement>);
    main.RegisterClass(tProjektElement::Type, Make<tProjektElement>);
    main.RegisterClass(tRuecksprungElement::Type, Make<tRuecksprungElement>);
    main.RegisterClass(tParkenElement::Type, Make<tParkenElement>);
    main.RegisterClass(tDLLElement::Type, Make<tDLLElement>);
    main.RegisterClass(tVermittelnElement::Type, Make<tVermittelnElement>);
    main.RegisterClass(tPagingElement::Type, Make<tPagingElement>);
    main.RegisterClass(tFaxElement::Type, Make<tFaxElement>);
    main.RegisterClass(tExtEventElement::Type, Make<tExtEventElement>);
    main.RegisterClass(tEreignisElement::Type, Make<tEreignisElement>);
    main.RegisterClass(tKonferenzElement::Type, Make<tKonferenzElement>);
    main.RegisterClass(tSMTPElement::Type, Make<tSMTPElement>);
    main.RegisterClass(tPOP3Element::Type, Make<tPOP3Element>);
    main.RegisterClass(tFTPElement::Type, Make<tFTPElement>);
    main.RegisterClass(tN4HElement::Type, Make<tN4HElement>);
    main.RegisterClass(tHTTPElement::Type, Make<tHTTPElement>);
    main.RegisterClass(tKommentarElement::Type, Make<tKommentarElement>);
}

TtxMain::TtxMain() { RegisterElementClasses(*this); }

// Fills the list that names and message boxes are read from. It is shared, not a member of this
// object, so a second TtxMain loads into the same one.
bool TtxMain::LoadMessages(const std::string& path, std::string& error) {
    return runtime::LoadTextListFile(path, anyLanguageDLG1, error);
}

// Types outside the table are dropped silently, and a second registration of a type replaces the
// first. Slot 0 stays empty because types start at 1.
void TtxMain::RegisterClass(int type, tElementCreator creator) {
    if (type >= 1 && type <= ElementTypeCount) creators_[static_cast<size_t>(type)] = creator;
}

// The range test must come first, as it guards the array access.
bool TtxMain::IsRegistered(int type) const {
    return type >= 1 && type <= ElementTypeCount && creators_[static_cast<size_t>(type)] != nullptr;
}

// Numbers the group element after the project's groups; from the palette it gets a new group
// whose list holds a begin element linked to an end element.
void TtxMain::SetUpGroupElement(tGruppeElement& e, bool FromPalette, tProjectModel& Project) {
    // The count before the new group is added is the index that group will get. With two groups
    // present the number is 2 and the name ends in "(3)".
    e.GroupNumber = Project.Groups.Count();
    // Through the main window at the time of the double click: the windows' handlers may be
    // wired after the project was read.
    e.OnOpenGroup = [this](tGruppeElement& sender, int group, int select) {
        // OpenGroupWindow is looked up at call time; while it is empty the answer is false. The
        // handler holds this, so the main window must outlive its use.
        return OpenGroupWindow ? OpenGroupWindow(sender, group, select) : false;
    };
    e.Name = Cut(anyLanguageDLG1.Text(21) + " (" + std::to_string(e.GroupNumber + 1) + ")", MaxElementNameLength);
    // When a file is read, the group comes later: the reader's GroupLine sets Group on the
    // elements whose GroupNumber matches.
    if (!FromPalette) return;
    auto group = std::make_unique<tGruppenObj>();
    group->Name = Cut(e.Name, tGruppenObj::MaxNameLength);
    // Neither of these types is the group type, so the nested calls go no deeper and add no group
    // that would shift the number taken above.
    tFileElement* begin = CreateElement(tGruppenAnfangElement::Type, false, &group->Elements, &Project);
    tFileElement* end = CreateElement(tGruppenEndeElement::Type, false, &group->Elements, &Project);
    if (begin) begin->NextElement = end;
    // Must precede the move, which empties the local pointer. The object itself stays where it is,
    // so e.Group remains valid.
    e.Group = group.get();
    Project.Groups.Add(std::move(group));
}

tFileElement* TtxMain::CreateElement(int ElementType, bool FromPalette, tElementList* List,
                                     tProjectModel* Project) {
    // The current type changes even if the call then fails for want of a project or list.
    if (ElementType != -1) CurrentElementType = ElementType;
    if (!Project || !List) return nullptr;
    const tElementTypeInfo* row = ElementTypeInfo(CurrentElementType);
    if (!row || !IsRegistered(row->Type)) return nullptr;

    // From here on the type is read from row: for a palette group, the nested calls change
    // CurrentElementType before this call ends.
    std::unique_ptr<tFileElement> e = creators_[static_cast<size_t>(row->Type)](this);
    e->ElementType = row->Type;
    e->Elements = List;
    e->Picture = &row->Picture;
    e->OutputPicture = row->SecondOutput ? &SecondOutputConnectorPicture : &OutputConnectorPicture;
    for (int i = 0; i < 4; ++i) e->ArrowPictures[i] = &ArrowPictureSet[i];
    e->ErrorOutputPicture = &ErrorConnectorPicture;
    e->Project = Project;
    // Pointers into the project, not copies: a zoom change reaches the element at once, and the
    // project must outlive it.
    e->ZoomRef = &Project->Zoom;
    e->PrintScaleRef = &Project->PrintScale;
    if (row->NameMessage >= 0) e->Name = Cut(anyLanguageDLG1.Text(row->NameMessage), MaxElementNameLength);
    // The group set-up that follows overwrites the name set above, since a group's name carries
    // its number.
    Place(*e, row->Placement, *Project);
    // The comment's text comes with its class.
    if (row->Type == tGruppeElement::Type)
        SetUpGroupElement(static_cast<tGruppeElement&>(*e), FromPalette, *Project);

    // Taken before the move into the list, which owns the element from then on.
    tFileElement* created = e.get();
    List->Add(std::move(e));
    if (row->Button && ReleaseButton) ReleaseButton(row->Button);
    return created;
}

}  // namespace tavrix::designer
