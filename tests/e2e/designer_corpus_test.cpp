// The contract between the designer and the service over the project files the designer
// writes: every corpus file reads into the designer and writes back byte for byte, loads into
// the service without a format error, and the service holds, element by element, what the
// designer holds. Legacy inputs (*.in.trx) must come out as their canonical form (*.out.trx).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <typeindex>

#include "GroupElements.h"
#include "HangUpEntryElement.h"
#include "PlaceholderElements.h"
#include "ReadOutElement.h"
#include "SpeechElements.h"
#include "WordElements.h"
#include "projects_fixture.h"
#include "txElementsCall.h"
#include "txElementsCore.h"
#include "txElementsIntegration.h"
#include "txElementsReadOut.h"
#include "txElementsReadOutPhrases.h"
#include "txElementsSpeech.h"
#include "txdevelo.h"
#include "txelemenCore.h"
#include "txelemenStart.h"
#include "txelemenDTMF.h"
#include "txelemenKette.h"
#include "txelemenRuf.h"
#include "txelemenStuetz.h"
#include "txelemenVergleich.h"
#include "txelemenWaveIn.h"
#include "txelemenZuweisung.h"
#include "txelemenSQL.h"
#include "txelemenExec.h"
#include "txelemenPopUp.h"
#include "txElementsSql.h"
#include "txElementsPopUp.h"
#include "txElementsSysFile.h"
#include "txelemenSysFile.h"
#include "txelemenText.h"
#include "txelemenDatenbank.h"
#include "txelemenDatei.h"
#include "txelemenGemischt.h"
#include "txElementsMisc.h"
#include "txElementsFile.h"
#include "txElementsDatabase.h"
#include "txElementsDll.h"
#include "txElementsPark.h"
#include "txElementsTransfer.h"
#include "txElementsPaging.h"
#include "txElementsFax.h"
#include "txelemenAnnehmen.h"
#include "txelemenDLL.h"
#include "txelemenParken.h"
#include "txelemenProjekt.h"
#include "txelemenVermitteln.h"
#include "txelemenPaging.h"
#include "txelemenFax.h"
#include "txElementsConference.h"
#include "txElementsEvent.h"
#include "txElementsFtp.h"
#include "txElementsHttp.h"
#include "txElementsN4H.h"
#include "txElementsPop3.h"
#include "txElementsSmtp.h"
#include "txelemenEreignis.h"
#include "txelemenFTP.h"
#include "txelemenHTTP.h"
#include "txelemenKommentar.h"
#include "txelemenKonferenz.h"
#include "txelemenMail.h"
#include "txelemenN4H.h"

namespace tavrix {
namespace {

namespace d = designer;
namespace s = service;

// Binary mode keeps every CR and LF as stored, which the byte-for-byte comparisons depend on. A
// file that cannot be opened yields an empty string rather than an error, so a wrong path shows up
// in the caller as a difference in text.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Older files whose output keys the designer points out: the boxes each shows, one per line.
const std::map<std::string, size_t> ExpectedWarnings = {{"voice_flow_legacy.in.trx", 2}, {"misc_legacy.in.trx", 1}};

// The corpus: (input, expected output) pairs; a canonical file is its own expectation.
std::vector<std::pair<std::filesystem::path, std::filesystem::path>> Corpus() {
    // Each pair holds full paths. The first is what the designer is given to read, the second what
    // it must have written after a save. The tests take the short project name from the first path
    // and look up expected warnings by its full file name.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> files;
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR)) {
        const std::string name = entry.path().filename().string();
        // This test has to come before the plain ".trx" one, because a name ending in ".in.trx"
        // ends in ".trx" too. The seven characters of ".in.trx" are cut and the new ending added:
        // "misc_legacy.in.trx" becomes "misc_legacy.out.trx" in the same folder.
        if (name.ends_with(".in.trx")) {
            files.emplace_back(entry.path(), entry.path().parent_path() / (name.substr(0, name.size() - 7) + ".out.trx"));
        } else if (name.ends_with(".trx")) {
            // An ".out.trx" file also lands here and is paired with itself. So the canonical form
            // of a legacy input is checked twice: as the result of converting the old file, and as
            // an input of its own that must come back unchanged.
            files.emplace_back(entry.path(), entry.path());
        }
    }
    // A directory iterator promises no order. Sorting by path makes every run visit the files in
    // the same sequence, so a failure that depends on an earlier file can be repeated.
    std::sort(files.begin(), files.end());
    return files;
}

// ---- What the service reads of each type, against the designer's value ----------------------

template <class L, class E>
int PositionIn(const L& list, const E* e) {
    // Finds an element by address, not by content, so two elements with equal fields are still
    // told apart. It serves both the designer's and the service's lists, since it needs nothing
    // but Count() and operator[].
    for (int i = 0; i < list.Count(); ++i)
        if (&list[i] == e) return i;
    // A null link and a link to an element of some other list both give -1. The comparisons rely
    // on this: a link that leads nowhere is expected to have the position -1 on both sides.
    return -1;
}

using Compare = std::function<void(const d::tFileElement&, const s::tElement&)>;

// ---- Every text field of a class, from its field table -----------------------------------

using TextFiller = void (*)(d::tFileElement&, const std::string&);

// The classes' fillers, registered by the rows of the comparison table below.
std::map<std::type_index, TextFiller>& TextFillers() {
    // The map is a function-local static, so it exists by the time the first Row call writes to
    // it, whatever the order in which the file's globals are set up. It stays empty until
    // ComparisonTable() has run once, which is why code that needs the fillers calls that function
    // first.
    static std::map<std::type_index, TextFiller> fillers;
    return fillers;
}

// The texts of classes that keep them outside a field table.
void FillOwnTexts(d::tFileElement&, const std::string&) {}
// Of a file reference only the Name is replaced; whatever else the reference holds stays as the
// factory set it. A text member added to this class has to be added to one of these two lists as
// well, or the generated files will keep its default.
void FillOwnTexts(d::tWaveInElement& e, const std::string& value) {
    for (runtime::tFileRef* ref : {&e.Speech, &e.WaveFile, &e.Signal}) ref->Name = value;
    for (std::string* text : {&e.Comment, &e.MaxTime, &e.Precut, &e.DtmfSense}) *text = value;
}
// Besides the three announcements, the reference of every entry in Confirmations gets the value,
// so a generated block exercises each of them and not just the first.
void FillOwnTexts(d::tDTMFElement& e, const std::string& value) {
    for (runtime::tFileRef* ref : {&e.Speech, &e.EndSpeech, &e.ErrorSpeech}) ref->Name = value;
    for (runtime::tFileRef& ref : e.Confirmations) ref.Name = value;
    for (std::string* text : {&e.EndTime, &e.MaxError, &e.DtmfSense, &e.WaveOffset}) *text = value;
}
// Follows the same pattern as the overload above: named references, then the list of
// confirmations, then the plain strings. Numbers and key codes of the element are left alone,
// because a text put there would not be a value of their type.
void FillOwnTexts(d::tKetteElement& e, const std::string& value) {
    for (runtime::tFileRef* ref : {&e.Speech, &e.MinSpeech, &e.MaxSpeech, &e.EndSpeech}) ref->Name = value;
    for (runtime::tFileRef& ref : e.Confirmations) ref.Name = value;
    for (std::string* text : {&e.Variable, &e.MinCount, &e.MaxCount, &e.EndTime, &e.MaxError, &e.DtmfSense})
        *text = value;
}
// This overload touches nothing but the file name. The element's Targets and Values are not filled
// here.
void FillOwnTexts(d::tZuweisungElement& e, const std::string& value) { e.File.Name = value; }

// Gives every quoted text and file name of the class's field table, or of its own list above,
// the value; integers, flags and unquoted words keep theirs.
template <class D>
void FillTextFields(d::tFileElement& element, const std::string& value) {
    // The cast to D picks the overload written for that class; a class without one falls back to
    // the empty overload through its base. The overloads must stand above this template: plain
    // lookup of the name happens where the template is defined, and argument-dependent lookup does
    // not search this namespace for designer types. One added further down would be passed over
    // silently in favour of the empty one.
    FillOwnTexts(static_cast<D&>(element), value);
    // The check is made at compile time, so a class that has no static Fields() still compiles and
    // gets just what its FillOwnTexts overload sets. A class may have both a table and an
    // overload; then both are applied, the table last.
    if constexpr (requires { D::Fields(); }) {
        auto& e = static_cast<D&>(element);
        for (const auto& f : D::Fields()) {
            using F = d::tLineForm;
            // The form decides first, because a std::string member may also be written as an
            // unquoted word, where an arbitrary text with blanks and quotes would not be a
            // readable value. Only the quoted and file reference forms pass.
            if (f.Form != F::Quoted && f.Form != F::QuotedBlank && f.Form != F::QuotedGlued && f.Form != F::FileRef &&
                f.Form != F::FileRefBlank)
                continue;
            // Value is a variant of pointers to members of D, and the visitor is instantiated for
            // each alternative. f.Form has already said that the field is quoted; the visitor
            // finds out what kind of member stands behind it.
            std::visit(
                [&](auto m) {
                    using V = std::remove_cvref_t<decltype(e.*m)>;
                    // The branches have to be "if constexpr": for an alternative that points to an
                    // int or a bool, assigning a string would not compile. A quoted field of any
                    // other member type falls through both branches and keeps its value.
                    if constexpr (std::is_same_v<V, std::string>) e.*m = value;
                    else if constexpr (std::is_same_v<V, runtime::tFileRef>) (e.*m).Name = value;
                },
                f.Value);
        }
    }
}

// Builds one entry of the comparison table: the designer class's exact type as the key, and a
// function that takes both elements by their base classes and hands them to the typed comparison.
// Calling it also registers the class's text filler, so a class gets both by having one row. The
// first template argument is the designer's class, the second the service's.
template <class D, class S>
std::pair<std::type_index, Compare> Row(std::function<void(const D&, const S&)> fields) {
    // Registration is a side effect of building the row. Taking the address also instantiates
    // FillTextFields for D, so a field table whose entries do not fit the visitor fails to compile
    // here rather than in a test run.
    TextFillers()[std::type_index(typeid(D))] = &FillTextFields<D>;
    return {std::type_index(typeid(D)), [fields](const d::tFileElement& de, const s::tElement& se) {
                // Two checks follow each other because the cast alone would accept a class derived
                // from S, while the typeid comparison demands S itself. Both are fatal, but a
                // fatal check leaves just this lambda: the caller still goes on to compare the
                // name and the links.
                const auto* sv = dynamic_cast<const S*>(&se);
                ASSERT_NE(sv, nullptr) << "service class " << typeid(se).name();
                ASSERT_EQ(typeid(*sv), typeid(S));
                // A row given nullptr has no fields of its own to compare; the class check above
                // is then all it does. The static_cast to D needs no test, because CompareLists
                // finds the row by the exact type of the designer's element.
                if (fields) fields(static_cast<const D&>(de), *sv);
            }};
}

// What the two word elements share.
template <class D>
void CompareRecognition(const D& a, const s::tRecognitionCycleElement& b) {
    // Both word elements call this before comparing their own fields, so a setting added to the
    // shared recognition part belongs here once. The checks are non-fatal, so one run reports each
    // field that differs instead of stopping at the first.
    EXPECT_EQ(b.Context, a.Context);
    EXPECT_EQ(b.PromptFile, a.SpeechRef);
    EXPECT_EQ(b.SignalFile, a.SignalRef);
    EXPECT_EQ(b.Signal2File, a.Signal2Ref);
    EXPECT_EQ(b.TimeoutHelpFile, a.TimeoutHelpRef);
    EXPECT_EQ(b.ErrorHelpFile, a.ErrorHelpRef);
    EXPECT_EQ(b.DtmfSenseExpr, a.DtmfSense);
    EXPECT_EQ(b.WaveOffsetExpr, a.WaveOffset);
    EXPECT_EQ(b.ReactTime, a.ReactTime);
    EXPECT_EQ(b.Timeout, a.Timeout);
    EXPECT_EQ(b.Border, a.Border);
    EXPECT_EQ(b.MaxError, a.MaxError);
    EXPECT_EQ(b.BargeIn, a.BargeIn);
    EXPECT_EQ(b.EchoCancel, a.EchoCancel);
}

