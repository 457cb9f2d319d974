/*
 * Supplies the field tables and edit dialogs of the play and hang-up elements. Each table feeds
 * the generic routines of tFieldElement, so defaults, saving, parsing, comparing and searching
 * need no code here. Both Edit methods hand EditWith two callbacks: the first fills the dialog
 * record, the second takes it back after OK, and its answer decides whether a change can be
 * recorded.
 */
#include "txelemenCore.h"

#include "ElementProject.h"

namespace tavrix::designer {

// ---- Play ----------------------------------------------------------------------------------

std::span<const tField<tWaveOutElement>> tWaveOutElement::Fields() {
    using E = tWaveOutElement;
    // A new element starts with "" as its wavefile expression, which is not an empty text and so
    // is written. An empty name writes no line, and Missing turns a block without that line back
    // into the empty name, not into the default.
    static const tField<E> fields[] = {
        {.Key = "speech", .Form = tLineForm::FileRef, .Value = &E::Speech,
         .Written = tWriteRule::UnlessEmptyText, .MoreTokens = true, .SearchOrder = 0,
         .MaxLength = MaxFileNameLength},
        {.Key = "wavefile", .Form = tLineForm::FileRef, .Value = &E::WaveFile,
         .Written = tWriteRule::UnlessEmptyText, .TextDefault = EmptyExpression, .MoreTokens = true,
         .SearchOrder = 1, .MaxLength = MaxFileNameLength, .Missing = ""},
    };
    return fields;
}

void tWaveOutElement::Assign(const tElement* Source, bool WithProject) {
    tFieldElement::Assign(Source, WithProject);
    // A paste into another project takes the announcement along.
    if (SameClass(Source)) CopyWaveFileFrom(static_cast<const tWaveOutElement&>(*Source), Speech);
}

bool tWaveOutElement::Edit(int X, int Y) {
    TPlayDlg dlg;
    return EditWith<TPlayDlg>(
        X, Y, dlg,
        [this](TPlayDlg& d) {
            if (Project) d.WaveFolders = Project->WaveFolders;
            d.BezeichnerEdit = Name;
            d.SpeechRef = Speech;
            d.WaveRef = WaveFile;
            d.WaveFileEdit = WaveFile.Name;
        },
        [this](const TPlayDlg& d) {
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Speech = d.SpeechRef;
            // The edit field's text decides the name, even where WaveRef.Name differs; only the
            // folder comes from WaveRef.
            WaveFile = {Cut(d.WaveFileEdit, MaxFileNameLength), d.WaveRef.Folder};
            return true;
        });
}

// ---- Hang-up -------------------------------------------------------------------------------

std::span<const tField<tRufBeendenElement>> tRufBeendenElement::Fields() {
    using E = tRufBeendenElement;
    // Written even at its default, since Written stays Always: a new element saves timeout=3.
    static const tField<E> fields[] = {
        {.Key = "timeout", .Form = tLineForm::Int, .Value = &E::Timeout, .IntDefault = 3},
    };
    return fields;
}

bool tRufBeendenElement::Edit(int X, int Y) {
    TRufBeendenDlg dlg;
    return EditWith<TRufBeendenDlg>(
        X, Y, dlg,
        [this](TRufBeendenDlg& d) {
            d.BezeichnerEdit = Name;
            d.SekEdit = std::to_string(Timeout);
        },
        [this](const TRufBeendenDlg& d) {
            // Convert first, so an entry that is no number leaves the element as it was.
            int32_t seconds = 0;
            if (!TryParseInt(d.SekEdit, seconds)) return false;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Timeout = seconds;
            return true;
        });
}

}  // namespace tavrix::designer
