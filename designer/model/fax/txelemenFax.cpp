/*
 * Keeps a fax step consistent between the project file, the drawing and the edit dialog. Most
 * settings are rows of the Fields() table; Switch, Ascii, HighRes, RecHighRes, Send, Rec and the
 * receive link have no row, so Assign, IsEqual, SaveOwnLines and ParseParam handle them by hand. A
 * loaded receive link is only an index until ResolveLinks turns it into a pointer. When Send and
 * Rec are both set, the exit methods stop deferring to the base class, and HitTestOutput records
 * in OutputHit which exit a following SetLink changes.
 */
#include "txelemenFax.h"

#include "DiagrammPaint.h"
#include "ElementDialogsFax.h"
#include "ElementHost.h"
#include "ElementProject.h"

namespace tavrix::designer {

namespace {
// These two lengths limit only what Edit stores in the owner's settings; the element keeps its own
// station id and headline uncut.
constexpr size_t FaxStationIdLength = 20;
constexpr size_t FaxHeadlineLength = 80;
constexpr int FaxLabelSize = 16;
constexpr int FaxExitGap = 32;  // from the picture's bottom to the exits

const char* TrueFalse(bool v) { return v ? "true" : "false"; }

bool InRect(int X, int Y, const tRect& r) { return InBox(X, Y, r.Left, r.Top, r.Right, r.Bottom); }
}  // namespace

tFaxElement::tFaxElement(tElementHost* owner) : tFieldElement(owner) {
    // Has to run before the settings are copied, so that the owner's station id and headline are
    // the last values written. Without an owner the two stay as InitFields left them.
    InitFields();
    if (owner) {
        StationId = owner->Settings().FaxStationId;
        Headline = owner->Settings().FaxHeadline;
    }
}

std::span<const tField<tFaxElement>> tFaxElement::Fields() {
    using E = tFaxElement;
    using F = tLineForm;
    using W = tWriteRule;
    // The line form has to fit the member's type: Quoted goes with std::string, Int and IntBlank
    // with int32_t, Flag with bool, FileRef with tFileRef. The search numbers run from 0 to 11
    // without a repeat and do not follow the row order: number is 0, msn 1, useruser 2, faxfile 3.
    // The table is static because the returned span only points at it.
    static const tField<E> fields[] = {
        {.Key = "faxfile", .Form = F::FileRef, .Value = &E::FaxFile, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 3, .MaxLength = MaxFileNameLength},
        {.Key = "stationid", .Form = F::Quoted, .Value = &E::StationId, .Written = W::UnlessEmptyText,
         .SearchOrder = 4},
        {.Key = "skiplines", .Form = F::Quoted, .Value = &E::SkipLines, .Written = W::UnlessDefault,
         .TextDefault = "0", .SearchOrder = 7},
        {.Key = "headline", .Form = F::Quoted, .Value = &E::Headline, .Written = W::UnlessEmptyText,
         .SearchOrder = 5},
        {.Key = "noecm", .Form = F::Flag, .Value = &E::NoEcm},
        {.Key = "nomr", .Form = F::Flag, .Value = &E::NoMr},
        {.Key = "nommr", .Form = F::Flag, .Value = &E::NoMmr},
        {.Key = "faxprogress", .Form = F::Flag, .Value = &E::FaxProgress},
        {.Key = "convert", .Form = F::Int, .Value = &E::Convert},
        {.Key = "recfile", .Form = F::FileRef, .Value = &E::RecFile, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 6, .MaxLength = MaxFileNameLength},
        {.Key = "callingsub", .Form = F::Quoted, .Value = &E::CallingSub, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression},
        {.Key = "calledsub", .Form = F::Quoted, .Value = &E::CalledSub, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression},
        {.Key = "redirnum", .Form = F::Quoted, .Value = &E::RedirNum, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression},
        {.Key = "redirreason", .Form = F::Quoted, .Value = &E::RedirReason, .Written = W::UnlessDefault,
         .TextDefault = "QX_CFR_UNKNOWN"},
        {.Key = "redirtype", .Form = F::Quoted, .Value = &E::RedirType, .Written = W::UnlessDefault,
         .TextDefault = "QX_CFT_AUTO"},
        {.Key = "alerttimeout", .Form = F::Quoted, .Value = &E::AlertTimeout, .Written = W::UnlessDefault,
         .TextDefault = "20", .SearchOrder = 11},
        {.Key = "number", .Form = F::Quoted, .Value = &E::Number, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "msn", .Form = F::Quoted, .Value = &E::Msn, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 1},
        {.Key = "timeout", .Form = F::Quoted, .Value = &E::Timeout, .TextDefault = "20", .SearchOrder = 8},
        {.Key = "waittime", .Form = F::Quoted, .Value = &E::WaitTime, .TextDefault = "20", .SearchOrder = 9},
        {.Key = "attempts", .Form = F::Quoted, .Value = &E::Attempts, .TextDefault = "3", .SearchOrder = 10},
        {.Key = "rate", .Form = F::Int, .Value = &E::Rate},
        {.Key = "useruser", .Form = F::Quoted, .Value = &E::UserUser, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 2},
        {.Key = "nt_dest", .Form = F::IntBlank, .Value = &E::DestNumberType, .Written = W::UnlessDefault},
        {.Key = "nt_orig", .Form = F::IntBlank, .Value = &E::OrigNumberType, .Written = W::UnlessDefault},
    };
    return fields;
}

void tFaxElement::Assign(const tElement* Source, bool WithProject) {
    // The base goes first, then the members without a table row follow. A new member without a row
    // has to be added here, in IsEqual and in the save and parse code.
    tFieldElement::Assign(Source, WithProject);
    // Guards the cast below: a source of another class gives only what the base call took from it.
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tFaxElement&>(*Source);
    Switch = s.Switch;
    Ascii = s.Ascii;
    HighRes = s.HighRes;
    RecHighRes = s.RecHighRes;
    Send = s.Send;
    Rec = s.Rec;
    ReceiveGotoIndex = s.ReceiveGotoIndex;
    // Copies the pointer, not the target, so the copy leads to the same element as the source
    // until RemapLinks redirects it.
    ReceiveElement = s.ReceiveElement;
    // A paste into another project takes the document along (not the receive file). Only a
    // fixed name, held in quotes, names a file.
    const std::string& name = FaxFile.Name;
    if (IsStringLiteral(name) && name != EmptyExpression) CopyFaxFileFrom(s, {LiteralText(name), FaxFile.Folder});
}

bool tFaxElement::IsEqual(const tElement* Other) const {
    if (!tFieldElement::IsEqual(Other)) return false;
    // For an element of another class the base comparison is the whole answer, as the cast below
    // would not be valid.
    if (!SameClass(Other)) return true;
    const auto& o = static_cast<const tFaxElement&>(*Other);
    return Switch == o.Switch && Ascii == o.Ascii && HighRes == o.HighRes && RecHighRes == o.RecHighRes &&
           Send == o.Send && Rec == o.Rec && ReceiveGotoIndex == o.ReceiveGotoIndex &&
           ReceiveElement == o.ReceiveElement;
}

bool tFaxElement::Search(std::string_view Text) const {
    // The element's own fields are tried first; the second search runs only when none of them
    // matches.
    return SearchFields(*this, Text, Fields()) || tFileElement::Search(Text);
}

// ---- Project file --------------------------------------------------------------------------

void tFaxElement::SaveOwnLines(std::ostream& out) const {
    // Calls tFileElement directly and writes the table rows itself, because lines without a row,
    // such as highres and recout, have to stand between them in a fixed order.
    tFileElement::SaveOwnLines(out);
    const auto fields = Fields();
    // Looks a row up by its key and hands WriteFields a span of just that row, so the row's own
    // write rule still applies. A key that is not in the table writes nothing, so renaming one in
    // Fields() means changing it here too.
    auto put = [&](std::string_view key) {
        for (size_t i = 0; i < fields.size(); ++i)
            if (key == fields[i].Key) WriteFields(out, *this, fields.subspan(i, 1));
    };
    auto flagLine = [&](const char* key, bool v) { WriteLine(out, std::string("  ") + key + "=" + TrueFalse(v)); };
    put("faxfile");
    put("stationid");
    // The row's rule compares with the default "0", which an empty text is not; this test keeps an
    // empty entry out of the file.
    if (!SkipLines.empty()) put("skiplines");
    put("headline");
    // Written only when set, unlike the flagLine values, which appear as true or false in either
    // case.
    if (Ascii) WriteLine(out, "  ascii=true");
    for (const char* key : {"noecm", "nomr", "nommr", "faxprogress"}) put(key);
    flagLine("highres", HighRes);
    flagLine("rechighres", RecHighRes);
    put("convert");
    flagLine("send", Send);
    flagLine("rec", Rec);
    for (const char* key : {"recfile", "callingsub", "calledsub", "redirnum", "redirreason", "redirtype"}) put(key);
    // The receive exit exists only with both sending and receiving.
    if (TwoExits() && ReceiveElement) WriteLine(out, "  recout " + std::to_string(LinkNumber(ReceiveElement)));
    put("alerttimeout");
    flagLine("switch", Switch);
    // These settings are left out while Switch is set, so values entered for a new connection are
    // not kept in the file then.
    if (!Switch)
        for (const char* key : {"number", "msn", "timeout", "waittime", "attempts"}) put(key);
    for (const char* key : {"rate", "useruser", "nt_dest", "nt_orig"}) put(key);
}

bool tFaxElement::ParseParam(const tTokens& t) {
    // The base gets the first try. What goes on from here are keys without a table row, old
    // spellings and lines the base did not accept.
    if (tFieldElement::ParseParam(t)) return true;
    const std::string key = t.empty() ? std::string() : runtime::LowerAscii(t[0]);
    // The link is written without "=", so it arrives as two tokens. File numbers start at 1 and
    // indexes at 0: "recout 5" gives index 4, and "recout 0" gives -1, which ResolveLinks treats
    // as no link.
    if (t.size() == 2 && key == "recout") {
        int32_t n = 0;
        if (!TryParseInt(t[1], n)) return false;
        ReceiveGotoIndex = n - 1;
        return true;
    }
    if (t.size() != 3) return false;
    // Both redirection keys are tested before the "=" check, so their third token is taken
    // whatever the second one is. The keys after that check need a real "=".
    if (key == "redirreason") RedirReason = t[2];
    else if (key == "redirtype") RedirType = t[2];
    else if (t[1] != "=") return false;
    else if (key == "attemps") Attempts = t[2];  // older files
    else if (key == "ascii") Ascii = Ascii || t[2] == "true";
    else {
        // Picks the member to set, so that one piece of code below handles the value for all five
        // keys. A null pointer means the key is unknown, and the line is reported as not
        // understood.
        bool* flag = key == "switch"       ? &Switch
                     : key == "highres"    ? &HighRes
                     : key == "rechighres" ? &RecHighRes
                     : key == "send"       ? &Send
                     : key == "rec"        ? &Rec
                                           : nullptr;
        if (!flag) return false;
        // Neither true nor false: the line is known and changes nothing.
        if (t[2] == "true" || t[2] == "false") *flag = t[2] == "true";
    }
    return true;
}

// Has to run after the elements are loaded, since the index may point to one that comes later in
// the file. Testing TwoExits() here and not while parsing makes the order of the send, rec and
// recout lines unimportant.
bool tFaxElement::ResolveLinks() {
    const bool ok = tFieldElement::ResolveLinks();
    const int count = Elements ? Elements->Count() : 0;
    // An index outside the list leaves ReceiveElement as it is and does not affect the result,
    // which comes from the base alone.
    if (TwoExits() && ReceiveGotoIndex >= 0 && ReceiveGotoIndex < count)
        ReceiveElement = &(*Elements)[ReceiveGotoIndex];
    return ok;
}

// ---- Exits ---------------------------------------------------------------------------------

tRect tFaxElement::ReceiveBox() const {
    // x is the middle of the picture, where the two exits meet: receive ends there and send
    // begins. With XPos 100, YPos 50, a 32 by 32 picture and OutW 20, x is 116 and y is 50 + 32 +
    // 32 = 114, so receive spans 96 to 116 and send 116 to 136.
    const int x = XPos + PicW() / 2, y = YPos + PicH() + FaxExitGap;
    return {x - OutW(), y, x, y + OutH()};
}

tRect tFaxElement::SendBox() const {
    const int x = XPos + PicW() / 2, y = YPos + PicH() + FaxExitGap;
    return {x, y, x + OutW(), y + OutH()};
}

// Since the gap is twice the label size, the label fills its lower half and ends where the exit
// begins: for a picture bottom at 82 it spans 98 to 114. It is aligned with the left edge of its
// exit.
tRect tFaxElement::ReceiveLabelBox() const {
    const int x = XPos + PicW() / 2 - OutW(), y = YPos + PicH() + FaxLabelSize;
    return {x, y, x + FaxLabelSize, y + FaxLabelSize};
}

tRect tFaxElement::SendLabelBox() const {
    const int x = XPos + PicW() / 2, y = YPos + PicH() + FaxLabelSize;
    return {x, y, x + FaxLabelSize, y + FaxLabelSize};
}

// The middle of the receive box, computed from the same terms as ReceiveBox(); a change to the
// layout there has to be made here as well, and likewise for the send exit.
tPoint tFaxElement::ReceiveConnectionStart() const {
    return {XPos + PicW() / 2 - OutW() / 2, YPos + PicH() + FaxExitGap + OutH() / 2};
}

tPoint tFaxElement::SendConnectionStart() const {
    return {XPos + PicW() / 2 + OutW() / 2, YPos + PicH() + FaxExitGap + OutH() / 2};
}

int tFaxElement::HitTestOutput(int X, int Y, bool Unlink) {
    if (!TwoExits()) return tFieldElement::HitTestOutput(X, Y, Unlink);
    // Cleared before the test so that an earlier hit on the error output does not linger. The
    // error output is tried first and wins over the two exits.
    ErrorOutputHit = false;
    if (const int hit = HitTestErrorOutput(X, Y, Unlink)) {
        OutputHit = 2;
        return hit;
    }
    // The send exit owns the column the two boxes share; only the exit reported is unlinked.
    tElement** link = nullptr;
    if (InRect(X, Y, SendBox())) OutputHit = 0, link = &NextElement;
    else if (InRect(X, Y, ReceiveBox())) OutputHit = 1, link = &ReceiveElement;
    else return 0;
    // The result is 0 for a miss, 1 for an exit without a link and 2 for one with a link. It stays
    // 2 when this call has just removed the link. A miss leaves OutputHit at its former value.
    if (!*link) return 1;
    if (Unlink) *link = nullptr;
    return 2;
}

// With two exits the target goes to the exit that the last successful HitTestOutput stored in
// OutputHit, so the hit test has to come first. Before any hit the value is 0, the send exit.
void tFaxElement::SetLink(tElement* Target) {
    if (!TwoExits()) return tFieldElement::SetLink(Target);
    if (OutputHit == 2) ErrorElement = Target;
    else if (OutputHit == 1) ReceiveElement = Target;
    else NextElement = Target;
}

bool tFaxElement::RemoveLinkTo(const tElement* Target, bool Clear) {
    // Stored first instead of being joined with ||, so that the receive link is checked and
    // cleared even when the base has already found a match. Without Clear the call only reports.
    const bool base = tFieldElement::RemoveLinkTo(Target, Clear);
    const bool receive = ReceiveElement == Target;
    if (receive && Clear) ReceiveElement = nullptr;
    return base || receive;
}

void tFaxElement::RemapLinks(const tElementMapping& Mapping) {
    tFieldElement::RemapLinks(Mapping);
    // Moves the receive link from the original to its copy. A target that is not in the mapping
    // stays linked as before.
    for (const tElementAbbildung& pair : Mapping)
        if (pair.Element == ReceiveElement) ReceiveElement = pair.Copy;
}

// True means the point lies on an exit, not that the exit is linked: HintTarget becomes null over
// an unlinked one. Off the exits HintTarget is left unchanged. The send box is tested before the
// receive box, as in HitTestOutput.
bool tFaxElement::HintTargetAt(int X, int Y, bool Store) {
    if (!TwoExits()) return tFieldElement::HintTargetAt(X, Y, Store);
    if (InErrorOutputBox(X, Y)) HintTarget = ErrorElement;
    else if (InRect(X, Y, SendBox())) HintTarget = NextElement;
    else if (InRect(X, Y, ReceiveBox())) HintTarget = ReceiveElement;
    else return false;
    return true;
}

void tFaxElement::PaintOutputs(tPaintCanvas& Canvas, bool Printing) {
    if (!TwoExits()) return tFieldElement::PaintOutputs(Canvas, Printing);
    // Multiplies before dividing because this is integer arithmetic: at zoom 50 the height is 16 *
    // 50 / 100 = 8, while 50 / 100 taken first would give 0.
    const int height = Printing ? FaxLabelSize * PrintScale() : FaxLabelSize * Zoom() / 100;
    for (const auto& [label, box] : {std::pair{"E", ReceiveLabelBox()}, std::pair{"S", SendLabelBox()}})
        Canvas.Text(label, DeviceBox({box.Left, box.Top}, FaxLabelSize, FaxLabelSize, Printing), height);
    const tRect receive = ReceiveBox(), send = SendBox();
    PaintPicture(Canvas, OutputPicture, {receive.Left, receive.Top}, Printing, false);
    PaintPicture(Canvas, OutputPicture, {send.Left, send.Top}, Printing, false);
    PaintErrorOutput(Canvas, Printing);
}

void tFaxElement::PaintLinks(tPaintCanvas& Canvas, bool Printing) {
    if (!TwoExits()) return tFieldElement::PaintLinks(Canvas, Printing);
    // A support point draws the line that leads into it, so it gets only the start point; for
    // other targets the connection is drawn here up to their input point.
    auto link = [&](tElement* target, tPoint from) {
        if (!target) return;
        if (target->IsSupportPoint) target->PaintIncomingLink(Canvas, from, Printing);
        else PaintConnection(Canvas, Printing, from, target->InputPoint(), false);
    };
    link(ReceiveElement, ReceiveConnectionStart());
    link(NextElement, SendConnectionStart());
    PaintErrorLink(Canvas, Printing);
}

// ---- Editing -------------------------------------------------------------------------------

bool tFaxElement::Edit(int X, int Y) {
    TFaxSendenDlg dlg;
    // The exits' targets by meaning, to be put back for the new send and receive settings.
    tElement* sendLink = nullptr;
    tElement* receiveLink = nullptr;
    // With a single exit NextElement serves whichever direction is set. If only Send is on and
    // leads to A, A is remembered as the send link and the receive link is null; ticking Rec as
    // well then keeps A on the send exit and leaves the receive exit open.
    if (TwoExits()) sendLink = NextElement, receiveLink = ReceiveElement;
    else sendLink = Send ? NextElement : nullptr, receiveLink = Rec ? NextElement : nullptr;
    return EditWith<TFaxSendenDlg>(
        X, Y, dlg,
        [this](TFaxSendenDlg& d) {
            d.NoECMCheckBox = NoEcm;
            d.NoMRCheckBox = NoMr;
            d.NoMMRCheckBox = NoMmr;
            d.FaxprogressCheckBox = FaxProgress;
            d.BezeichnerEdit = Name;
            if (Project) d.FaxFolders = Project->FaxFolders;
            d.FaxFile = FaxFile;
            d.RufnummerEdit = Number;
            d.MSNEdit = Msn;
            d.ZeitEdit = Timeout;
            d.VersucheEdit = Attempts;
            d.WartezeitEdit = WaitTime;
            d.KennungEdit = StationId;
            d.KopfzeileEdit = Headline;
            d.ZeilenLoeschEdit = SkipLines;
            d.AlertTimeoutEdit = AlertTimeout;
            d.UmschaltenRadioButton = Switch;
            d.ASCIIRadioButton = Ascii;
            d.AufloesungComboBox = HighRes ? 0 : 1;
            d.EmpfangenAufloesungComboBox = RecHighRes ? 0 : 1;
            d.UmwandelnComboBox = Convert;
            d.SendenCheckbox = Send;
            d.EmpfangenCheckBox = Rec;
            d.EmpfangenEdit = RecFile.Name;
            d.EmpfangenComboBox = RecFile.Folder;
            // -1 stands for a rate that is not in the list. The store step below skips a negative
            // position, so such a rate survives a dialog in which none is chosen. A rate of 9600
            // selects position 4.
            d.GeschwComboBox = -1;
            for (int i = 0; i < static_cast<int>(std::size(Rates)); ++i)
                if (Rates[i] == Rate) d.GeschwComboBox = i;
            d.UserUserEdit = UserUser;
            d.NtDest = TNumTypeForm::FromWord(DestNumberType);
            d.NtOrig = TNumTypeForm::FromWord(OrigNumberType);
        },
        [this, sendLink, receiveLink](const TFaxSendenDlg& d) {
            AlertTimeout = d.AlertTimeoutEdit;
            DestNumberType = d.NtDest.Word();
            OrigNumberType = d.NtOrig.Word();
            NoEcm = d.NoECMCheckBox;
            NoMr = d.NoMRCheckBox;
            NoMmr = d.NoMMRCheckBox;
            FaxProgress = d.FaxprogressCheckBox;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Number = d.RufnummerEdit;
            Msn = d.MSNEdit;
            Timeout = d.ZeitEdit;
            Attempts = d.VersucheEdit;
            WaitTime = d.WartezeitEdit;
            FaxFile = {Cut(d.FaxFile.Name, MaxFileNameLength), d.FaxFile.Folder};
            StationId = d.KennungEdit;
            Headline = d.KopfzeileEdit;
            SkipLines = d.ZeilenLoeschEdit;
            // The defaults of the next new fax element, set even when nothing changed.
            if (Owner) {
                // Only the stored default is shortened, here to 20 characters; StationId above
                // keeps the full entry, so the next new element may start with a shorter text than
                // this one has.
                Owner->Settings().FaxStationId = Cut(d.KennungEdit, FaxStationIdLength);
                Owner->Settings().FaxHeadline = Cut(d.KopfzeileEdit, FaxHeadlineLength);
            }
            Switch = d.UmschaltenRadioButton;
            Ascii = d.ASCIIRadioButton;
            HighRes = d.AufloesungComboBox == 0;
            RecHighRes = d.EmpfangenAufloesungComboBox == 0;
            Convert = d.UmwandelnComboBox;
            // Send and Rec have to be stored before the links are put back, because TwoExits()
            // below reads the new values.
            Send = d.SendenCheckbox;
            Rec = d.EmpfangenCheckBox;
            RecFile = {Cut(d.EmpfangenEdit, MaxFileNameLength), d.EmpfangenComboBox};
            if (TwoExits()) {
                ReceiveElement = receiveLink;
                NextElement = sendLink;
            } else {
                // One exit: the receive link has no exit to stay on.
                ReceiveElement = nullptr;
                // The remaining direction brings its own link to the single exit: with send to A
                // and receive to B, clearing Send makes NextElement B. With both cleared
                // NextElement is left alone.
                if (Send) NextElement = sendLink;
                if (Rec) NextElement = receiveLink;
            }
            if (d.GeschwComboBox >= 0 && d.GeschwComboBox < static_cast<int>(std::size(Rates)))
                Rate = Rates[d.GeschwComboBox];
            UserUser = d.UserUserEdit;
            return true;
        });
}

}  // namespace tavrix::designer