// The service's stop-on-disconnect flag where its reader sets it from other lines: a read-out
// into a list never stops, the speech on the line always does, a file is written to its end.
bool ServiceStopOnDisconnect(const d::tFileElement& a, const s::tElement& b) {
    // The special classes are answered before the general rule and without looking at the flag in
    // the file. A read-out into a list must give false and one spoken on the line true, even if
    // the designer's element holds the opposite.
    if (const auto* r = dynamic_cast<const d::tVorleseElement*>(&a)) return !r->InList;
    // For this element the destination alone decides: Dst 1 expects true and any other destination
    // false, whatever StopOnDisconnect says.
    if (const auto* t = dynamic_cast<const d::tTTSElement*>(&a)) return t->Dst == 1;
    // The interconnection and participant actions of a conference always stop at a hang-up.
    if (const auto* k = dynamic_cast<const d::tKonferenzElement*>(&a)) return k->StopOnDisconnect || k->Action < 4;
    // Create() gives a fresh element, and its flag is the value the class starts out with. If that
    // is true, the expected result is true even when the file leaves the flag off; if it is false,
    // the file's flag decides.
    return a.StopOnDisconnect || b.Create()->StopOnDisconnect;
}

// The table is built on the first call and shared from then on. A new element type needs a row
// here: CompareLists stops at a class it cannot find, and the last test of the file demands as
// many rows as there are types. Two rows for the same designer class would collapse into the
// first, because the keys of a map are unique.
const std::map<std::type_index, Compare>& ComparisonTable() {
    static const std::map<std::type_index, Compare> table = {
        Row<d::tWaveOutElement, s::tWaveOutElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Speech, a.Speech);
            EXPECT_EQ(b.WaveSource, a.WaveFile);
        }),
        Row<d::tStartElement, s::tstartelement>([](const auto& a, const auto& b) {
            // These are the start element's fields that the service keeps in the element. The call
            // control, transfer and hold settings of the same element end up in the service's
            // project object and are compared in CompareProjectSettings.
            EXPECT_EQ(b.ShowProject, a.ShowProject);
            EXPECT_EQ(b.GlobalVarFileName, a.GlobalVarFile);
            EXPECT_EQ(b.Speech, a.Speech);
            EXPECT_EQ(b.IntVar, a.IntVar);
            EXPECT_EQ(b.StrVar, a.StrVar);
            EXPECT_EQ(b.DllServerStart, a.DllServerStart);
        }),
        Row<d::tGruppenAnfangElement, s::tGruppenAnfangElement>(nullptr),
        Row<d::tRufBeendenElement, s::tRufBeendenElement>(
            [](const auto& a, const auto& b) { EXPECT_EQ(b.Timeout, a.Timeout); }),
        Row<d::tStuetzElement, s::tStuetzElement>(nullptr),
        Row<d::tGruppeElement, s::tGruppeElement>(
            [](const auto& a, const auto& b) { EXPECT_EQ(b.GroupNumber, a.GroupNumber); }),
        Row<d::tGruppenEndeElement, s::tGruppenEndeElement>(nullptr),
        Row<d::tAufgelegtElement, s::tAufgelegtElement>(nullptr),
        // The service reads no action of these two.
        Row<d::tExchangeElement, s::tExchangeElement>(nullptr),
        Row<d::tNotesElement, s::tNotesElement>(nullptr),
        Row<d::tACDElement, s::tACDElement>([](const auto& a, const auto& b) { EXPECT_EQ(b.Action, a.Action); }),
        Row<d::tVorleseElement, s::tVorleseElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.InList, a.InList);
            EXPECT_EQ(b.ListVariable, a.StringList);
            EXPECT_EQ(b.ListWithPath, a.StringListPath);
            EXPECT_EQ(b.AlwaysAddMinor, a.AlwaysAdd);
            EXPECT_EQ(b.Female, a.Female);
            EXPECT_EQ(b.Speech, a.SpeechRef);
            EXPECT_EQ(b.Expression, a.Expression);
            // The service numbers the two date modes the other way round: the word counts.
            EXPECT_EQ(b.Mode, s::readout::ReadModeOf(d::tVorleseElement::ModeWord(a.Mode)));
            EXPECT_EQ(b.LanguageExpr, a.Language);
            EXPECT_EQ(b.CurrencyExpr, a.Currency);
            // The outer index is the language, and both sides must number the languages alike. The
            // loops run over what the designer holds, so the service needs at least as many
            // languages for the indexing to be valid.
            for (size_t l = 0; l < a.CharLists.size(); ++l) {
                // The size check is fatal because the loop below indexes the service's list with
                // the designer's indexes. When it fails, the rest of this row's comparison is
                // skipped.
                ASSERT_EQ(b.CharLists[l].size(), a.CharLists[l].size()) << "language " << l;
                for (size_t i = 0; i < a.CharLists[l].size(); ++i) {
                    EXPECT_EQ(b.CharLists[l][i].Ch, a.CharLists[l][i].Char);
                    EXPECT_EQ(b.CharLists[l][i].Ref, a.CharLists[l][i].Ref);
                }
                // The word tables are compared entry by entry through GetEntry, over the
                // designer's Count(). The trailing output names language and entry: "2 5" means
                // entry 5 of the words for language 2, both counted from 0.
                for (int i = 0; i < a.NumberWords[l].Count(); ++i)
                    EXPECT_EQ(b.NumberTables[l]->GetEntry(i), a.NumberWords[l].GetEntry(i)) << l << " " << i;
                for (int i = 0; i < a.CurrencyWords[l].Count(); ++i)
                    EXPECT_EQ(b.CurrencyTables[l]->GetEntry(i), a.CurrencyWords[l].GetEntry(i)) << l << " " << i;
            }
        }),
        Row<d::tTTSElement, s::tTTSElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.SourceKind, a.Src);
            EXPECT_EQ(b.DestKind, a.Dst);
            EXPECT_EQ(b.SourceFile, a.SrcFile);
            EXPECT_EQ(b.SourceExpr, a.SrcExpr);
            EXPECT_EQ(b.DestFile, a.DstFile);
            EXPECT_EQ(b.LanguageExpr, a.Language);
            EXPECT_EQ(b.VoiceExpr, a.Voice);
            EXPECT_EQ(b.ContextExpr, a.Context);
            EXPECT_EQ(b.SpeedExpr, a.Speed);
            EXPECT_EQ(b.PitchExpr, a.Pitch);
            EXPECT_EQ(b.VolumeExpr, a.Volume);
            EXPECT_EQ(b.PauseExpr, a.Pause);
            EXPECT_EQ(b.TextFormat, a.Format);
            EXPECT_EQ(b.Generation, a.Generate);
            EXPECT_EQ(b.ParseTemplate, a.Parse);
            EXPECT_EQ(b.DictFile, a.DictFile);
        }),
        Row<d::tHintergrundElement, s::tHintergrundElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Action, a.Action);
            EXPECT_EQ(b.File, a.WaveFile);
            EXPECT_EQ(b.VolumeStep, a.Volume);
        }),
        Row<d::tWortErkennenElement, s::tWortErkennenElement>([](const auto& a, const auto& b) {
            CompareRecognition(a, b);
            EXPECT_EQ(b.Words, a.Words);
            EXPECT_EQ(b.DynamicWords, a.DynamicWords);
            EXPECT_EQ(b.WordListVar, a.WordListVar);
            EXPECT_EQ(b.DtmfExpr, a.DtmfActivation);
            EXPECT_EQ(b.VariableName, a.Variable);
            EXPECT_EQ(b.DelSpace, a.DelSpace);
        }),
        Row<d::tWortVerzweigungElement, s::tWortVerzweigungElement>([](const auto& a, const auto& b) {
            CompareRecognition(a, b);
            EXPECT_EQ(b.TimeoutType, a.TimeoutType);
            EXPECT_EQ(b.ErrorType, a.ErrorType);
            // Words, DtmfMasks and Targets run in parallel: index i in each of them describes the
            // same branch. Checking all three under one index also catches a word that has kept
            // its text but moved to another branch's target.
            for (size_t i = 0; i < a.Words.size(); ++i) {
                EXPECT_EQ(b.Words[i], a.Words[i]) << i;
                EXPECT_EQ(b.DtmfMasks[i], a.DtmfMasks[i]) << i;
                EXPECT_EQ(PositionIn(*b.Elements, b.Targets[i]), d::IndexOfElement(a.Elements, a.Targets[i])) << i;
            }
        }),
        Row<d::tDTMFElement, s::tDTMFElement>([](const auto& a, const auto& b) {
            // The targets are pointers into two separate object graphs and cannot be compared
            // directly. Each one is turned into its position in the list its own side keeps, so
            // key k agrees when both lead to, say, the fourth element, or both to none.
            for (size_t k = 0; k < a.Targets.size(); ++k)
                EXPECT_EQ(PositionIn(*b.Elements, b.Branch[k]), d::IndexOfElement(a.Elements, a.Targets[k])) << k;
            EXPECT_EQ(b.Speech, a.Speech);
            for (size_t k = 0; k < a.Confirmations.size(); ++k) EXPECT_EQ(b.KeySpeech[k], a.Confirmations[k]) << k;
            EXPECT_EQ(b.Confirmation, a.Confirm);
            EXPECT_EQ(b.EndTimeText, a.EndTime);
            // Designer mode 1 must arrive as 3 and any other value as 1, so a designer element
            // with EndMode 0 is expected as 1 in the service. A further mode in the designer would
            // need a case of its own here.
            EXPECT_EQ(b.EndMode, a.EndMode == 1 ? 3 : 1);  // the service's own codes
            EXPECT_EQ(b.EndSpeech, a.EndSpeech);
            EXPECT_EQ(b.ErrorSpeech, a.ErrorSpeech);
            EXPECT_EQ(b.MaxErrorText, a.MaxError);
            EXPECT_EQ(b.CountErrors, a.WrongKeyCounts);
            EXPECT_EQ(b.DtmfSenseText, a.DtmfSense);
            EXPECT_EQ(b.WaveOffsetText, a.WaveOffset);
        }),
        Row<d::tWaveInElement, s::tWaveInElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Speech, a.Speech);
            EXPECT_EQ(b.Signal, a.Signal);
            EXPECT_EQ(b.RecordFile, a.WaveFile);
            EXPECT_EQ(b.Format, a.Format);
            EXPECT_EQ(b.Precut, a.Precut);
            EXPECT_EQ(b.MaxTime, a.MaxTime);
            EXPECT_EQ(b.MaxTimeGiven, a.MaxTimeOn);
            EXPECT_EQ(b.SilenceStop, a.Silence);
            EXPECT_EQ(b.Append, a.Append);
            EXPECT_EQ(b.SilenceCut, a.SilenceCut);
            EXPECT_EQ(b.SilenceTime, a.SilenceTime);
            EXPECT_EQ(b.StopKey, a.EndKey);
            EXPECT_EQ(b.DtmfCut, a.DtmfCut);
            EXPECT_EQ(b.Comment, a.Comment);
            EXPECT_EQ(b.DtmfSense, a.DtmfSense);
            EXPECT_EQ(b.EarlyRecord, a.EarlyRec);
        }),
        Row<d::tKetteElement, s::tKetteElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Speech, a.Speech);
            EXPECT_EQ(b.VariableName, a.Variable);
            EXPECT_EQ(b.DeleteKey, a.DeleteKey);
            EXPECT_EQ(b.EndKey, a.EndKey);
            EXPECT_EQ(b.CancelKey, a.CancelKey);
            EXPECT_EQ(b.AbortWave, a.AbortWave);
            EXPECT_EQ(b.Confirmation, a.Confirm);
            for (size_t k = 0; k < a.Confirmations.size(); ++k) EXPECT_EQ(b.KeySpeech[k], a.Confirmations[k]) << k;
            EXPECT_EQ(b.MinCountText, a.MinCount);
            EXPECT_EQ(b.MaxCountText, a.MaxCount);
            EXPECT_EQ(b.MinSpeech, a.MinSpeech);
            EXPECT_EQ(b.MaxSpeech, a.MaxSpeech);
            EXPECT_EQ(b.MaxEnd, a.MaxEnd);
            EXPECT_EQ(b.EndTimeText, a.EndTime);
            EXPECT_EQ(b.EndTimeType, a.EndTimeType);
            EXPECT_EQ(b.EndSpeech, a.EndSpeech);
            EXPECT_EQ(b.MaxErrorText, a.MaxError);
            EXPECT_EQ(b.EndOut, a.UseEndOutput);
            // The end output is a link like NextElement, so it is compared by position. It is
            // checked whether or not UseEndOutput is set.
            EXPECT_EQ(PositionIn(*b.Elements, b.EndOutElement), d::IndexOfElement(a.Elements, a.EndElement));
            EXPECT_EQ(b.DtmfSenseText, a.DtmfSense);
        }),
        Row<d::tZuweisungElement, s::tZuweisungElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.VarNames, a.Targets);
            EXPECT_EQ(b.Expressions, a.Values);
            // The service holds a flag where the designer holds an action number: action 1 must
            // give true, every other action false. Two designer actions other than 1 therefore
            // look the same to this line.
            EXPECT_EQ(b.DeleteSpeech, a.Action == 1);
            EXPECT_EQ(b.SpeechFile, a.File);
        }),
        Row<d::tVergleichElement, s::tVergleichElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.ConditionCount, a.ExpressionCount);
            // The loop covers the whole of Expressions, not just the first ExpressionCount
            // entries, so any entries beyond the count in use have to agree as well. Condition and
            // target share the index k, which ties each expression to the branch it leads to.
            for (size_t k = 0; k < a.Expressions.size(); ++k) {
                EXPECT_EQ(b.Conditions[k], a.Expressions[k]) << k;
                EXPECT_EQ(PositionIn(*b.Elements, b.CaseElement[k]), d::IndexOfElement(a.Elements, a.ThenElements[k]))
                    << k;
            }
        }),
        Row<d::tRufElement, s::tRufElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Action, a.Action);
            EXPECT_EQ(b.Number, a.Number);
            EXPECT_EQ(b.Msn, a.Msn);
            EXPECT_EQ(b.WaitTime, a.WaitTime);
            EXPECT_EQ(b.Timeout, a.Timeout);
            EXPECT_EQ(b.Attempts, a.Attempts);
            EXPECT_EQ(b.UserUser, a.UserUser);
            EXPECT_EQ(b.AlertTimeout, a.AlertTimeout);
            EXPECT_EQ(b.TimeSlot, a.TimeSlot);
            EXPECT_EQ(b.Controller, a.Controller);
            EXPECT_EQ(b.NtDest, a.NtDest);
            EXPECT_EQ(b.NtOrig, a.NtOrig);
            EXPECT_EQ(b.EarlyB3, a.EarlyB3);
            EXPECT_EQ(b.NoDivert, a.NoDivert);
            EXPECT_EQ(b.CallingSub, a.CallingSub);
            EXPECT_EQ(b.CalledSub, a.CalledSub);
            EXPECT_EQ(b.RedirNum, a.RedirNum);
            EXPECT_EQ(b.RedirReason, a.RedirReason);
            EXPECT_EQ(b.RedirType, a.RedirType);
        }),
        Row<d::tSQLElement, s::tSQLElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Action, a.Action);
            // The designer's identifiers are asked for through CmdIdOf, with i from 0 to 4, rather
            // than read from a member. The cast merely turns the loop's int into the index type of
            // the service's container.
            for (int i = 0; i < 5; ++i) EXPECT_EQ(b.CmdIds[static_cast<size_t>(i)], a.CmdIdOf(i)) << i;
            EXPECT_EQ(b.TimeoutExpr, a.Timeout);
            EXPECT_EQ(b.ResultVar, a.ResultVar);
            EXPECT_EQ(b.SQLCommand, a.SqlCommand);
            const bool prefixes[] = {a.VarPrefix1, a.VarPrefix2, a.VarPrefix3, a.VarPrefix4, a.VarPrefix5};
            // The service counts its prefixes from 1 while the local array counts from 0:
            // VarPrefix1 is prefixes[0] and is compared with VarPrefixes[1], VarPrefix5 is
            // prefixes[4] and goes with VarPrefixes[5]. Slot 0 of the service is not looked at.
            for (size_t i = 0; i < 5; ++i) EXPECT_EQ(b.VarPrefixes[i + 1], prefixes[i]) << i;
        }),
        Row<d::tExecElement, s::tExecElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Expression, a.CommandLine);
            EXPECT_EQ(b.Interactive, a.Interactive);
        }),
        Row<d::tPopUpElement, s::tPopUpElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Action, a.Action);
            EXPECT_EQ(b.SendIp, a.SendIp);
            EXPECT_EQ(b.SendGroup, a.SendGroup);
            EXPECT_EQ(b.SendUser, a.SendUser);
            EXPECT_EQ(b.SendId, a.SendId);
            EXPECT_EQ(b.SendIpMsg, a.SendIpMsg);
            EXPECT_EQ(b.SendUserMsg, a.SendUserMsg);
            EXPECT_EQ(b.SendGroupMsg, a.SendGroupMsg);
            EXPECT_EQ(b.SendIdMsg, a.SendIdMsg);
            EXPECT_EQ(b.EnumAddrGroup, a.EnumAddrGroup);
            EXPECT_EQ(b.EnumAddrVar, a.EnumAddrVar);
            EXPECT_EQ(b.EnumGroupVar, a.EnumGroupVar);
        }),
        Row<d::tSysFileElement, s::tSysFileElement>([](const auto& a, const auto& b) {
            // The parameters of every action are compared, not just those the chosen Action uses.
            // Settings a user entered for another action are in the element too, and a reader that
            // dropped or swapped them would otherwise go unnoticed until that action is chosen.
            EXPECT_EQ(b.Action, a.Action);
            EXPECT_EQ(b.RvrMainKey, a.RvrMainKey);
            EXPECT_EQ(b.RvrSubKey, a.RvrSubKey);
            EXPECT_EQ(b.RvrName, a.RvrName);
            EXPECT_EQ(b.RvrVar, a.RvrVar);
            EXPECT_EQ(b.RvwMainKey, a.RvwMainKey);
            EXPECT_EQ(b.RvwSubKey, a.RvwSubKey);
            EXPECT_EQ(b.RvwName, a.RvwName);
            EXPECT_EQ(b.RvwValue, a.RvwValue);
            EXPECT_EQ(b.RvdMainKey, a.RvdMainKey);
            EXPECT_EQ(b.RvdSubKey, a.RvdSubKey);
            EXPECT_EQ(b.RvdName, a.RvdName);
            EXPECT_EQ(b.RveMainKey, a.RveMainKey);
            EXPECT_EQ(b.RveSubKey, a.RveSubKey);
            EXPECT_EQ(b.RveVar, a.RveVar);
            EXPECT_EQ(b.RkcMainKey, a.RkcMainKey);
            EXPECT_EQ(b.RkcSubKey, a.RkcSubKey);
            EXPECT_EQ(b.RkdMainKey, a.RkdMainKey);
            EXPECT_EQ(b.RkdSubKey, a.RkdSubKey);
            EXPECT_EQ(b.RkeMainKey, a.RkeMainKey);
            EXPECT_EQ(b.RkeSubKey, a.RkeSubKey);
            EXPECT_EQ(b.RkeVar, a.RkeVar);
            EXPECT_EQ(b.IvrFile, a.IvrFile);
            EXPECT_EQ(b.IvrSection, a.IvrSection);
            EXPECT_EQ(b.IvrName, a.IvrName);
            EXPECT_EQ(b.IvrVar, a.IvrVar);
            EXPECT_EQ(b.IvwFile, a.IvwFile);
            EXPECT_EQ(b.IvwSection, a.IvwSection);
            EXPECT_EQ(b.IvwName, a.IvwName);
            EXPECT_EQ(b.IvwValue, a.IvwValue);
            EXPECT_EQ(b.IvdFile, a.IvdFile);
            EXPECT_EQ(b.IvdSection, a.IvdSection);
            EXPECT_EQ(b.IvdName, a.IvdName);
            EXPECT_EQ(b.IveFile, a.IveFile);
            EXPECT_EQ(b.IveSection, a.IveSection);
            EXPECT_EQ(b.IveVar, a.IveVar);
            EXPECT_EQ(b.IsdFile, a.IsdFile);
            EXPECT_EQ(b.IsdSection, a.IsdSection);
            EXPECT_EQ(b.IseFile, a.IseFile);
            EXPECT_EQ(b.IseVar, a.IseVar);
        }),
        Row<d::tTextElement, s::tTextElement>([](const auto& a, const auto& b) {
            // The designer has five separate members where the service has one indexed list.
            // Gathering them in an array first lets one loop compare them and name the line that
            // differs, counted from 0.
            const std::string lines[] = {a.Expression1, a.Expression2, a.Expression3, a.Expression4, a.Expression5};
            for (size_t i = 0; i < 5; ++i) EXPECT_EQ(b.Lines[i], lines[i]) << i;
            EXPECT_EQ(b.Append, a.Append);
            EXPECT_EQ(b.KeepExtension, a.DontUseTxt);
            EXPECT_EQ(b.File, a.FileRef);
        }),
        Row<d::tDatenbankElement, s::tDatenbankElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.TableFile, a.DatabaseRef);
            EXPECT_EQ(b.Alias, a.Alias);
            EXPECT_EQ(b.Navigate, a.Navigate);
            EXPECT_EQ(b.DbAction, a.Action);
            EXPECT_EQ(b.IndexName, a.IndexName);
            EXPECT_EQ(b.IntVar, a.IntVar);
        }),
        Row<d::tDateiElement, s::tDateiElement>([](const auto& a, const auto& b) {
            // As with the other elements that offer several actions, all parameter sets are
            // compared whatever Action says. A field added for a new action needs its line here,
            // or the test of all keys further down will report its key as neither compared nor
            // listed.
            EXPECT_EQ(b.Action, a.Action);
            EXPECT_EQ(b.LoadFile, a.LoadFile);
            EXPECT_EQ(b.SaveFile, a.SaveFile);
            EXPECT_EQ(b.LoadVar, a.LoadVar);
            EXPECT_EQ(b.SaveVar, a.SaveVar);
            EXPECT_EQ(b.CpySrc, a.CpySrc);
            EXPECT_EQ(b.CpyTar, a.CpyTar);
            EXPECT_EQ(b.DelFile, a.DelFile);
            EXPECT_EQ(b.RenSrc, a.RenSrc);
            EXPECT_EQ(b.RenTar, a.RenTar);
            EXPECT_EQ(b.ExistFile, a.ExistFile);
            EXPECT_EQ(b.ExistVar, a.ExistVar);
            EXPECT_EQ(b.ExistDateVar, a.ExistDateVar);
            EXPECT_EQ(b.CreateDir, a.CreateDir);
            EXPECT_EQ(b.RemoveDir, a.RemoveDir);
            EXPECT_EQ(b.ExtractSource, a.ExtractSource);
            EXPECT_EQ(b.ExtractDrive, a.ExtractDrive);
            EXPECT_EQ(b.ExtractPath, a.ExtractPath);
            EXPECT_EQ(b.ExtractFile, a.ExtractFile);
            EXPECT_EQ(b.ExtractExt, a.ExtractExt);
            EXPECT_EQ(b.DirMask, a.DirMask);
            EXPECT_EQ(b.DirResultVar, a.DirResultVar);
            EXPECT_EQ(b.ParseSrc, a.ParseSrc);
            EXPECT_EQ(b.ParseDest, a.ParseDest);
            EXPECT_EQ(b.GetSizeDir, a.GetSizeDir);
            EXPECT_EQ(b.SizeVar, a.SizeVar);
            EXPECT_EQ(b.UserSizeVar, a.UserSizeVar);
            EXPECT_EQ(b.ParseConvert, a.ParseConvert);
            EXPECT_EQ(b.DefFile, a.DefFile);
            EXPECT_EQ(b.DirBits, a.DirBits);
            EXPECT_EQ(b.Recurse, a.Recurse);
            EXPECT_EQ(b.RecurseDir, a.RecurseDir);
            EXPECT_EQ(b.PrependPath, a.PrependPath);
            EXPECT_EQ(b.UndoDir, a.UndoDir);
            EXPECT_EQ(b.UndoFile, a.UndoFile);
            EXPECT_EQ(b.Order, a.Order);
        }),
        Row<d::tGemischtElement, s::tGemischtElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Action, a.Action);
            EXPECT_EQ(b.StatusExpr, a.StatusOut);
            EXPECT_EQ(b.StandardExpr, a.StandardOut);
            EXPECT_EQ(b.ExtendedExpr, a.ExtendedOut);
            EXPECT_EQ(b.ProjectExpr, a.ProjectOut);
            EXPECT_EQ(b.DebugExpr, a.DebugOut);
            EXPECT_EQ(b.TempLogLine, a.TempLogLine);
            EXPECT_EQ(b.WaitTime, a.WaitTime);
            EXPECT_EQ(b.PagesVar, a.PagesVar);
            EXPECT_EQ(b.ResolutionVar, a.ResolutionVar);
            EXPECT_EQ(b.Volume, a.Volume);
            EXPECT_EQ(b.DurationVar, a.DurationVar);
            EXPECT_EQ(b.CommentVar, a.CommentVar);
            EXPECT_EQ(b.NewDuration, a.NewDuration);
            EXPECT_EQ(b.SoundLine, a.SoundLine);
            EXPECT_EQ(b.SoundInPort, a.SoundInPort);
            EXPECT_EQ(b.SoundOutPort, a.SoundOutPort);
            EXPECT_EQ(b.SoundInAction, a.SoundInAction);
            EXPECT_EQ(b.SoundOutAction, a.SoundOutAction);
            EXPECT_EQ(b.SnapshotFile, a.SnapshotFile);
            EXPECT_EQ(b.SffPrinter, a.SffPrinter);
            EXPECT_EQ(b.SffDelete, a.SffDelete);
            EXPECT_EQ(b.ConvGetVar, a.ConvGetVar);
            EXPECT_EQ(b.WaitForResult, a.WaitForResult);
            EXPECT_EQ(b.MultiTiff, a.MultiTiff);
            EXPECT_EQ(b.SffToTiffFile, a.SffToTiffFile);
            EXPECT_EQ(b.SffPagesFile, a.SffPagesFile);
            EXPECT_EQ(b.SffResFile, a.SffResFile);
            EXPECT_EQ(b.WavLenFile, a.WavLenFile);
            EXPECT_EQ(b.WavNewLenFile, a.WavNewLenFile);
            EXPECT_EQ(b.WavVolFile, a.WavVolFile);
            EXPECT_EQ(b.WavPlayFile, a.WavPlayFile);
            EXPECT_EQ(b.ConvSrcFile, a.ConvSrcFile);
            EXPECT_EQ(b.ConvTarFile, a.ConvTarFile);
            EXPECT_EQ(b.SffPrintFile, a.SffPrintFile);
        }),
        // cftype is the designer's alone.
        Row<d::tAnnehmenElement, s::tAnnehmenElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Number, a.Number);
            EXPECT_EQ(b.Msn, a.Msn);
            EXPECT_EQ(b.Cause, a.Cause);
            EXPECT_EQ(b.ConnectedNum, a.ConnectedNum);
            // The names differ but the value is the same: what the designer calls Action is the
            // service's Mode, and the numbers must match without any translation.
            EXPECT_EQ(b.Mode, a.Action);
            EXPECT_EQ(b.DeflectType, a.DeflectType);
            EXPECT_EQ(b.InfoType, a.InfoType);
            // The pairing of differently named fields is made by hand here. Two lines mixed up
            // would still pass on a block in which both fields hold the same value, so a corpus
            // block is most useful when it gives each of these fields a value of its own.
            EXPECT_EQ(b.NtDest, a.DestNumberType);
            EXPECT_EQ(b.NtOrig, a.OrigNumberType);
            EXPECT_EQ(b.NtCalled, a.CalledNumberType);
        }),
        Row<d::tProjektElement, s::tProjektElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.ProjectFile, a.ProjectFile);
            EXPECT_EQ(b.ProjectName, a.ProjectName);
            EXPECT_EQ(b.IntParam, a.IntParam);
            EXPECT_EQ(b.StrParam, a.StrParam);
        }),
        Row<d::tRuecksprungElement, s::tRuecksprungElement>(nullptr),
        Row<d::tParkenElement, s::tParkenElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Action, a.Action);
            EXPECT_EQ(b.SuspendSpeech, a.SuspendSpeech);
            EXPECT_EQ(b.ResumeSpeech, a.ResumeSpeech);
            EXPECT_EQ(b.SuspendNumber, a.SuspendNumber);
            EXPECT_EQ(b.ResumeNumber, a.ResumeNumber);
            EXPECT_EQ(b.KeypadExpr, a.KeypadExpr);
            EXPECT_EQ(b.UserUserExpr, a.UserUserExpr);
            // The service's short names and the designer's long ones are matched one by one. The
            // activating and the deactivating group have separate receivers, controls and
            // services, so the Act and Deact lines must not be exchanged.
            EXPECT_EQ(b.MwActRecv, a.MwiActReceiver);
            EXPECT_EQ(b.MwActCtrl, a.MwiActControl);
            EXPECT_EQ(b.MwActProv, a.MwiActProvided);
            EXPECT_EQ(b.MwAct, a.MwiActService);
            EXPECT_EQ(b.MwActMsgNum, a.MwiMessageCount);
            EXPECT_EQ(b.MwDeactRecv, a.MwiDeactReceiver);
            EXPECT_EQ(b.MwDeactCtrl, a.MwiDeactControl);
            EXPECT_EQ(b.MwDeact, a.MwiDeactService);
            EXPECT_EQ(b.DialExpr, a.DialExpr);
            EXPECT_EQ(b.EctLine, a.EctLine);
            EXPECT_EQ(b.TransferExpr, a.TransferNumber);
            EXPECT_EQ(b.TransferNt, a.TransferNumberType);
            EXPECT_EQ(b.DisplayExpr, a.DisplayText);
            EXPECT_EQ(b.NtATarget, a.ActTargetNumberType);
            EXPECT_EQ(b.NtAControl, a.ActControlNumberType);
            EXPECT_EQ(b.NtAProvided, a.ActProvidedNumberType);
            EXPECT_EQ(b.NtDTarget, a.DeactTargetNumberType);
            EXPECT_EQ(b.NtDControl, a.DeactControlNumberType);
            EXPECT_EQ(b.DialNt, a.DialNumberType);
        }),
        Row<d::tDLLElement, s::tDLLElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.DllName, a.DLLName);
            EXPECT_EQ(b.FunctionName, a.FunctionName);
            // Value, kind and size are three parallel lists, one entry per parameter, each
            // compared as a whole. A difference in the number of parameters therefore fails as
            // well as a difference in one entry.
            EXPECT_EQ(b.ParamValue, a.Params);
            EXPECT_EQ(b.ParamKind, a.ParamKinds);
            EXPECT_EQ(b.ParamSize, a.ParamSizes);
            EXPECT_EQ(b.ReturnVar, a.ResultVar);
            EXPECT_EQ(b.ReturnType, a.ResultKind);
            EXPECT_EQ(b.ErrorExpr, a.ErrorEval);
            EXPECT_EQ(b.InThread, a.ThreadExecute);
            EXPECT_EQ(b.CallType, a.CallType);
        }),
        Row<d::tVermittelnElement, s::tVermittelnElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Speech, a.SpeechRef);
            EXPECT_EQ(b.Numbers, a.Numbers);
            EXPECT_EQ(b.Msn, a.Msn);
            EXPECT_EQ(b.Attempts, a.Attempts);
            EXPECT_EQ(b.AttemptsTime, a.AttemptsTime);
            EXPECT_EQ(b.AttemptsBreak, a.AttemptsBreak);
            EXPECT_EQ(b.AlertTimeout, a.AlertTimeout);
            EXPECT_EQ(b.HuntMask, a.HuntMask);
            EXPECT_EQ(b.CallingSub, a.CallingSub);
            EXPECT_EQ(b.CalledSub, a.CalledSub);
            EXPECT_EQ(b.RedirNum, a.RedirNum);
            EXPECT_EQ(b.RedirReason, a.RedirReason);
            EXPECT_EQ(b.RedirType, a.RedirType);
            EXPECT_EQ(b.AttemptsSpeech, a.AttemptsSpeechRef);
            EXPECT_EQ(b.HoldMusic, a.HoldMusicRef);
            EXPECT_EQ(b.Intro, a.IntroRef);
            EXPECT_EQ(b.TransferWhen, a.TransferMode);
            EXPECT_EQ(b.Exclusive, a.Exclusive);
            EXPECT_EQ(b.UseHoldMusic, a.UseHoldMusic);
            EXPECT_EQ(b.LineHunt, a.LineHunt);
            EXPECT_EQ(b.Technique, a.Technique);
            EXPECT_EQ(b.UserUser, a.UserUser);
            EXPECT_EQ(b.Flags1, a.Flags1);
            EXPECT_EQ(b.Flags2, a.Flags2);
            EXPECT_EQ(b.NtDest, a.DestNumberType);
            EXPECT_EQ(b.NtOrig, a.OrigNumberType);
        }),
        Row<d::tPagingElement, s::tPagingElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Kind, a.PagingKind);
            EXPECT_EQ(b.AttemptsExpr, a.Attempts);
            EXPECT_EQ(b.AttemptTimeExpr, a.AttemptTime);
            EXPECT_EQ(b.AttemptWaitExpr, a.AttemptWait);
            EXPECT_EQ(b.MsnExpr, a.Msn);
            EXPECT_EQ(b.UserUserExpr, a.UserUser);
            EXPECT_EQ(b.CallingSubExpr, a.CallingSub);
            EXPECT_EQ(b.CalledSubExpr, a.CalledSub);
            EXPECT_EQ(b.RedirNumExpr, a.RedirNum);
            EXPECT_EQ(b.RedirReasonExpr, a.RedirReason);
            EXPECT_EQ(b.RedirTypeExpr, a.RedirType);
            EXPECT_EQ(b.AlertTimeoutExpr, a.AlertTimeout);
            EXPECT_EQ(b.NoBChannel, a.NoBChannel);
            EXPECT_EQ(b.SmsType, a.SmsFunction);
            EXPECT_EQ(b.SmsId, a.SmsId);
            EXPECT_EQ(b.SmsPdu, a.Pdu);
            EXPECT_EQ(b.SmsTextDest, a.TextDest);
            EXPECT_EQ(b.SmsTextData, a.TextData);
            EXPECT_EQ(b.SmsTextVar, a.TextVar);
            EXPECT_EQ(b.DtmfExpr, a.DtmfDigits);
            EXPECT_EQ(b.MarkExpr, a.DtmfMark);
            EXPECT_EQ(b.SpaceExpr, a.DtmfSpace);
            EXPECT_EQ(b.RingUserExpr, a.RingSubscriber);
            EXPECT_EQ(b.DtmfAccessExpr, a.DtmfAccess);
            EXPECT_EQ(b.DtmfMessageExpr, a.DtmfMessage);
            EXPECT_EQ(b.DtmfMax, a.DtmfMaxChars);
            EXPECT_EQ(b.PagAccessExpr, a.PagAccess);
            EXPECT_EQ(b.PagUserExpr, a.PagSubscriber);
            EXPECT_EQ(b.PagMessageExpr, a.PagMessage);
            EXPECT_EQ(b.PagMax, a.PagMaxChars);
            EXPECT_EQ(b.PagUserNameExpr, a.PagUserName);
            EXPECT_EQ(b.PagPasswordExpr, a.PagPassword);
            EXPECT_EQ(b.PagService, a.PagService);
            EXPECT_EQ(b.PagProtocol, a.PagProtocol);
            EXPECT_EQ(b.PagBaud, a.PagBaudRate);
            EXPECT_EQ(b.PagBits, a.PagDataBits);
            EXPECT_EQ(b.PagParity, a.PagParity);
            EXPECT_EQ(b.PagStopBits, a.PagStopBits);
            EXPECT_EQ(b.NtDest, a.DestNumberType);
            EXPECT_EQ(b.NtOrig, a.OrigNumberType);
        }),
        // The service keeps its own defaults of the dial settings on the existing connection (the
        // designer writes them only for a new one), and uses the receive exit only with two exits.
        Row<d::tFaxElement, s::tFaxElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.SwitchMode, a.Switch);
            // The dial settings are compared only for a fax on a new connection.
            if (!a.Switch) {
                EXPECT_EQ(b.NumberExpr, a.Number);
                EXPECT_EQ(b.MsnExpr, a.Msn);
                EXPECT_EQ(b.WaitTimeExpr, a.WaitTime);
                EXPECT_EQ(b.TimeoutExpr, a.Timeout);
                EXPECT_EQ(b.AttemptsExpr, a.Attempts);
            }
            EXPECT_EQ(b.Rate, a.Rate);
            EXPECT_EQ(b.AlertTimeoutExpr, a.AlertTimeout);
            EXPECT_EQ(b.CallingSubExpr, a.CallingSub);
            EXPECT_EQ(b.CalledSubExpr, a.CalledSub);
            EXPECT_EQ(b.RedirNumExpr, a.RedirNum);
            EXPECT_EQ(b.RedirReasonExpr, a.RedirReason);
            EXPECT_EQ(b.RedirTypeExpr, a.RedirType);
            EXPECT_EQ(b.FaxFile, a.FaxFile);
            EXPECT_EQ(b.StationIdExpr, a.StationId);
            EXPECT_EQ(b.HeadlineExpr, a.Headline);
            EXPECT_EQ(b.TextMode, a.Ascii);
            EXPECT_EQ(b.SkipLinesExpr, a.SkipLines);
            EXPECT_EQ(b.UserUserExpr, a.UserUser);
            EXPECT_EQ(b.NoEcm, a.NoEcm);
            EXPECT_EQ(b.NoMmr, a.NoMmr);
            EXPECT_EQ(b.NoMr, a.NoMr);
            EXPECT_EQ(b.FaxProgress, a.FaxProgress);
            EXPECT_EQ(b.HighRes, a.HighRes);
            EXPECT_EQ(b.RecHighRes, a.RecHighRes);
            EXPECT_EQ(b.Send, a.Send);
            EXPECT_EQ(b.Receive, a.Rec);
            EXPECT_EQ(b.RecFile, a.RecFile);
            if (a.TwoExits()) {
                EXPECT_EQ(PositionIn(*b.Elements, b.RecOutElement), d::IndexOfElement(a.Elements, a.ReceiveElement));
            }
            EXPECT_EQ(b.Convert, a.Convert);
            EXPECT_EQ(b.NtDest, a.DestNumberType);
            EXPECT_EQ(b.NtOrig, a.OrigNumberType);
        }),
        Row<d::tEreignisElement, s::tEreignisElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Action, a.Action);
            EXPECT_EQ(b.Cyclic, a.Cyclic);
            EXPECT_EQ(b.ExecuteQueued, a.EventExecute);
            EXPECT_EQ(b.AktProId, a.AktProId);
            EXPECT_EQ(b.AktProLineVar, a.AktProLineVar);
            EXPECT_EQ(b.AktProStr, a.AktProStr);
            EXPECT_EQ(b.AktProInt, a.AktProInt);
            EXPECT_EQ(b.EvtLine, a.EvtLine);
            EXPECT_EQ(b.EvtId, a.EvtId);
            EXPECT_EQ(b.EvtStr, a.EvtStr);
            EXPECT_EQ(b.EvtInt, a.EvtInt);
            EXPECT_EQ(b.DiscLine, a.DiscLine);
            EXPECT_EQ(b.GetVarLine, a.GetVarLine);
            EXPECT_EQ(b.GetVarEVar, a.GetVarEVar);
            EXPECT_EQ(b.GetVarLVar, a.GetVarLVar);
            EXPECT_EQ(b.SetVarLine, a.SetVarLine);
            EXPECT_EQ(b.SetVarEVar, a.SetVarEVar);
            EXPECT_EQ(b.SetVarLExpr, a.SetVarLExpr);
            EXPECT_EQ(b.SetTimerLine, a.SetTimerLine);
            EXPECT_EQ(b.SetTimerEvt, a.SetTimerEvt);
            EXPECT_EQ(b.SetTimerTime, a.SetTimerTime);
            EXPECT_EQ(b.SetTimerName, a.SetTimerName);
            EXPECT_EQ(b.SetTimerString, a.SetTimerString);
            EXPECT_EQ(b.SetTimerInt, a.SetTimerInt);
            EXPECT_EQ(b.ResetTimerLine, a.ResetTimerLine);
            EXPECT_EQ(b.ResetTimerName, a.ResetTimerName);
            EXPECT_EQ(b.KillAllTimersLine, a.KillAllTimersLine);
        }),
        Row<d::tExtEventElement, s::tExtEventElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.EventId, a.Id);
            EXPECT_EQ(b.IntVar, a.IntVar);
            EXPECT_EQ(b.StrVar, a.StrVar);
            EXPECT_EQ(b.DisableEvents, a.DisableEvents);
        }),
        Row<d::tKonferenzElement, s::tKonferenzElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Action, a.Action);
            EXPECT_EQ(b.InstancesExpr, a.Instances);
            EXPECT_EQ(b.MainFlagsExpr, a.MainFlags);
            EXPECT_EQ(b.ConnectedFlagsExpr, a.ConnectedFlags);
            EXPECT_EQ(b.DiscInstancesExpr, a.DiscInstances);
            EXPECT_EQ(b.ConfConnNameExpr, a.ConfConnName);
            EXPECT_EQ(b.ConfConnMainExpr, a.ConfConnMain);
            EXPECT_EQ(b.ConfConnConnExpr, a.ConfConnConn);
            EXPECT_EQ(b.ConfDiscNameExpr, a.ConfDiscName);
            EXPECT_EQ(b.ConfVarName, a.ConfVar);
            EXPECT_EQ(b.ConfNameExpr, a.ConfName);
            EXPECT_EQ(b.ConfPartVarName, a.ConfPartVar);
            EXPECT_EQ(b.IntervalExpr, a.Intervall);
            EXPECT_EQ(b.Echo1, a.Echo1);
            EXPECT_EQ(b.Echo2, a.Echo2);
        }),
        Row<d::tSMTPElement, s::tSMTPElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Action, a.Action);
            EXPECT_EQ(b.MailServer, a.MailServer);
            EXPECT_EQ(b.PortNr, a.PortNr);
            EXPECT_EQ(b.UserName, a.UserName);
            EXPECT_EQ(b.Password, a.Password);
            EXPECT_EQ(b.OwnAddress, a.OwnAddress);
            EXPECT_EQ(b.Timeout, a.Timeout);
            EXPECT_EQ(b.SendTimeout, a.SendTimeout);
            EXPECT_EQ(b.Recv, a.Recv);
            EXPECT_EQ(b.CcRecv, a.CcRecv);
            EXPECT_EQ(b.BccRecv, a.BccRecv);
            EXPECT_EQ(b.Text, a.Text);
            EXPECT_EQ(b.Subject, a.Subject);
            EXPECT_EQ(b.Attach, a.Attach);
            EXPECT_EQ(b.Prio, a.Prio);
            EXPECT_EQ(b.Authenticate, a.Authenticate);
            EXPECT_EQ(b.Hidden, a.Hidden);
        }),
        Row<d::tPOP3Element, s::tPOP3Element>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Action, a.Action);
            EXPECT_EQ(b.ConnectServer, a.ConnectServer);
            EXPECT_EQ(b.ConnectPort, a.ConnectPort);
            EXPECT_EQ(b.ConnectUser, a.ConnectUser);
            EXPECT_EQ(b.ConnectPass, a.ConnectPass);
            EXPECT_EQ(b.ConnectTimeout, a.ConnectTimeout);
            EXPECT_EQ(b.MsgNumVar, a.MsgNumVar);
            EXPECT_EQ(b.MsgNumTimeout, a.MsgNumTimeout);
            EXPECT_EQ(b.HeadIndex, a.HeadIndex);
            EXPECT_EQ(b.HeadSenderVar, a.HeadSenderVar);
            EXPECT_EQ(b.HeadSubjectVar, a.HeadSubjectVar);
            EXPECT_EQ(b.HeadRecvVar, a.HeadRecvVar);
            EXPECT_EQ(b.HeadCcRecvVar, a.HeadCcRecvVar);
            EXPECT_EQ(b.HeadRxVar, a.HeadRxVar);
            EXPECT_EQ(b.HeadTxVar, a.HeadTxVar);
            EXPECT_EQ(b.HeadCcVar, a.HeadCcVar);
            EXPECT_EQ(b.HeadTimeVar, a.HeadTimeVar);
            EXPECT_EQ(b.HeadPrioVar, a.HeadPrioVar);
            EXPECT_EQ(b.HeadTimeout, a.HeadTimeout);
            EXPECT_EQ(b.BodyIndex, a.BodyIndex);
            EXPECT_EQ(b.BodyAttachVar, a.BodyAttachVar);
            EXPECT_EQ(b.BodyFile, a.BodyFile);
            EXPECT_EQ(b.BodyTypeVar, a.BodyTypeVar);
            EXPECT_EQ(b.BodyTimeout, a.BodyTimeout);
            EXPECT_EQ(b.AttachPath, a.AttachPath);
            EXPECT_EQ(b.DeleteIndex, a.DeleteIndex);
            EXPECT_EQ(b.DeleteTimeout, a.DeleteTimeout);
            EXPECT_EQ(b.BodyAllowHtml, a.BodyAllowHtml);
            EXPECT_EQ(b.Hidden, a.Hidden);
        }),
        Row<d::tFTPElement, s::tFTPElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Action, a.Action);
            EXPECT_EQ(b.HostName, a.HostName);
            EXPECT_EQ(b.PortNum, a.PortNum);
            EXPECT_EQ(b.UserName, a.UserName);
            EXPECT_EQ(b.Password, a.Password);
            EXPECT_EQ(b.ConnectTimeout, a.ConnectTimeout);
            EXPECT_EQ(b.PutSource, a.PutSource);
            EXPECT_EQ(b.PutDest, a.PutDest);
            EXPECT_EQ(b.PutTimeout, a.PutTimeout);
            EXPECT_EQ(b.GetSource, a.GetSource);
            EXPECT_EQ(b.GetDest, a.GetDest);
            EXPECT_EQ(b.GetTimeout, a.GetTimeout);
            EXPECT_EQ(b.DelName, a.DelName);
            EXPECT_EQ(b.DelTimeout, a.DelTimeout);
            EXPECT_EQ(b.RenameFrom, a.RenameSource);
            EXPECT_EQ(b.RenameTo, a.RenameTarget);
            EXPECT_EQ(b.RenameTimeout, a.RenameTimeout);
            EXPECT_EQ(b.GetDirMask, a.GetDirMask);
            EXPECT_EQ(b.GetDirDetail, a.GetDirDetail);
            EXPECT_EQ(b.Passive, a.Passive);
            EXPECT_EQ(b.GetDirFile, a.GetDirFile);
            EXPECT_EQ(b.GetDirTimeout, a.GetDirTimeout);
            EXPECT_EQ(b.ChangeDir, a.ChangeDir);
            EXPECT_EQ(b.ChangeDirTimeout, a.ChangeDirTimeout);
            EXPECT_EQ(b.MakeDir, a.MakeDir);
            EXPECT_EQ(b.MakeDirTimeout, a.MakeDirTimeout);
            EXPECT_EQ(b.RemoveDir, a.RemoveDir);
            EXPECT_EQ(b.RemoveDirTimeout, a.RemoveDirTimeout);
            EXPECT_EQ(b.Hidden, a.Hidden);
        }),
        Row<d::tN4HElement, s::tN4HElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.Action, a.Action);
            EXPECT_EQ(b.AddrType, a.AddrType);
            EXPECT_EQ(b.Address, a.Address);
            EXPECT_EQ(b.ByteVal1, a.ByteVal1);
            EXPECT_EQ(b.WordVal1, a.WordVal1);
            EXPECT_EQ(b.TextVal, a.TextVal);
            EXPECT_EQ(b.TextOpts, a.TextOpts);
            EXPECT_EQ(b.ByteVal2, a.ByteVal2);
            EXPECT_EQ(b.WordVal2, a.WordVal2);
            EXPECT_EQ(b.BlinkVal, a.BlinkVal);
            EXPECT_EQ(b.Result1, a.Result1);
            EXPECT_EQ(b.Type1, a.Type1);
            EXPECT_EQ(b.Result2, a.Result2);
            EXPECT_EQ(b.Type2, a.Type2);
            EXPECT_EQ(b.Formula, a.Formula);
            EXPECT_EQ(b.FreeCmd, a.FreeCmd);
            EXPECT_EQ(b.FreeResult, a.FreeResult);
            EXPECT_EQ(b.Module, a.Module);
            EXPECT_EQ(b.ObjectAddr, a.ObjectAddr);
            EXPECT_EQ(b.UseAddress, a.UseAddress);
        }),
        // The four hidden flags only mask passwords in the designer: the service keeps none.
        Row<d::tHTTPElement, s::tHTTPElement>([](const auto& a, const auto& b) {
            EXPECT_EQ(b.action, a.Action);
            EXPECT_EQ(b.contenttype, a.ContentType);
            EXPECT_EQ(b.sslversion, a.SslVersion);
            EXPECT_EQ(b.sslversion2, a.SslVersion2);
            EXPECT_EQ(b.icmpserver, a.IcmpServer);
            EXPECT_EQ(b.icmptimeout, a.IcmpTimeout);
            EXPECT_EQ(b.delayvar, a.DelayVar);
            EXPECT_EQ(b.httpgetserver, a.HttpGetServer);
            EXPECT_EQ(b.httpgetport, a.HttpGetPort);
            EXPECT_EQ(b.httpgettimeout, a.HttpGetTimeout);
            EXPECT_EQ(b.httpgetfile, a.HttpGetFile);
            EXPECT_EQ(b.httpgetuser, a.HttpGetUser);
            EXPECT_EQ(b.httpgetpassword, a.HttpGetPassword);
            EXPECT_EQ(b.httpgetproxy, a.HttpGetProxy);
            EXPECT_EQ(b.httpgetproxyport, a.HttpGetProxyPort);
            EXPECT_EQ(b.httpgetproxyuser, a.HttpGetProxyUser);
            EXPECT_EQ(b.httpgetproxypass, a.HttpGetProxyPass);
            EXPECT_EQ(b.httpgetuseauth, a.HttpGetUseAuth);
            EXPECT_EQ(b.httpgetuseproxy, a.HttpGetUseProxy);
            EXPECT_EQ(b.httpgetredir, a.HttpGetRedir);
            EXPECT_EQ(b.httpgetkeepalive, a.HttpGetKeepAlive);
            EXPECT_EQ(b.httpputserver, a.HttpPutServer);
            EXPECT_EQ(b.httpputport, a.HttpPutPort);
            EXPECT_EQ(b.httpputtimeout, a.HttpPutTimeout);
            EXPECT_EQ(b.httpputfile, a.HttpPutFile);
            EXPECT_EQ(b.httpputfile2, a.HttpPutFile2);
            EXPECT_EQ(b.httpputuser, a.HttpPutUser);
            EXPECT_EQ(b.httpputpassword, a.HttpPutPassword);
            EXPECT_EQ(b.httpputproxy, a.HttpPutProxy);
            EXPECT_EQ(b.httpputproxyport, a.HttpPutProxyPort);
            EXPECT_EQ(b.httpputproxyuser, a.HttpPutProxyUser);
            EXPECT_EQ(b.httpputproxypass, a.HttpPutProxyPass);
            EXPECT_EQ(b.httpputuseauth, a.HttpPutUseAuth);
            EXPECT_EQ(b.httpputuseproxy, a.HttpPutUseProxy);
            EXPECT_EQ(b.httpputredir, a.HttpPutRedir);
            EXPECT_EQ(b.httpputkeepalive, a.HttpPutKeepAlive);
            EXPECT_EQ(b.connvar, a.ConnVar);
            EXPECT_EQ(b.rasconnect, a.RasConnect);
            EXPECT_EQ(b.rasconnecttimeout, a.RasConnectTimeout);
            EXPECT_EQ(b.rasconnectipvar, a.RasConnectIpVar);
            EXPECT_EQ(b.rasdisconnect, a.RasDisconnect);
        }),
        // Position, colour, font and text are the designer's alone; the service reads none.
        Row<d::tKommentarElement, s::tKommentarElement>(nullptr),
    };
    return table;
}

