/*
 * Describes how the text-to-speech and background music elements are stored and edited. Fields
 * returns a table that binds file keys to members, with form, defaults and length limits. Edit
 * passes EditWith a dialog record and two functions, one filling the record from the element and
 * one writing it back. Both paths meet in the same members, so what the second function stores has
 * to fit the line form named in the table; that is why names are cut to length and the memo text
 * is flattened to one line.
 */
#include "SpeechElements.h"

#include "ElementDialogsSpeech.h"
#include "ElementProject.h"

namespace tavrix::designer {

// Turns line breaks into spaces, one per break: "a\r\nb" becomes "a b", while "a\n\nb" keeps two
// spaces. The result is never longer than the input, so the reserved size suffices.
std::string MemoAsLine(std::string_view memo) {
    std::string line;
    line.reserve(memo.size());
    for (size_t i = 0; i < memo.size(); ++i) {
        const char c = memo[i];
        // Skips the second half of a CR LF pair; c still holds the '\r', so the pair yields a
        // single space. The bound check keeps a '\r' at the very end from reading past the text.
        if (c == '\r' && i + 1 < memo.size() && memo[i + 1] == '\n') ++i;
        line += c == '\r' || c == '\n' ? ' ' : c;
    }
    return line;
}

// ---- Text to speech --------------------------------------------------------------------------

std::span<const tField<tTTSElement>> tTTSElement::Fields() {
    using E = tTTSElement;
    using F = tLineForm;
    constexpr auto W = tWriteRule::UnlessEmptyText;
    // The same limit is applied by Edit when it takes file names over, so a name from the dialog
    // fits the table's MaxLength.
    constexpr size_t Max = MaxFileNameLength;
    // Static because the returned span refers to this array after the call. SearchOrder is
    // numbered apart from the row order: srcexpr has 1 and dstfile 2, although dstfile comes
    // first. The inner quotes in defaults such as "\"German\"" belong to the stored text, whereas
    // speed's 5 has none. Name and StopOnDisconnect are edited below but have no row here.
    static const tField<E> fields[] = {
        {.Key = "src", .Form = F::IntBlank, .Value = &E::Src},
        {.Key = "dst", .Form = F::IntBlank, .Value = &E::Dst, .IntDefault = 1},
        {.Key = "srcfile", .Form = F::FileRefBlank, .Value = &E::SrcFile, .Written = W,
         .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = Max},
        {.Key = "dstfile", .Form = F::FileRefBlank, .Value = &E::DstFile, .Written = W,
         .TextDefault = EmptyExpression, .SearchOrder = 2, .MaxLength = Max},
        {.Key = "srcexpr", .Form = F::QuotedBlank, .Value = &E::SrcExpr, .Written = W,
         .TextDefault = EmptyExpression, .SearchOrder = 1},
        {.Key = "language", .Form = F::QuotedBlank, .Value = &E::Language, .Written = W,
         .TextDefault = "\"German\"", .SearchOrder = 3, .Missing = EmptyExpression},
        {.Key = "voice", .Form = F::QuotedBlank, .Value = &E::Voice, .Written = W, .TextDefault = "\"Anna\"",
         .SearchOrder = 4, .Missing = EmptyExpression},
        {.Key = "context", .Form = F::QuotedBlank, .Value = &E::Context, .Written = W,
         .TextDefault = "\"Text\"", .SearchOrder = 5, .Missing = "0"},
        {.Key = "speed", .Form = F::QuotedBlank, .Value = &E::Speed, .Written = W, .TextDefault = "5",
         .SearchOrder = 6},
        {.Key = "pitch", .Form = F::QuotedBlank, .Value = &E::Pitch, .Written = W, .TextDefault = "5",
         .SearchOrder = 7},
        {.Key = "volume", .Form = F::QuotedBlank, .Value = &E::Volume, .Written = W, .TextDefault = "5",
         .SearchOrder = 8},
        {.Key = "pause", .Form = F::QuotedBlank, .Value = &E::Pause, .Written = W, .TextDefault = "5",
         .SearchOrder = 9},
        {.Key = "format", .Form = F::IntQuoted, .Value = &E::Format},
        {.Key = "generate", .Form = F::IntQuoted, .Value = &E::Generate},
        {.Key = "parse", .Form = F::IntQuoted, .Value = &E::Parse, .IntDefault = 1},
        {.Key = "dictfile", .Form = F::FileRefBlank, .Value = &E::DictFile, .Written = W,
         .TextDefault = EmptyExpression, .SearchOrder = 10, .MaxLength = Max},
    };
    return fields;
}

bool tTTSElement::Edit(int X, int Y) {
    TTTSDlg dlg;
    return EditWith<TTTSDlg>(
        X, Y, dlg,
        [this](TTTSDlg& d) {
            d.BezeichnerEdit = Name;
            // Without a project the folder lists stay empty and the rest of the record is still
            // filled.
            if (Project) {
                d.MiscFolders = Project->MiscFolders;
                d.WaveFolders = Project->WaveFolders;
            }
            // A value other than 0 or 1 sets neither button of its pair.
            d.Quelle1RadioButton = Src == 0;
            d.Quelle2RadioButton = Src == 1;
            d.Ziel1RadioButton = Dst == 0;
            d.Ziel2RadioButton = Dst == 1;
            // This governs the box alone: StopOnDisconnect is copied in both directions whatever
            // the state of the box.
            d.OnDiscCheckBoxEnabled = Dst == 0;
            d.SrcRef = SrcFile;
            d.DstRef = DstFile;
            d.DictRef = DictFile;
            d.QuelleMemo = SrcExpr;
            d.SpracheComboBox = Language;
            d.SprecherComboBox = Voice;
            d.ContextComboBox = Context;
            d.SpeedEdit = Speed;
            d.PitchEdit = Pitch;
            d.VolumeEdit = Volume;
            d.PauseEdit = Pause;
            d.FormatComboBox = Format;
            d.GenerierungComboBox = Generate;
            d.ParseCheckBox = Parse;
            d.OnDiscCheckBox = StopOnDisconnect;
        },
        [this](const TTTSDlg& d) {
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            StopOnDisconnect = d.OnDiscCheckBox;
            // If both buttons are set the first wins; if neither is, the old value stays, so a Src
            // of 2 shown with no button survives the dialog. Dst follows the same rule.
            if (d.Quelle1RadioButton) Src = 0;
            else if (d.Quelle2RadioButton) Src = 1;
            if (d.Ziel1RadioButton) Dst = 0;
            else if (d.Ziel2RadioButton) Dst = 1;
            // The name alone is shortened; the folder is taken over as it is.
            SrcFile = {Cut(d.SrcRef.Name, MaxFileNameLength), d.SrcRef.Folder};
            DstFile = {Cut(d.DstRef.Name, MaxFileNameLength), d.DstRef.Folder};
            DictFile = {Cut(d.DictRef.Name, MaxFileNameLength), d.DictRef.Folder};
            // The file holds one line per value: the model keeps what the file gives back.
            SrcExpr = MemoAsLine(d.QuelleMemo);
            // These texts are stored as typed, without a length limit or a check of their content.
            Language = d.SpracheComboBox;
            Voice = d.SprecherComboBox;
            Context = d.ContextComboBox;
            Speed = d.SpeedEdit;
            Pitch = d.PitchEdit;
            Volume = d.VolumeEdit;
            Pause = d.PauseEdit;
            Format = d.FormatComboBox;
            Generate = d.GenerierungComboBox;
            Parse = d.ParseCheckBox;
            return true;
        });
}

// ---- Background music ------------------------------------------------------------------------

std::span<const tField<tHintergrundElement>> tHintergrundElement::Fields() {
    using E = tHintergrundElement;
    // Static for the same reason as the speech table: the span must stay valid after the return.
    // Of the three rows, file alone has a search position, and its text is limited in length.
    static const tField<E> fields[] = {
        {.Key = "action", .Form = tLineForm::IntBlank, .Value = &E::Action},
        {.Key = "file", .Form = tLineForm::FileRefBlank, .Value = &E::WaveFile,
         .Written = tWriteRule::UnlessEmptyText, .TextDefault = EmptyExpression, .SearchOrder = 0,
         .MaxLength = MaxFileNameLength},
        {.Key = "volume", .Form = tLineForm::IntBlank, .Value = &E::Volume},
    };
    return fields;
}

bool tHintergrundElement::Edit(int X, int Y) {
    THintergrundDlg dlg;
    return EditWith<THintergrundDlg>(
        X, Y, dlg,
        [this](THintergrundDlg& d) {
            d.BezeichnerEdit = Name;
            // With no project the record keeps an empty folder list.
            if (Project) d.WaveFolders = Project->WaveFolders;
            // Action and Volume are the very numbers that the table binds to the file, so an
            // entry's number in the dialog must keep its meaning or existing projects change
            // theirs.
            d.AktionComboBox = Action;
            d.WaveRef = WaveFile;
            d.VolumeComboBox = Volume;
        },
        [this](const THintergrundDlg& d) {
            // StopOnDisconnect is not touched here because the record has no box for it, so the
            // element keeps the value it had.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Action = d.AktionComboBox;
            // Cut to the MaxLength of the file row, with the folder unchanged.
            WaveFile = {Cut(d.WaveRef.Name, MaxFileNameLength), d.WaveRef.Folder};
            Volume = d.VolumeComboBox;
            return true;
        });
}

}  // namespace tavrix::designer
