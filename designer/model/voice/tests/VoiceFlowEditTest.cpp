// Editing the call-flow elements through scripted dialogs, what makes two of them differ, and
// which files a paste into another project takes along.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "VoiceFlowSupport.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::designer::test {
namespace {

// Scripts stand in for the user here: a test stores a handler in voice, calls Edit on an element,
// and the handler changes the dialog's controls and returns OK or Cancel. The tests then read the
// element's fields, the entries in undo and, for the record dialog, the project-wide
// configuration. Undo entries pile up within a test until cleared, so the expected counts are
// running totals. The later fixture has no dialogs: it assigns an element of one project to a new
// element of another and lists the files that appear in the target's folders.
class Edits : public VoiceFlowTest {
protected:
    // Each change must make a copy differ, and Assign must carry it over.
    template <class E>
    void EachChangeCounts(const std::vector<std::function<void(E&)>>& changes) {
        for (size_t i = 0; i < changes.size(); ++i) {
            SCOPED_TRACE("change " + std::to_string(i));
            // A new element for each change keeps the changes from adding up, so a field that
            // IsEqual ignores can't hide behind an earlier one.
            auto& e = New<E>(E::Type);
            auto copy = e.Create();
            copy->Assign(&e, true);
            // Without this baseline the inequality below could come from a field Assign had missed
            // rather than from the change.
            ASSERT_TRUE(copy->IsEqual(&e));
            changes[i](e);
            // Asked from both sides, since IsEqual is a member and each side runs its own call
            // with the roles swapped.
            EXPECT_FALSE(copy->IsEqual(&e));
            EXPECT_FALSE(e.IsEqual(copy.get()));
            copy->Assign(&e, true);
            EXPECT_TRUE(copy->IsEqual(&e));
        }
    }
    // The lambdas that capture this read the pointer only when they run, so a test must set it
    // before calling EachChangeCounts. Left null, it would equal an empty link and the change
    // would not count.
    tFileElement* other = nullptr;
};

TEST_F(Edits, EveryFieldTakesPartInIsEqual) {
    other = &Target();
    std::vector<std::function<void(tDTMFElement&)>> dtmf = {
        [](auto& e) { e.Speech.Name = "x"; },       [](auto& e) { e.Speech.Folder = 1; },
        [](auto& e) { e.Confirm = true; },          [](auto& e) { e.EndMode = 1; },
        [](auto& e) { e.EndTime = "1"; },           [](auto& e) { e.EndSpeech.Folder = 1; },
        [](auto& e) { e.ErrorSpeech.Name = "x"; },  [](auto& e) { e.MaxError = "1"; },
        [](auto& e) { e.DtmfSense = "1"; },         [](auto& e) { e.WaveOffset = "1"; },
        [](auto& e) { e.WrongKeyCounts = false; },
    };
    // Keys run from 0 to 16 but confirmations only to 15, hence the guard on the last push. To
    // find a failing change from its trace number, subtract the 11 entries above and divide by 4:
    // change 24 gives 13, which is key 3 with remainder 1, so Targets[3].
    for (size_t k = 0; k < 17; ++k) {
        dtmf.push_back([k](auto& e) { e.KeyEnabled[k] = true; });
        dtmf.push_back([k, this](auto& e) { e.Targets[k] = other; });
        dtmf.push_back([k](auto& e) { e.TargetIndexes[k] = 3; });
        // Appending, unlike setting a fixed name, differs from whatever the entry holds by
        // default.
        if (k < 16) dtmf.push_back([k](auto& e) { e.Confirmations[k].Name += "x"; });
    }
    EachChangeCounts(dtmf);
    EachChangeCounts<tWaveInElement>({
        [](auto& e) { e.Comment = "c"; },       [](auto& e) { e.Speech.Folder = 1; },
        [](auto& e) { e.WaveFile.Name = "w"; }, [](auto& e) { e.Append = true; },
        [](auto& e) { e.Signal.Name = "s"; },   [](auto& e) { e.MaxTimeOn = true; },
        [](auto& e) { e.MaxTime = "1"; },       [](auto& e) { e.Precut = "1"; },
        [](auto& e) { e.Format = 1; },          [](auto& e) { e.Silence = true; },
        [](auto& e) { e.SilenceCut = true; },   [](auto& e) { e.SilenceTime = 1; },
        [](auto& e) { e.EndKey = '1'; },        [](auto& e) { e.DtmfCut = 1; },
        [](auto& e) { e.DtmfSense = "1"; },     [](auto& e) { e.EarlyRec = true; },
    });
    std::vector<std::function<void(tKetteElement&)>> kette = {
        [](auto& e) { e.Speech.Name = "x"; },    [](auto& e) { e.Variable = "v"; },
        [](auto& e) { e.DeleteKey = '1'; },      [](auto& e) { e.EndKey = '1'; },
        [](auto& e) { e.CancelKey = 'A'; },      [](auto& e) { e.Confirm = true; },
        [](auto& e) { e.AbortWave = true; },     [](auto& e) { e.MinCount = "1"; },
        [](auto& e) { e.MaxCount = "1"; },       [](auto& e) { e.MinSpeech.Name = "x"; },
        [](auto& e) { e.MaxSpeech.Folder = 1; }, [](auto& e) { e.MaxEnd = true; },
        [](auto& e) { e.EndTime = "1"; },        [](auto& e) { e.EndTimeType = 1; },
        [](auto& e) { e.EndSpeech.Name = "x"; }, [](auto& e) { e.MaxError = "1"; },
        [](auto& e) { e.UseEndOutput = true; },  [this](auto& e) { e.EndElement = other; },
        [](auto& e) { e.EndGotoIndex = 2; },     [](auto& e) { e.DtmfSense = "1"; },
    };
    // Raised rather than set, so the folder differs from the default of every entry.
    for (size_t k = 0; k < 16; ++k) kette.push_back([k](auto& e) { e.Confirmations[k].Folder += 1; });
    EachChangeCounts(kette);
    EachChangeCounts<tZuweisungElement>({
        [](auto& e) { e.Targets = {"a"}, e.Values = {"1"}; },
        [](auto& e) { e.Action = 1; },
        [](auto& e) { e.FileType = 1; },
        [](auto& e) { e.File.Name = "f"; },
        [](auto& e) { e.File.Folder = 2; },
    });
    std::vector<std::function<void(tVergleichElement&)>> compare = {[](auto& e) { e.ExpressionCount = 1; }};
    for (size_t s = 0; s < 12; ++s) {
        compare.push_back([s](auto& e) { e.Expressions[s] += "x"; });
        compare.push_back([s, this](auto& e) { e.ThenElements[s] = other; });
        compare.push_back([s](auto& e) { e.ThenGotoIndex[s] = 1; });
    }
    EachChangeCounts(compare);
    // The outgoing call's table: each field.
    std::vector<std::function<void(tRufElement&)>> ruf;
    // The lambdas hold f by reference and run after this loop has ended, so the table behind
    // Fields() has to live longer than the loop.
    for (const tField<tRufElement>& f : tRufElement::Fields()) {
        ruf.push_back([&f](tRufElement& e) {
            std::visit(
                [&](auto m) {
                    // The variant holds a pointer to member; applying it to e gives the field
                    // itself, so one visitor serves fields of different types.
                    auto& v = e.*m;
                    using V = std::remove_cvref_t<decltype(v)>;
                    // A field of some other type would pass through unchanged, and
                    // EachChangeCounts would then fail on it. A new type in the table therefore
                    // needs a branch here.
                    if constexpr (std::is_same_v<V, std::string>) v += "x";
                    else if constexpr (std::is_same_v<V, int32_t>) ++v;
                    else if constexpr (std::is_same_v<V, bool>) v = !v;
                },
                f.Value);
        });
    }
    EachChangeCounts(ruf);
}

TEST_F(Edits, OkWithoutChangeAndCancelRecordNothing) {
    // A handler that touches nothing makes Edit write back exactly what it loaded into the
    // controls. Any value that doesn't survive the trip shows up as an undo entry.
    voice.dtmf = [](auto&) { return tDialogResult::OK; };
    voice.rec = [](auto&) { return tDialogResult::OK; };
    voice.kette = [](auto&) { return tDialogResult::OK; };
    voice.assign = [](auto&) { return tDialogResult::OK; };
    voice.compare = [](auto&) { return tDialogResult::OK; };
    voice.ruf = [](auto&) { return tDialogResult::OK; };
    auto& d = New<tDTMFElement>(3);
    // These settings differ from those of a new element, so the round trip is tried on more than
    // defaults.
    d.KeyEnabled[3] = true;
    d.EndMode = 1;
    d.WrongKeyCounts = false;
    auto& w = New<tWaveInElement>(2);
    w.EndKey = '?';
    auto& z = New<tZuweisungElement>(8);
    z.Targets = {"a", "b"};
    z.Values = {"1", "2"};
    auto& loaded = New<tVergleichElement>(9);
    loaded.ExpressionCount = 1;  // as read from a file with one expression
    for (tFileElement* e : std::initializer_list<tFileElement*>{&d, &w, &z, &loaded, &New<tRufElement>(10)}) {
        // The point is taken from the element's own position so that it hits. The true result
        // means only that the element was hit, not that anything changed: a cancelled dialog gives
        // true as well.
        EXPECT_TRUE(e->Edit(e->XPos + 1, e->YPos + 1));
        EXPECT_TRUE(undo.elements.empty()) << e->Name;
    }
    // The digit string lists "a" as the cancel key and rebuilds it as "A".
    auto& k = New<tKetteElement>(7);
    EXPECT_TRUE(k.Edit(1, 1));
    EXPECT_EQ(k.CancelKey, 'A');
    EXPECT_EQ(undo.elements.size(), 1u);
    EXPECT_TRUE(k.Edit(1, 1));
    // The second pass starts from "A" and rebuilds "A", so nothing differs and the count stays at
    // 1.
    EXPECT_EQ(undo.elements.size(), 1u);
    // A new compare element has read no expression yet; OK counts its one.
    auto& fresh = New<tVergleichElement>(9);
    EXPECT_TRUE(fresh.Edit(1, 1));
    EXPECT_EQ(fresh.ExpressionCount, 1);
    EXPECT_EQ(undo.elements.size(), 2u);
    // Emptied so that the check after Cancel sees only what Cancel itself would record.
    undo.elements.clear();

    voice.dtmf = [](TDTMFDlg& dlg) {
        dlg.BezeichnerEdit = "changed";
        return tDialogResult::Cancel;
    };
    EXPECT_TRUE(d.Edit(1, 1));
    EXPECT_EQ(d.Name, "DTMF - Verzweigung");
    EXPECT_TRUE(undo.elements.empty());
    EXPECT_FALSE(d.Edit(500, 500));  // not on the element
}

TEST_F(Edits, DTMFDialogRoundTripAndConfirmationCopy) {
    auto& d = New<tDTMFElement>(3);
    tFileElement& t = Target();
    // Both keys lead to the same element, so unchecking key 2 later shows that links are cleared
    // by key and not by target.
    d.KeyEnabled[1] = d.KeyEnabled[2] = true;
    d.Targets[1] = d.Targets[2] = &t;
    d.EndMode = 1;
    d.EndSpeech = {"help", 1};
    // A copy taken by value; it serves as the reference for the cancelled edit and later for the
    // undo snapshot.
    const tConfirmationTable before = d.Confirmations;
    voice.dtmf = [&](TDTMFDlg& dlg) {
        EXPECT_TRUE(dlg.CheckBoxes[1]);
        EXPECT_TRUE(dlg.DauerEndeRadioButton);
        EXPECT_EQ(dlg.TimeoutSpeechRef, (tFileRef{"help", 1}));  // handed over in end-output mode too
        // Changes the dialog's table and then cancels: the dialog must work on its own copy, or
        // the element would change without OK.
        dlg.Confirmations[3] = {"drei", 0};
        return tDialogResult::Cancel;
    };
    EXPECT_TRUE(d.Edit(1, 1));
    EXPECT_EQ(d.Confirmations, before);
    EXPECT_TRUE(undo.elements.empty());

    voice.dtmf = [&](TDTMFDlg& dlg) {
        dlg.Confirmations[3] = {"drei", 0};
        dlg.CheckBoxes[2] = false;  // unchecked: its link goes
        // The announcement comes from two places: the edit field gives the name, quotes included,
        // and SpeechRef gives the folder. Together they become {"\"menu\"", 2}.
        dlg.AnsageEdit = "\"menu\"";
        dlg.SpeechRef.Folder = 2;
        return tDialogResult::OK;
    };
    EXPECT_TRUE(d.Edit(1, 1));
    EXPECT_EQ(d.Confirmations[3], (tFileRef{"drei", 0}));
    EXPECT_EQ(d.Targets[1], &t);
    EXPECT_EQ(d.Targets[2], nullptr);
    EXPECT_FALSE(d.KeyEnabled[2]);
    EXPECT_EQ(d.Speech, (tFileRef{"\"menu\"", 2}));
    EXPECT_EQ(d.EndSpeech, (tFileRef{"help", 1}));  // kept in end-output mode
    ASSERT_EQ(undo.elements.size(), 1u);
    // The snapshot holds the state before the edit, so its confirmations still lack "drei".
    EXPECT_EQ(static_cast<tDTMFElement&>(*undo.snapshots[0]).Confirmations, before);
}

TEST_F(Edits, RecordNumbersAreCheckedFirstAndSignalBecomesDefault) {
    auto& w = New<tWaveInElement>(2);
    // No digits, nothing at all, and digits with a letter behind them: a number is accepted only
    // if the whole text is one.
    for (const char* bad : {"x", "", "3s"}) {
        voice.rec = [&](TRecDlg& dlg) {
            // The name and the signal are valid. They are changed along with the bad number to
            // show that Edit checks the numbers before it stores anything, in the element or in
            // the configuration.
            dlg.BezeichnerEdit = "new";
            dlg.SignalRef = {"ton", 1};
            dlg.StilleDauerEdit = bad;
            return tDialogResult::OK;
        };
        EXPECT_TRUE(w.Edit(1, 1));
        voice.rec = [&](TRecDlg& dlg) {
            dlg.DTMFAbschneidenEdit = bad;
            return tDialogResult::OK;
        };
        // A refused number still returns true, so a caller can't tell it from an accepted edit by
        // the result.
        EXPECT_TRUE(w.Edit(1, 1));
    }
    EXPECT_EQ(w.Name, "Ansage aufnehmen");
    EXPECT_TRUE(undo.elements.empty());
    EXPECT_EQ(main.Config.RecSignal, tFileRef{});

    voice.rec = [&](TRecDlg& dlg) {
        EXPECT_EQ(dlg.DTMFComboBox, 11);
        dlg.SignalRef = {"ton", 1};
        dlg.StilleDauerEdit = "7";
        // Item 17 is stored as the key '-', as the check on EndKey shows. Item and character are
        // linked by KeyOfItem and KeyItem, which must stay inverse to each other.
        dlg.DTMFComboBox = 17;
        dlg.FormatComboBox = 1;
        return tDialogResult::OK;
    };
    EXPECT_TRUE(w.Edit(1, 1));
    EXPECT_EQ(w.SilenceTime, 7);
    EXPECT_EQ(w.EndKey, '-');
    EXPECT_EQ(w.Format, 1);
    // An accepted signal is also written to the configuration, which the refused edits above had
    // left empty.
    EXPECT_EQ(main.Config.RecSignal, (tFileRef{"ton", 1}));
    EXPECT_EQ(undo.elements.size(), 1u);
    EXPECT_EQ(tWaveInElement::KeyOfItem(18), '?');
    EXPECT_EQ(tWaveInElement::KeyOfItem(16), 'X');
    EXPECT_EQ(tWaveInElement::KeyItem('?'), 18);
}

TEST_F(Edits, ComparePacksRowsWithTheirLinks) {
    auto& c = New<tVergleichElement>(9);
    tFileElement& a = Target();
    tFileElement& b = Target();
    tFileElement& n = Target();
    c.Expressions = {"x", "y", "z"};
    c.ThenElements[0] = &a;
    c.ThenElements[1] = &b;
    c.ThenElements[2] = &n;
    voice.compare = [](TCompareDlg& dlg) {
        EXPECT_EQ(dlg.StringGrid1[2], "z");
        // Rows 1 and 2 move up to 0 and 1, and each link has to move with its expression: "y"
        // keeps b and "z" keeps n. If only the texts moved, "y" would lead to a.
        dlg.StringGrid1[0].clear();  // the first row emptied
        return tDialogResult::OK;
    };
    EXPECT_TRUE(c.Edit(1, 1));
    EXPECT_EQ(c.Expressions[0], "y");
    EXPECT_EQ(c.Expressions[1], "z");
    EXPECT_EQ(c.Expressions[2], "");
    EXPECT_EQ(c.ThenElements[0], &b);
    EXPECT_EQ(c.ThenElements[1], &n);
    // The slot freed at the end loses its link too; otherwise n would be linked twice.
    EXPECT_EQ(c.ThenElements[2], nullptr);
    EXPECT_EQ(c.ExpressionCount, 2);
    EXPECT_EQ(undo.elements.size(), 1u);
}

TEST_F(Edits, AssignmentOutgoingCallAndDigitStringTakeTheirDialogs) {
    auto& z = New<tZuweisungElement>(8);
    voice.assign = [](TAssignDlg& dlg) {
        // Three variables meet two expressions. The pairs are kept and the variable without a
        // partner is dropped.
        dlg.Variables = {"a", "b", "orphan"};
        dlg.Expressions = {"1", "2"};
        dlg.AktionComboBox = 1;
        dlg.DateiEdit = "f";
        dlg.OrdnerComboBox = 2;
        dlg.OnDiscCheckBox = true;
        return tDialogResult::OK;
    };
    EXPECT_TRUE(z.Edit(1, 1));
    EXPECT_EQ(z.Targets, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(z.Action, 1);
    EXPECT_EQ(z.File, (tFileRef{"f", 2}));
    EXPECT_TRUE(z.StopOnDisconnect);

    auto& r = New<tRufElement>(10);
    // The dialog splits this value: the top bit becomes Explicit, the lowest byte (02) ComboBox1
    // and the next byte (01) ComboBox2. The cast is needed because the value exceeds the positive
    // range of int32_t.
    r.NtDest = static_cast<int32_t>(0x80000102u);
    voice.ruf = [](TRufDlg& dlg) {
        EXPECT_TRUE(dlg.NtDest.Explicit);
        EXPECT_EQ(dlg.NtDest.ComboBox1, 2);
        EXPECT_EQ(dlg.NtDest.ComboBox2, 1);
        // Packed the other way round: 4 goes to the lowest byte, 9 to the next and the flag to the
        // top bit, giving 0x80000904.
        dlg.NtOrig = {true, 4, 9};
        dlg.ComboBox1 = 1;
        return tDialogResult::OK;
    };
    EXPECT_TRUE(r.Edit(1, 1));
    // The handler left this value alone, so splitting and repacking must return it bit for bit.
    EXPECT_EQ(static_cast<uint32_t>(r.NtDest), 0x80000102u);
    EXPECT_EQ(static_cast<uint32_t>(r.NtOrig), 0x80000904u);
    EXPECT_EQ(r.Action, 1);

    auto& k = New<tKetteElement>(7);
    voice.kette = [](TKetteDlg& dlg) {
        EXPECT_EQ(dlg.LoeschenComboBox, 10);
        EXPECT_EQ(dlg.BestaetigenComboBox, 11);
        EXPECT_EQ(dlg.AbbrechenComboBox, 12);
        // The two lists differ at the same position: item 16 is stored as '-' for the delete key
        // but as 'X' for the cancel key, so one mapping can't serve both.
        dlg.LoeschenComboBox = 16;   // "kein"
        dlg.AbbrechenComboBox = 16;  // "x"
        dlg.DauerEndeRadioButton = true;
        dlg.Confirmations[0] = {"null", 1};
        return tDialogResult::OK;
    };
    EXPECT_TRUE(k.Edit(1, 1));
    EXPECT_EQ(k.DeleteKey, '-');
    EXPECT_EQ(k.CancelKey, 'X');
    EXPECT_TRUE(k.UseEndOutput);
    EXPECT_EQ(k.Confirmations[0], (tFileRef{"null", 1}));
    // Three elements were edited once each, and each edit left one entry.
    EXPECT_EQ(undo.elements.size(), 3u);
}

TEST_F(Edits, SearchLooksAtTheListedTexts) {
    auto& d = New<tDTMFElement>(3);
    d.WaveOffset = "offset";
    d.Confirmations[0].Name = "confirm";
    // The search ignores case and accepts a part of the text.
    EXPECT_TRUE(d.Search("OFFS"));
    // Confirmation names are not among the searched texts, although they do count in IsEqual.
    EXPECT_FALSE(d.Search("confirm"));
    auto& z = New<tZuweisungElement>(8);
    z.Values = {"wert"};
    EXPECT_TRUE(z.Search("WERT"));
    auto& w = New<tWaveInElement>(2);
    w.Comment = "kommentar";
    EXPECT_FALSE(w.Search("kommentar"));
    EXPECT_TRUE(w.Search("aufnehmen"));  // the name
    auto& c = New<tVergleichElement>(9);
    // The slots before this one are empty, so the search must not stop at the first empty
    // expression.
    c.Expressions[5] = "abc";
    EXPECT_TRUE(c.Search("B"));
    auto& r = New<tRufElement>(10);
    r.RedirReason = "special";
    EXPECT_FALSE(r.Search("special"));
    // Nothing was set for this: a new element already holds a text containing "20".
    EXPECT_TRUE(r.Search("20"));
}

// ---- Paste into another project ------------------------------------------------------------

class Paste : public VoiceFlowTest {
protected:
    void SetUp() override {
        VoiceFlowTest::SetUp();
        // Process id and test name keep parallel runs and neighbouring tests out of each other's
        // files.
        root = std::filesystem::path(::testing::TempDir()) /
               ("designer_voice_paste_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        for (const char* dir : {"a/wave", "a/wavein", "b/wave", "b/wavein", "comwave"})
            std::filesystem::create_directories(root / dir);
        paths = std::make_unique<platform::PathMapper>(root.string());
        // Project folders are given with backslashes; the path mapper places them below root, so
        // "a\\" ends up as root/a.
        source.BuildFolderLists("a\\", "");
        source.Paths = paths.get();
        target.BuildFolderLists("b\\", "");
        target.Paths = paths.get();
        for (const char* f : {"speech", "end", "error", "conf", "min", "max", "signal", "rec", "c2"})
            std::ofstream(root / "a/wave" / (std::string(f) + ".wav")) << f;
        // Lies two levels above a/wave, exactly where "..\\..\\secret" leads. Since the file
        // exists, a paste that followed such a name would leave a visible copy.
        std::ofstream(root / "secret.wav") << "secret";
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Copies a new element of E, prepared by set, from the source project into the target.
    template <class E>
    void Copy(const std::function<void(E&)>& set, tProjectModel* into = nullptr) {
        tElementList sourceList;
        auto& from = static_cast<E&>(*main.CreateElement(E::Type, false, &sourceList, &source));
        // Cleared before set runs, so that only confirmations chosen by the test can bring files
        // along.
        from.Confirmations = {};
        set(from);
        tElementList targetList;
        tFileElement* to = main.CreateElement(E::Type, false, &targetList, into ? into : &target);
        to->Assign(&from, false);
        // The file names in the element stay as they were; a paste copies the files but doesn't
        // rewrite the references.
        EXPECT_TRUE(to->IsEqual(&from));
    }
    std::vector<std::string> Files(const char* dir) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root / dir))
            names.push_back(entry.path().stem().string());
        // Directory order is unspecified, so the names are sorted before they are compared with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path root;
    // The projects keep the bare pointer, so the mapper is declared before them and thus destroyed
    // after them.
    std::unique_ptr<platform::PathMapper> paths;
    tProjectModel source, target;
};

// The same steps without clearing Confirmations, which the general template requires of its
// element. The specialization has to come before the first use of Copy with this type.
template <>
void Paste::Copy<tWaveInElement>(const std::function<void(tWaveInElement&)>& set, tProjectModel* into) {
    tElementList sourceList;
    auto& from = static_cast<tWaveInElement&>(*main.CreateElement(2, false, &sourceList, &source));
    set(from);
    tElementList targetList;
    tFileElement* to = main.CreateElement(2, false, &targetList, into ? into : &target);
    to->Assign(&from, false);
    EXPECT_TRUE(to->IsEqual(&from));
}

TEST_F(Paste, DTMFTakesHelpErrorAndConfirmations) {
    Copy<tDTMFElement>([](tDTMFElement& e) {
        // Set on purpose although it is not expected in the target: speech.wav exists in the
        // source, so its absence shows that this element's main announcement is left out.
        e.Speech = {"speech", 0};
        e.EndSpeech = {"end", 0};
        e.ErrorSpeech = {"error", 0};
        e.Confirmations[4] = {"conf", 0};
    });
    EXPECT_EQ(Files("b/wave"), (std::vector<std::string>{"conf", "end", "error"}));
}

TEST_F(Paste, RecordTakesAnnouncementLiteralAndSignal) {
    Copy<tWaveInElement>([](tWaveInElement& e) {
        // Quotes mark a literal, and they are removed to get the file name: speech.wav.
        e.Speech = {"\"speech\"", 0};
        e.Signal = {"signal", 0};
        // The recording itself stays behind, though rec.wav exists in the source folder.
        e.WaveFile = {"rec", 0};
    });
    EXPECT_EQ(Files("b/wave"), (std::vector<std::string>{"signal", "speech"}));
    // Emptied so that files from the first paste can't be mistaken for results of the next two.
    std::filesystem::remove_all(root / "b/wave");
    std::filesystem::create_directories(root / "b/wave");
    // An expression names no one file: nothing to copy.
    Copy<tWaveInElement>([](tWaveInElement& e) { e.Speech = {"Var$ + \"speech\"", 0}; });
    // A lone quote opens a literal without closing it, so it names no file either.
    Copy<tWaveInElement>([](tWaveInElement& e) { e.Speech = {"\"", 0}; });
    EXPECT_TRUE(Files("b/wave").empty());
}

TEST_F(Paste, DigitStringTakesFixedAnnouncements) {
    Copy<tKetteElement>([](tKetteElement& e) {
        e.Speech = {"speech", 0};
        e.EndSpeech = {"end", 0};
        e.MinSpeech = {"min", 0};
        e.MaxSpeech = {"max", 0};
        // The last of the 16 confirmations, to show that the copy reaches the end of the table.
        e.Confirmations[15] = {"c2", 0};
    });
    EXPECT_EQ(Files("b/wave"), (std::vector<std::string>{"c2", "end", "max", "min"}));
}

TEST_F(Paste, NothingWithinOneProjectOrOutsideTheFolders) {
    // Source and target are the same project here, so the file is already where it belongs.
    Copy<tDTMFElement>([](tDTMFElement& e) { e.EndSpeech = {"end", 0}; }, &source);
    Copy<tDTMFElement>([](tDTMFElement& e) { e.EndSpeech = {"end", 2}; });  // common folder
    Copy<tDTMFElement>([](tDTMFElement& e) { e.EndSpeech = {"c:\\end", 3}; });  // explicit path
    Copy<tKetteElement>([](tKetteElement& e) { e.MinSpeech = {"..\\..\\secret", 0}; });
    Copy<tWaveInElement>([](tWaveInElement& e) { e.Signal = {"..\\..\\secret", 0}; });
    EXPECT_TRUE(Files("b/wave").empty());
    EXPECT_TRUE(Files("b/wavein").empty());
}

}  // namespace
}  // namespace tavrix::designer::test