// The project-wide settings the service keeps from the start element.
void CompareProjectSettings(const d::tProjectModel& w, const s::tProjektObj& p) {
    // Only the project's own list is searched, not its groups, and the loop ends at the first
    // start element it meets. A project without one has no start settings to compare, and the
    // function goes straight on to the database entries.
    for (const d::tFileElement& e : w.Elements()) {
        if (typeid(e) != typeid(d::tStartElement)) continue;
        const auto& start = static_cast<const d::tStartElement&>(e);
        EXPECT_EQ(p.CallControl, start.CallControl);
        EXPECT_EQ(p.CallControlEvent, start.CallControlEvent);
        EXPECT_EQ(p.CallControlMask, start.CallControlMask);
        EXPECT_EQ(p.TransferComplete, start.TransferComplete);
        EXPECT_EQ(p.TransferCompleteEvent, start.TransferCompleteEvent);
        EXPECT_EQ(p.HoldRetrieve, start.HoldRetrieve);
        EXPECT_EQ(p.HoldRetrieveEvent, start.HoldRetrieveEvent);
        EXPECT_EQ(p.DisableEvents, start.DisableEvents);
        // The service remembers its start element by pointer. Comparing positions shows that it
        // picked the same element of the file, not just an element with the same settings.
        EXPECT_EQ(PositionIn(p.Elements, p.StartElement), PositionIn(w.Elements(), &e));
        break;
    }
    // The entries the designer wrote: those some element uses.
    std::vector<const runtime::tDBParamEntry*> used;
    // Entries that no element uses are left out of the file, so they must be left out here before
    // counting. The vector holds pointers into the designer's list, which therefore must not
    // change while they are in use.
    for (const runtime::tDBParamEntry& e : w.DBParams)
        if (e.Valid) used.push_back(&e);
    // This check is fatal because the loop below uses the service's index for both sides. With
    // unequal counts it could read past the end of used.
    ASSERT_EQ(p.DBParams.Count(), static_cast<int>(used.size()));
    // The order of the used entries has to be kept, but their index may shift. If the designer
    // holds three entries and the second is unused, its first and third are compared with the
    // service's entries 0 and 1.
    for (int i = 0; i < p.DBParams.Count(); ++i) {
        const runtime::tDBParamEntry& a = *used[static_cast<size_t>(i)];
        const runtime::tDBParamEntry& b = p.DBParams[i];
        EXPECT_EQ(b.Name, a.Name);
        EXPECT_EQ(b.UserName, a.UserName);
        EXPECT_EQ(b.Password, a.Password);
        EXPECT_EQ(b.DBType, a.DBType);
        EXPECT_EQ(b.ConnectionName, a.ConnectionName);
        EXPECT_EQ(b.Port, a.Port);
        EXPECT_EQ(b.ConnectionKind, a.ConnectionKind);
    }
}

