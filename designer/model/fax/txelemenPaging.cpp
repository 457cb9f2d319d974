/*
 * Ties a paging step's settings to the lines of the project file and to its dialog. The Fields()
 * table links each key to a member, and ParseParam adds only what the base does not accept. Edit
 * fills the dialog from the members, then checks the entries and stores them in one go. Since a
 * setting takes one line in the file, the memos are flattened to a single line, while the other
 * text entries are refused if they contain a line break.
 */
#include "txelemenPaging.h"

#include "ElementDialogsFax.h"
#include "txelemenVermitteln.h"

namespace tavrix::designer {

std::span<const tField<tPagingElement>> tPagingElement::Fields() {
    using E = tPagingElement;
    using F = tLineForm;
    using W = tWriteRule;
    // Each member that goes into the file needs a row here, as the class has no save code of its
    // own. The write rules differ by row: UnlessEmptyText, UnlessEmptyExpression and UnlessDefault
    // are separate tests, so a row cannot simply take over its neighbour's. The search numbers run
    // from 0 to 18 without a repeat and in an order of their own: msn is 0, textdest 1, and id,
    // although it stands near the top, 4.
    static const tField<E> fields[] = {
        {.Key = "type", .Form = F::Int, .Value = &E::PagingKind},
        {.Key = "smstype", .Form = F::Int, .Value = &E::SmsFunction, .Written = W::UnlessDefault},
        {.Key = "id", .Form = F::Quoted, .Value = &E::SmsId,
         .Written = W::UnlessEmptyExpression, .TextDefault = EmptyExpression, .SearchOrder = 4},
        {.Key = "pdu", .Form = F::Quoted, .Value = &E::Pdu,
         .Written = W::UnlessEmptyExpression, .TextDefault = EmptyExpression, .SearchOrder = 5},
        {.Key = "textdest", .Form = F::Quoted, .Value = &E::TextDest,
         .Written = W::UnlessEmptyExpression, .TextDefault = EmptyExpression, .SearchOrder = 1},
        {.Key = "textdata", .Form = F::Quoted, .Value = &E::TextData,
         .Written = W::UnlessEmptyExpression, .TextDefault = EmptyExpression, .SearchOrder = 2},
        {.Key = "textvar", .Form = F::Quoted, .Value = &E::TextVar, .Written = W::UnlessEmptyText, .SearchOrder = 3},
        {.Key = "attempts", .Form = F::Quoted, .Value = &E::Attempts, .TextDefault = "3"},
        {.Key = "attempts_time", .Form = F::Quoted, .Value = &E::AttemptTime, .TextDefault = "20"},
        {.Key = "attempts_waittime", .Form = F::Quoted, .Value = &E::AttemptWait, .TextDefault = "10"},
        {.Key = "msn", .Form = F::Quoted, .Value = &E::Msn,
         .Written = W::UnlessEmptyText, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "useruser", .Form = F::Quoted, .Value = &E::UserUser,
         .Written = W::UnlessEmptyText, .TextDefault = EmptyExpression, .SearchOrder = 6},
        {.Key = "callingsub", .Form = F::Quoted, .Value = &E::CallingSub,
         .Written = W::UnlessEmptyText, .TextDefault = EmptyExpression},
        {.Key = "calledsub", .Form = F::Quoted, .Value = &E::CalledSub,
         .Written = W::UnlessEmptyText, .TextDefault = EmptyExpression},
        {.Key = "redirnum", .Form = F::Quoted, .Value = &E::RedirNum,
         .Written = W::UnlessEmptyText, .TextDefault = EmptyExpression},
        {.Key = "redirreason", .Form = F::Quoted, .Value = &E::RedirReason,
         .Written = W::UnlessDefault, .TextDefault = "QX_CFR_UNKNOWN"},
        {.Key = "redirtype", .Form = F::Quoted, .Value = &E::RedirType,
         .Written = W::UnlessDefault, .TextDefault = "QX_CFT_AUTO"},
        {.Key = "ring_user", .Form = F::Quoted, .Value = &E::RingSubscriber,
         .Written = W::UnlessEmptyText, .TextDefault = EmptyExpression, .SearchOrder = 7},
        {.Key = "dtmf_access", .Form = F::Quoted, .Value = &E::DtmfAccess,
         .Written = W::UnlessEmptyText, .TextDefault = EmptyExpression, .SearchOrder = 11},
        {.Key = "dtmf_message", .Form = F::Quoted, .Value = &E::DtmfMessage,
         .Written = W::UnlessEmptyText, .TextDefault = EmptyExpression, .SearchOrder = 12},
        {.Key = "dtmf", .Form = F::Quoted, .Value = &E::DtmfDigits,
         .Written = W::UnlessEmptyExpression, .TextDefault = EmptyExpression, .SearchOrder = 8},
        {.Key = "mark", .Form = F::Quoted, .Value = &E::DtmfMark,
         .Written = W::UnlessDefault, .TextDefault = "0", .SearchOrder = 9},
        {.Key = "space", .Form = F::Quoted, .Value = &E::DtmfSpace,
         .Written = W::UnlessEmptyExpression, .TextDefault = "0", .SearchOrder = 10},
        {.Key = "dtmf_max", .Form = F::Int, .Value = &E::DtmfMaxChars, .IntDefault = 30},
        {.Key = "pag_access", .Form = F::Quoted, .Value = &E::PagAccess,
         .Written = W::UnlessEmptyText, .TextDefault = EmptyExpression, .SearchOrder = 13},
        {.Key = "pag_user", .Form = F::Quoted, .Value = &E::PagSubscriber,
         .Written = W::UnlessEmptyText, .TextDefault = EmptyExpression, .SearchOrder = 14},
        {.Key = "pag_message", .Form = F::Quoted, .Value = &E::PagMessage,
         .Written = W::UnlessEmptyText, .TextDefault = EmptyExpression, .SearchOrder = 15},
        {.Key = "pag_max", .Form = F::Int, .Value = &E::PagMaxChars, .IntDefault = 30},
        {.Key = "pag_username", .Form = F::Quoted, .Value = &E::PagUserName,
         .Written = W::UnlessEmptyText, .TextDefault = EmptyExpression, .SearchOrder = 16},
        {.Key = "pag_userpassword", .Form = F::Quoted, .Value = &E::PagPassword,
         .Written = W::UnlessEmptyText, .TextDefault = EmptyExpression, .SearchOrder = 17},
        {.Key = "pag_service", .Form = F::Int, .Value = &E::PagService},
        {.Key = "pag_prot", .Form = F::Int, .Value = &E::PagProtocol},
        {.Key = "pag_baud", .Form = F::Int, .Value = &E::PagBaudRate, .IntDefault = 5},
        {.Key = "pag_bits", .Form = F::Int, .Value = &E::PagDataBits, .IntDefault = 1},
        {.Key = "pag_parity", .Form = F::Int, .Value = &E::PagParity, .IntDefault = 2},
        {.Key = "pag_stopbit", .Form = F::Int, .Value = &E::PagStopBits},
        {.Key = "nobchan", .Form = F::Flag, .Value = &E::NoBChannel},
        {.Key = "nt_dest", .Form = F::IntBlank, .Value = &E::DestNumberType, .Written = W::UnlessDefault},
        {.Key = "nt_orig", .Form = F::IntBlank, .Value = &E::OrigNumberType, .Written = W::UnlessDefault},
        {.Key = "alerttimeout", .Form = F::Quoted, .Value = &E::AlertTimeout,
         .Written = W::UnlessDefault, .TextDefault = "20", .SearchOrder = 18},
    };
    return fields;
}

bool tPagingElement::ParseParam(const tTokens& t) {
    // Lines that fit the table are finished here; the code below sees only the rest.
    if (tFieldElement::ParseParam(t)) return true;
    // Also protects the access to t[0] below from an empty token list. Only the key is put in
    // lower case; the value is stored as it was read.
    if (t.size() != 3) return false;
    const std::string key = runtime::LowerAscii(t[0]);
    // The redirection keys take the value whatever stands in place of the "="; the others are
    // the keys of older files.
    if (key == "redirreason") RedirReason = t[2];
    else if (key == "redirtype") RedirType = t[2];
    else if (t[1] != "=") return false;
    else if (key == "attemps") Attempts = t[2];
    else if (key == "attemps_time") AttemptTime = t[2];
    else if (key == "attemps_waittime") AttemptWait = t[2];
    else return false;
    return true;
}

namespace {

// A memo's text on one line: each line break (CR LF, CR or LF) becomes one blank.
std::string MemoLine(const std::string& text) {
    std::string line;
    // Walks through the text once. "A", CR LF, "B", CR, "C", LF, LF, "D" becomes "A B C  D": the
    // pair CR LF gives one blank, two LF give two. The breaks cannot be recovered, so the dialog
    // shows a single line when it is opened again.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            line += ' ';
            // Skips the LF of a CR LF pair, which would otherwise add a second blank. The bounds
            // test comes first because a CR may be the last character.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    return line;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// The entries of the paging dialog other than the two memos, which must be single lines.
std::vector<const std::string*> SingleLineEntries(const TPagingDlg& d) {
    // The pointers lead into the dialog passed in and are valid only as long as it exists. A new
    // text entry has to be added here, or its line breaks go unnoticed. The two maximum lengths
    // are absent because Edit reads them as integers.
    return {&d.BezeichnerEdit, &d.TextvarEdit, &d.TextDestEdit, &d.IDEdit, &d.PDUEdit, &d.VersucheEdit,
            &d.VersuchsdauerEdit, &d.WartezeitEdit, &d.MSNEdit, &d.UserUserEdit, &d.AnkTeilnehmerEdit,
            &d.DTMFZugangsnummerEdit, &d.DTMFEdit, &d.MarkEdit, &d.SpaceEdit, &d.DTMFNachrichtEdit,
            &d.PagZugangsnummerEdit, &d.PagTeilnehmerEdit, &d.PagBenutzerEdit, &d.PagPasswortEdit,
            &d.AlertTimeoutEdit};
}

}  // namespace

bool tPagingElement::Edit(int X, int Y) {
    // Outlives the EditWith call, which works on it through the two functions below: the first
    // copies the members in, the second takes them back. CallingSub, CalledSub and the three
    // redirection settings have no entry in the dialog, so editing leaves them as loaded.
    TPagingDlg dlg;
    return EditWith<TPagingDlg>(
        X, Y, dlg,
        [this](TPagingDlg& d) {
            d.TextvarEdit = TextVar;
            d.TextDestEdit = TextDest;
            d.TextDataMemo = TextData;
            d.SMSArtComboBox = SmsFunction;
            d.IDEdit = SmsId;
            d.PDUEdit = Pdu;
            d.NoBChanCheckBox = NoBChannel;
            d.BezeichnerEdit = Name;
            d.VersucheEdit = Attempts;
            d.VersuchsdauerEdit = AttemptTime;
            d.WartezeitEdit = AttemptWait;
            d.MSNEdit = Msn;
            d.UserUserEdit = UserUser;
            // The list position is stored as it is, here and for the other lists and radio groups,
            // and is also what the file holds. Changing the order of a list's items would
            // therefore change the meaning of existing projects.
            d.ArtComboBox = PagingKind;
            d.AnkTeilnehmerEdit = RingSubscriber;
            d.DTMFZugangsnummerEdit = DtmfAccess;
            d.DTMFEdit = DtmfDigits;
            d.MarkEdit = DtmfMark;
            d.SpaceEdit = DtmfSpace;
            d.DTMFNachrichtEdit = DtmfMessage;
            // The maximum is edited as text and has to be converted back on the way out, which is
            // the step that can fail.
            d.DTMFMaxZeichenEdit = std::to_string(DtmfMaxChars);
            d.PagZugangsnummerEdit = PagAccess;
            d.PagTeilnehmerEdit = PagSubscriber;
            d.PagNachrichtMemo = PagMessage;
            d.PagMaxZeichenEdit = std::to_string(PagMaxChars);
            d.PagBenutzerEdit = PagUserName;
            d.PagPasswortEdit = PagPassword;
            d.PagDienstComboBox = PagService;
            d.PagProtokollComboBox = PagProtocol;
            d.PagBaudrateComboBox = PagBaudRate;
            d.PagBitsRadioGroup = PagDataBits;
            d.PagParityRadioGroup = PagParity;
            d.PagStopRadioGroup = PagStopBits;
            d.NtDest = TNumTypeForm::FromWord(DestNumberType);
            d.NtOrig = TNumTypeForm::FromWord(OrigNumberType);
            d.AlertTimeoutEdit = AlertTimeout;
        },
        [this](const TPagingDlg& d) {
            // Everything is checked before anything is stored: a refused entry changes nothing.
            int32_t dtmfMax = 0, pagMax = 0;
            // The numbers go into locals first, so a valid first entry followed by a bad second
            // one leaves both members untouched. The second is not looked at once the first has
            // failed.
            if (!TakeIntegerEntry(*this, d.DTMFMaxZeichenEdit, dtmfMax) ||
                !TakeIntegerEntry(*this, d.PagMaxZeichenEdit, pagMax))
                return false;
            // Stops at the first entry with a line break, so one refusal is raised at a time, in
            // the order of the list.
            for (const std::string* entry : SingleLineEntries(d))
                if (HasLineBreak(*entry)) {
                    RefuseEntry(*this, *entry);
                    return false;
                }
            // From here on nothing can be refused; a new check belongs above this line, or a
            // failure would leave the element half changed.
            TextVar = d.TextvarEdit;
            TextDest = d.TextDestEdit;
            // The memos may hold several lines and are flattened instead of refused; the paging
            // message below is treated the same way.
            TextData = MemoLine(d.TextDataMemo);
            SmsFunction = d.SMSArtComboBox;
            SmsId = d.IDEdit;
            Pdu = d.PDUEdit;
            NoBChannel = d.NoBChanCheckBox;
            // The name is the one text shortened on storing; the other entries are taken at full
            // length.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Attempts = d.VersucheEdit;
            AttemptTime = d.VersuchsdauerEdit;
            AttemptWait = d.WartezeitEdit;
            Msn = d.MSNEdit;
            UserUser = d.UserUserEdit;
            PagingKind = d.ArtComboBox;
            RingSubscriber = d.AnkTeilnehmerEdit;
            DtmfAccess = d.DTMFZugangsnummerEdit;
            DtmfDigits = d.DTMFEdit;
            DtmfMark = d.MarkEdit;
            DtmfSpace = d.SpaceEdit;
            DtmfMessage = d.DTMFNachrichtEdit;
            // Takes the number already converted above, so the text is not parsed a second time.
            DtmfMaxChars = dtmfMax;
            PagAccess = d.PagZugangsnummerEdit;
            PagSubscriber = d.PagTeilnehmerEdit;
            PagMessage = MemoLine(d.PagNachrichtMemo);
            PagMaxChars = pagMax;
            PagUserName = d.PagBenutzerEdit;
            PagPassword = d.PagPasswortEdit;
            PagService = d.PagDienstComboBox;
            PagProtocol = d.PagProtokollComboBox;
            PagBaudRate = d.PagBaudrateComboBox;
            PagDataBits = d.PagBitsRadioGroup;
            PagParity = d.PagParityRadioGroup;
            PagStopBits = d.PagStopRadioGroup;
            // Turns the dialog's number type back into the single integer that FromWord split up
            // when the dialog was filled.
            DestNumberType = d.NtDest.Word();
            OrigNumberType = d.NtOrig.Word();
            AlertTimeout = d.AlertTimeoutEdit;
            return true;
        });
}

}  // namespace tavrix::designer