// Classes whose stored blocks the two sides still read apart: a name line the designer does
// not keep. Their blocks as the designer writes them back are compared in full.
const std::map<std::string, const char*> kStoredApart = {
    {"disconn_type", "the designer keeps the class's own name, whatever the name line says"},
    {"return_type", "the designer keeps the class's own name, whatever the name line says"},
};

// The fields each reason above names, as the comparison rows spell the designer's side ("a.X"),
// "a.Name" for the element's name. A stored block of those classes is compared in every other
// field.
const std::map<std::string, std::set<std::string>> kStoredApartFields = {
    {"disconn_type", {"a.Name"}},
    {"return_type", {"a.Name"}},
};

// Runs compare and reports its failures except those about one of the fields left out (an
// EXPECT_EQ's failure names both expressions on lines of their own).
void CompareLeavingOut(const std::set<std::string>& leftOut, const std::function<void()>& compare) {
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // While this runs, results reported on this thread go into the array and not into the
        // test. The reporter stands in a block of its own so that its destructor puts the normal
        // reporting back before the loop below reports what remains. Without that, the failures
        // passed on would be caught again.
        compare();
    }
    // Each caught failure is either dropped, if it is about a field left out, or reported again. A
    // fatal check inside compare still ends compare early, but the test around it goes on.
    for (int i = 0; i < failures.size(); ++i) {
        const ::testing::TestPartResult& f = failures.GetTestPartResult(i);
        std::string text = f.message();
        text = text.substr(0, text.find("\nGoogle Test trace:"));  // traced again when reported
        // The field is searched for as a whole line with its two leading blanks, as EXPECT_EQ
        // prints its expressions: "a.Name" is found in "\n  a.Name\n" but not in a line "
        // a.NameX". The line break added at the end lets a match succeed on the last line too. The
        // spelling must be exactly that of the comparison, so renaming its variables means
        // changing the listed fields as well.
        const bool named = std::any_of(leftOut.begin(), leftOut.end(), [&](const std::string& field) {
            return (text + "\n").find("\n  " + field + "\n") != std::string::npos;
        });
        // The failure is reported at the place where it first arose, so the output points at the
        // comparison line and not at this helper. The result may carry no file name, and then an
        // empty one is passed on, since the macro needs a string.
        if (!named) ADD_FAILURE_AT(f.file_name() ? f.file_name() : "", f.line_number()) << text;
    }
}

// Compares the two readings element by element; with stored, the classes listed above compare
// every field but those their reasons name.
void CompareLists(const d::tElementList& dl, const s::tElementList& sl, bool stored = false) {
    // The lists are walked in step below, so their lengths must agree first. The check is fatal
    // but ends only this function: a caller with several lists goes on to the next.
    ASSERT_EQ(sl.Count(), dl.Count());
    for (int i = 0; i < dl.Count(); ++i) {
        const d::tFileElement& a = dl[i];
        const s::tElement& b = sl.Items(i);
        // The trace is attached to every failure reported inside this round of the loop. It counts
        // from 1, while the positions compared below count from 0, so element 4 in the trace has
        // position 3.
        SCOPED_TRACE("element " + std::to_string(i + 1) + " " + a.Name);
        // The lookup uses the exact class of the object, so a class derived from one in the table
        // does not inherit its row. It then fails on the next line rather than being compared with
        // half of its fields.
        const auto row = ComparisonTable().find(std::type_index(typeid(a)));
        ASSERT_NE(row, ComparisonTable().end()) << "no comparison for " << typeid(a).name();
        const std::string keyword = d::TypeKeyword(a.ClassType());
        // The row and the name are bundled in one function so that both can be run either directly
        // or with some fields left out. The name has to be written as "a.Name" here, because that
        // is the text kStoredApartFields is matched against.
        const auto compare = [&] {
            row->second(a, b);
            EXPECT_EQ(b.Name, a.Name);
        };
        // Fields are left out only when the text is a stored one that the designer has not
        // rewritten, and only for the listed types. Anything the designer wrote itself is compared
        // in full, since its own name line must agree with its own element.
        if (stored && kStoredApart.contains(keyword)) {
            const auto fields = kStoredApartFields.find(keyword);
            // The two maps have to be kept in step: a type entered with a reason but without its
            // fields fails here instead of being compared loosely.
            ASSERT_NE(fields, kStoredApartFields.end()) << "no fields named for " << keyword;
            CompareLeavingOut(fields->second, compare);
        } else {
            compare();
        }
        // Common fields and links (as positions in the same list).
        // A group begin reads the flag but never writes it; classes of the service that stop at
        // a hang-up by themselves do so whatever the file says.
        if (typeid(a) != typeid(d::tGruppenAnfangElement)) {
            // The expected value comes from both elements, because some service classes set the
            // flag themselves. Only the group's first element is exempt.
            EXPECT_EQ(b.StopOnDisconnect, ServiceStopOnDisconnect(a, b));
        }
        // Links are compared as positions because each side has its own objects. The position is
        // looked up in the list being compared, so inside a group it counts from that group's
        // first element.
        EXPECT_EQ(PositionIn(sl, b.NextElement), d::IndexOfElement(&dl, a.NextElement));
        EXPECT_EQ(PositionIn(sl, b.ErrorElement), d::IndexOfElement(&dl, a.ErrorElement));
    }
}

// ---- Corpus files of empty and awkward texts ------------------------------------------------

// A project holding the factory's element of every type outside groups, with every text field
// of the class's table and the name holding value.
std::string TextFieldsProject(d::TtxMain& main, const std::string& title, const std::string& value) {
    (void)ComparisonTable();  // registers the fillers
    // The project serves as the owner that the factory wants for each element; it is never saved
    // itself. The head of the file is written by hand below, with the same width and height as set
    // here.
    d::tProjectModel project;
    project.Width = 3000;
    project.Height = 2000;
    d::tElementList list;
    // Every line ends in CR LF, the blank ones included, because the text is later compared byte
    // by byte with the checked-in file. The title is put between quotes as it is, so it must
    // contain no quote or backslash.
    std::string text = "voice_version='III/338'\r\nproject '" + title + "'\r\n\r\nwidth=3000\r\nheight=2000\r\n\r\n\r\n";
    int number = 0;
    // Types are numbered from 1 and taken in that order, so the blocks of the file follow the type
    // numbers. A type the factory makes nothing for is skipped and uses up no element number.
    for (int type = 1; type <= d::ElementTypeCount; ++type) {
        if (type == d::tGruppeElement::Type || type == d::tGruppenAnfangElement::Type ||
            type == d::tGruppenEndeElement::Type)
            continue;  // they belong to groups, which other files hold
        d::tFileElement* e = main.CreateElement(type, false, &list, &project);
        if (!e) continue;
        e->Name = value;
        // The elements are laid out ten to a row, 150 apart. With number 12 the place is x = 100 +
        // 150 * 2 = 400 and y = 100 + 150 * 1 = 250. The number is raised only when the block is
        // written, so the first element stands at 100, 100 and is written as element 1.
        e->XPos = 100 + 150 * (number % 10);
        e->YPos = 100 + 150 * (number / 10);
        // The filler is found by the element's exact class. A class without a registered filler
        // keeps the texts the factory gave it, and only its name holds the value.
        if (const auto filler = TextFillers().find(std::type_index(typeid(*e))); filler != TextFillers().end())
            filler->second(*e, value);
        std::ostringstream block;
        EXPECT_TRUE(e->SaveToText(block, ++number));
        std::istringstream lines(block.str());
        // The block is taken apart and put together again line by line, for two reasons: a single
        // line can be dropped, and each line ends in exactly one CR LF whatever ending SaveToText
        // used.
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The service reads the called project when it loads the caller: the name stays empty.
            if (type == d::tProjektElement::Type && line.starts_with("  projectfile=")) continue;
            text += line + "\r\n";
        }
    }
    return text + "\r\nend_project\r\n\r\n";
}

// The two generated inputs: every text empty; every text an apostrophe, a backslash and
// CP1252 letters and signs (a euro sign, umlauts, a sharp s).
struct TextFieldsFile {
    // The name serves three purposes: it is the project's title, with ".in.trx" added it is the
    // corpus file, and in the first test it marks a project whose stored text is loaded as well.
    // Renaming an entry therefore means renaming the file too.
    const char* name;
    // Taken as single bytes, not as UTF-8. The value reaches the file through the designer's
    // writer, which has to escape the apostrophe and the backslash.
    const char* value;
};
// A "\x" escape swallows every hex digit after it, so a letter that directly follows one must not
// be from a to f; the z behind "\x84" is harmless. Changing a value changes the generated text,
// and TextFieldFilesFollowTheFieldTables then fails until the corpus file is replaced.
const TextFieldsFile kTextFieldsFiles[] = {
    {"text_fields_empty", ""},
    {"text_fields_bytes", "a'b\\c \x80 \xE4\xF6\xFC\xC4\xD6\xDC\xDF \x84z\x93"},
};

// Sets up a designer next to the service environment that the base fixture provides. Each side has
// its own folder, so the designer saves its files without touching those the service loads, and a
// test carries text across by hand with WriteFile. The designer holds plain pointers to the
// prompts and the path mapper, both owned by the fixture.
class DesignerCorpus : public s::testing::ProjectsTest {
protected:
    void SetUp() override {
        // The base has to be set up first, because dir_, from which the designer's folder is
        // derived, belongs to it.
        ProjectsTest::SetUp();
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so a message file that does
        // not load is reported once with its reason and not as a string of later errors.
        ASSERT_TRUE(main.LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) << error;
        designerDir_ = dir_ + "/designer";
        std::filesystem::create_directories(designerDir_);
        designerPaths_ = std::make_unique<platform::PathMapper>(designerDir_);
        // Drive D of the designer is mapped to its folder in the test directory. With DataFolder
        // "D:\\", the project "misc\\misc.trx" is then the file misc/misc.trx below designerDir_,
        // which is where the tests copy their inputs.
        designerPaths_->setDriveRoot('D', designerDir_);
        main.DataFolder = "D:\\";
        main.Paths = designerPaths_.get();
        main.Prompts = &prompts;
    }

    // Stands in for the message boxes, so loading never waits for a user. Each text is kept in the
    // order shown, and every question is answered with OK. The list grows until a test clears it,
    // which the corpus test does before each file to count that file's boxes alone.
    struct Prompts : d::PromptProvider {
        std::vector<std::string> shown;
        d::tPromptAnswer Show(const std::string& text, const std::string&, d::tPromptIcon, bool) override {
            shown.push_back(text);
            return d::tPromptAnswer::OK;
        }
    } prompts;
    d::TtxMain main;
    std::string designerDir_;
    std::unique_ptr<platform::PathMapper> designerPaths_;
};

TEST_F(DesignerCorpus, DesignerAndServiceReadTheSameProjects) {
    const auto corpus = Corpus();
    // An empty corpus would let the loop below run zero times and the test pass without having
    // compared anything.
    ASSERT_FALSE(corpus.empty());
    for (const auto& [input, expected] : corpus) {
        // Two endings are removed, so "misc_legacy.in.trx" and "misc_legacy.out.trx" both become
        // "misc_legacy", while for a plain "x.trx" the second step changes nothing. The two forms
        // thus share one project folder, which is why the copy below must be allowed to overwrite.
        const std::string name = input.stem().stem().string();
        SCOPED_TRACE(input.filename().string());
        prompts.shown.clear();

        // The designer: read, write back.
        const std::filesystem::path file = designerDir_ + "/" + name + "/" + name + ".trx";
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::copy_file(input, file, std::filesystem::copy_options::overwrite_existing);
        d::tProjectModel* w = main.LoadProject(name + "\\" + name + ".trx", false);
        ASSERT_NE(w, nullptr);
        const auto warnings = ExpectedWarnings.find(input.filename().string());
        // The expectation is found by the full file name, so only the legacy input may show boxes;
        // its ".out.trx" form, which has the same project name, is expected to load without one.
        // On a difference the last box shown is printed.
        EXPECT_EQ(prompts.shown.size(), warnings == ExpectedWarnings.end() ? 0u : warnings->second)
            << (prompts.shown.empty() ? "" : prompts.shown.back());
        ASSERT_TRUE(main.SaveProject(*w));
        // Saving writes over the copy made above, so the same path now holds the designer's
        // output. It is read once and serves both the comparison and, further down, the service.
        const std::string written = ReadAll(file);
        EXPECT_EQ(written, ReadAll(expected));

        // The service: the file the designer wrote, without a format error; a file the designer's
        // writer made (one of the generated ones) also as it was stored.
        std::vector<std::string> texts = {written};
        // The match is made on the short project name, so it applies whichever ending the input
        // has. The stored text goes second, and the loop below relies on that to tell the two
        // apart.
        for (const TextFieldsFile& f : kTextFieldsFiles)
            if (name == f.name) texts.push_back(ReadAll(input));
        for (const std::string& text : texts) {
            // The loop variable is a reference into the vector, so its address tells which entry
            // it is even when both texts have the same content. A copy in the loop head would
            // break this test and the one for stored below.
            SCOPED_TRACE(&text == &texts[0] ? "as written" : "as stored");
            WriteFile(name + "/" + name + ".trx", text);
            // A fresh list for each text keeps the project of the first pass from being found in
            // the second. The loaded project is item 0 of it, and p refers into the list, so it is
            // valid only within this round.
            s::tProjektListe list;
            int32_t count = 0;
            std::string error;
            ASSERT_TRUE(s::tProjektObj::LoadFromFile(std::make_unique<s::tProjektObj>(name + "\\" + name + ".trx"),
                                                     list, count, error, services))
                << error;
            const s::tProjektObj& p = list.Projekte.Items(0);
            const bool stored = &text != &texts[0];
            // Each text is compared with the same designer project. For the stored text some
            // fields of the classes in kStoredApart are left out, as the designer's element no
            // longer holds what the file said there.
            CompareLists(w->Elements(), p.Elements, stored);
            // Fatal, because the loop reads the service's groups by the designer's index. Groups
            // are matched by order, and links inside a group are compared within that group's
            // list.
            ASSERT_EQ(p.Groups.Count(), w->Groups.Count());
            for (int g = 0; g < w->Groups.Count(); ++g) {
                SCOPED_TRACE("group " + std::to_string(g));
                CompareLists(w->Groups[g].Elements, p.Groups.Items(g), stored);
            }
            CompareProjectSettings(*w, p);
        }
        // Clears the designer's windows before the next file, which may have the same project
        // name. The project w points to is not used after this.
        main.Windows.FreeAll();
    }
}

// The files of empty and awkward texts are what the designer's tables give today.
TEST_F(DesignerCorpus, TextFieldFilesFollowTheFieldTables) {
    for (const TextFieldsFile& f : kTextFieldsFiles) {
        SCOPED_TRACE(f.name);
        // The text is made anew in each run, so adding a text field, an element type or a new
        // default to the designer changes it. This test then fails until the checked-in file
        // follows, which keeps the first test working on current blocks.
        const std::string generated = TextFieldsProject(main, f.name, f.value);
        const std::filesystem::path checked = std::filesystem::path(CORPUS_DIR) / (std::string(f.name) + ".in.trx");
        if (generated != ReadAll(checked)) {
            // The fresh text is left in the test directory and its path printed, so it can be
            // compared with the corpus file and, if the change was intended, take its place.
            // Binary mode keeps the CR LF endings from being altered.
            const std::string fresh = dir_ + "/" + f.name + ".in.trx";
            std::ofstream(fresh, std::ios::binary) << generated;
            ADD_FAILURE() << checked << " differs from what the field tables give: " << fresh;
        }
    }
}

// ---- Every key the service takes is compared, or one side alone keeps it ------------------

// Lines only one side keeps, by key (for every type) or by type and key, with the reason.
const std::map<std::string, const char*> kOneSided = [] {
    // A key is either a line's key alone, valid for every type, or the type's keyword, one blank
    // and the key, all in lower case. An entry is held to be true in both directions: the test
    // below fails if a listed key does show in the comparison, and if a listed key occurs in no
    // corpus file.
    std::map<std::string, const char*> m = {
        {"xpos", "the element's place on the diagram is the designer's alone"},
        {"ypos", "the element's place on the diagram is the designer's alone"},
        {"exchange_type action", "the service reads no action of this element"},
        {"notes_type action", "the service reads no action of this element"},
        {"connecting_type cftype", "the forwarding kind the dialog shows; the service forwards by its number alone"},
        {"http_type hidden", "a page of the dialog the designer hides; the service reads none of it"},
        {"http_type hidden2", "a page of the dialog the designer hides; the service reads none of it"},
        {"http_type hidden3", "a page of the dialog the designer hides; the service reads none of it"},
        {"http_type hidden4", "a page of the dialog the designer hides; the service reads none of it"},
        {"act_event_type immediate", "the service hands every event over at once; the word changes nothing there"},
    };
    // One entry is made for each key with the same reason, for instance "comment_type color". The
    // keys are joined to the type here, so the same word in another type's block still has to be
    // compared.
    for (const char* key : {"color", "font_charset", "font_color", "font_height", "font_name", "font_pitch",
                            "font_pixelsperinch", "font_size", "font_style", "text", "text1"})
        m[std::string("comment_type ") + key] = "a comment's colour, font and text are the designer's alone";
    // Listed by type and not for all of them, because for other classes the service does follow
    // the flag in the file, and there a change of the line must show.
    for (const char* type : {"calltransfer_type", "connecting_type", "dtmf_type", "paging_type", "parking_type",
                             "read_type", "wavein_type", "word_type"})
        m[std::string(type) + " stop_on_disconnect"] =
            "the service's element stops at a hang-up by itself (a read-out into a list never), whatever the line says";
    // The lambda is called on the spot, so the map can be filled by loops and still be const
    // afterwards.
    return m;
}();

// The key of a block's line: its first word, before any "=" or quote.
std::string KeyOf(const std::string& line) {
    // Reads "  Speech='a.wav'" as "speech" and a line of a single word such as "  accepting" as
    // that word. A line that is empty or all blanks gives an empty key. Lower case makes the
    // result match the listed keys however the file spells it.
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    const size_t end = line.find_first_of(" ='", start);
    return runtime::LowerAscii(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// Words of one choice, each line of one word: the file names a mode by one of them, and the
// mode a block without such a line has is one of them too.
const std::vector<std::set<std::string>> kModeWords = {
    {"accepting", "rejecting", "deflecting", "alerting", "earlyconnect"},
    {"end_help", "end_out"},
    {"transfer_when_alert", "transfer_when_connect"},
};

// Changes of a line that keep it readable: a longer first quoted value, the last number one
// higher, a truth value turned, another word of its choice, the line left out.
std::vector<std::optional<std::string>> Changes(const std::string& line) {
    // Each entry is a whole line to put in place of the given one, and nullopt means to leave the
    // line out. Several kinds may apply to one line; the caller tries them in this order and stops
    // at the first that shows in the comparison. The line must come without its CR, or the endings
    // tested here would not match.
    std::vector<std::optional<std::string>> out;
    // The four letters of "true" are cut and the other word is added: "  append=true" becomes "
    // append=false". The next line does the reverse and cuts five letters.
    if (line.ends_with("=true")) out.push_back(line.substr(0, line.size() - 4) + "false");
    if (line.ends_with("=false")) out.push_back(line.substr(0, line.size() - 5) + "true");
    const std::string key = KeyOf(line);
    // A line whose key is one of the mode words is replaced by each other word of the same group:
    // "accepting" gives four new lines. The replacement consists of the indented word alone.
    // Merely leaving such a line out might fall back to the very mode it named and so show
    // nothing.
    for (const auto& words : kModeWords)
        if (words.contains(key))
            for (const std::string& other : words)
                if (other != key) out.push_back("  " + other);
    if (const size_t q = line.find('\''); q != std::string::npos) {
        // Looks for the closing quote and steps over a backslash together with the character after
        // it, so an escaped quote does not end the value. In 'a\'b' the scan passes the inner
        // quote and stops at the last one.
        size_t end = q + 1;
        while (end < line.size() && line[end] != '\'') end += line[end] == '\\' ? 2 : 1;
        // The letter goes in just before the closing quote: 'ab' becomes 'abZ' and an empty value
        // becomes 'Z'. If no closing quote was found, end is at or beyond the line's length and no
        // such change is offered.
        if (end < line.size()) out.push_back(line.substr(0, end) + "Z" + line.substr(end));
    }
    // What follows the last blank or equals sign is taken as the number if all goes well with
    // parsing it: "x=9" gives "x=10". A line that ends in a word or a quoted text is left to the
    // other kinds of change.
    const size_t blank = line.find_last_of(" =");
    int32_t n = 0;
    if (blank != std::string::npos && d::TryParseInt(line.substr(blank + 1), n))
        out.push_back(line.substr(0, blank + 1) + std::to_string(n + 1));
    // Removal is offered for every line, so the result is never empty. It comes last because it
    // says least: the service may refuse the block without the line, or fall back to a default
    // equal to the value that was there.
    out.push_back(std::nullopt);
    return out;
}

// Every line of the corpus's blocks that the service takes: a change of it that the service
// still reads must show in the comparison, unless the key is listed as one side's alone.
TEST_F(DesignerCorpus, EveryKeyTheServiceTakesIsComparedOrListed) {
    // The flag is shared by all files: once a change to a key has shown for a type, later lines of
    // that type and key are skipped. A key that stays false through the whole corpus must be
    // listed in kOneSided.
    std::map<std::pair<std::string, std::string>, bool> seen;  // (type, key) -> a change showed
    for (const auto& [input, expected] : Corpus()) {
        const std::string name = input.stem().stem().string();
        SCOPED_TRACE(expected.filename().string());
        // The canonical file is used, not the legacy input, because the first test shows that it
        // compares without a failure. Only then does a failure after changing one line prove that
        // this line caused it.
        const std::string text = ReadAll(expected);
        const std::filesystem::path file = designerDir_ + "/" + name + "/" + name + ".trx";
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::copy_file(expected, file, std::filesystem::copy_options::overwrite_existing);
        // The designer reads the unchanged file once and w stays the fixed side of the comparison.
        // The changed texts go to the service's folder only.
        d::tProjectModel* w = main.LoadProject(name + "\\" + name + ".trx", false);
        ASSERT_NE(w, nullptr);
        std::vector<std::string> lines;
        std::istringstream in(text);
        // Splitting at LF leaves the CR at the end of each stored line. The examined copy loses it
        // below, and a changed line gets it back, so the rest of the file reaches the service
        // unaltered.
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        std::string type;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string line = lines[i];
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The head of a block, such as "element 3 of dtmf_type", sets the type under which its
            // lines are recorded, here "dtmf_type". The head itself is not changed.
            if (line.starts_with("element ")) {
                std::istringstream words(line);
                std::string element, number, of;
                words >> element >> number >> of >> type;
                type = runtime::LowerAscii(type);
                continue;
            }
            // After the end of a block the type is empty, so the end line and whatever stands
            // between blocks, such as the project's own lines, are not examined.
            if (line == "end") type.clear();
            if (type.empty() || line.empty()) continue;
            const std::string key = KeyOf(line);
            // The subscript creates the entry with false, and that is wanted: a key is on record
            // even if no change of it could be loaded, and it is judged at the end like the
            // others.
            bool& showed = seen[{type, key}];
            if (showed) continue;
            for (const auto& change : Changes(line)) {
                // Each change starts from the original lines, so exactly one line differs from the
                // file the designer read. Changes do not add up.
                std::vector<std::string> changed = lines;
                if (change) changed[i] = *change + "\r";
                else changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(i));
                std::string body;
                for (const auto& l : changed) body += l + "\n";
                WriteFile(name + "/" + name + ".trx", body);
                s::tProjektListe list;
                int32_t count = 0;
                std::string error;
                // A text the service refuses says nothing about whether the key is compared, so
                // the next change is tried. A fresh list is made for each attempt, so no earlier
                // version of the project is in it.
                if (!s::tProjektObj::LoadFromFile(std::make_unique<s::tProjektObj>(name + "\\" + name + ".trx"), list,
                                                  count, error, services))
                    continue;
                const s::tProjektObj& p = list.Projekte.Items(0);
                ::testing::TestPartResultArray failures;
                {
                    ::testing::ScopedFakeTestPartResultReporter quiet(
                        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
                    // The failures are expected here and are caught, not reported; what counts is
                    // whether there are any. The stored argument stays false, so no field is left
                    // out and a changed name line shows as well.
                    CompareLists(w->Elements(), p.Elements);
                    // The loop is bounded by both counts, since the changed text may give the
                    // service a different number of groups than the designer holds.
                    for (int g = 0; g < w->Groups.Count() && g < p.Groups.Count(); ++g)
                        CompareLists(w->Groups[g].Elements, p.Groups.Items(g));
                    CompareProjectSettings(*w, p);
                }
                if (failures.size() > 0) {
                    // One failure of any kind is enough. Because showed refers into the map, the
                    // result is kept there, and the remaining changes of this line, each costing a
                    // full load, are spared.
                    showed = true;
                    break;
                }
            }
        }
        main.Windows.FreeAll();
    }
    std::set<std::string> used;
    for (const auto& [typeKey, showed] : seen) {
        const auto& [type, key] = typeKey;
        // The entry for this type is looked up before the general one, so a reason given for a
        // type takes precedence. Whichever is found is noted as used, for the check at the end.
        auto listed = kOneSided.find(type + " " + key);
        if (listed == kOneSided.end()) listed = kOneSided.find(key);
        if (listed != kOneSided.end()) used.insert(listed->first);
        // Both directions are checked. A key that shows must not be listed, or the list would
        // claim a difference that no longer exists; a key that does not show must be listed with
        // its reason. A new key in the file format thus forces a decision: compare it in the table
        // or explain it.
        if (showed) EXPECT_EQ(listed, kOneSided.end()) << type << " " << key << ": compared, yet listed as one side's";
        else EXPECT_NE(listed, kOneSided.end()) << type << " " << key << ": neither compared nor listed";
    }
    // Keeps the list from outliving the format: an entry that matched no line of any block fails,
    // so it has to be removed or a corpus file has to hold such a line.
    for (const auto& [key, reason] : kOneSided) EXPECT_TRUE(used.contains(key)) << key << " (" << reason << ") is in no file";
}

// Together the files hold a block of every element type, so every row above is exercised.
TEST(DesignerCorpusFiles, HoldEveryElementType) {
    std::set<int> types;
    for (const auto& [input, expected] : Corpus()) {
        std::istringstream in(ReadAll(expected));
        std::string line;
        while (std::getline(in, line)) {
            // The line counts as a block's head only if all four words are there and the first and
            // third are "element" and "of". Reading is by words, so the number between them is not
            // looked at.
            std::istringstream words(line);
            std::string element, number, of, keyword;
            if (words >> element >> number >> of >> keyword && element == "element" && of == "of")
                types.insert(d::ElementTypeOfKeyword(keyword));
        }
    }
    // Zero is not an element type, as the types run from 1 to ElementTypeCount. Dropping it leaves
    // the set with proper types.
    types.erase(0);
    std::string missing;
    for (int t = 1; t <= d::ElementTypeCount; ++t)
        if (!types.contains(t)) missing += " " + std::string(d::TypeKeyword(t));
    // The keywords of all types without a block are collected first and compared with an empty
    // string, so a single failure names every one of them and not just the first.
    EXPECT_EQ(missing, "");
    // Together with the check above this ties three things to each other: the element types, the
    // corpus and the comparison table. A type added to the designer fails here until it has both a
    // block in some file and a row of its own.
    EXPECT_EQ(ComparisonTable().size(), static_cast<size_t>(d::ElementTypeCount));
}

}  // namespace
}  // namespace tavrix
