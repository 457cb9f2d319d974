// The SQL, program and pop-up elements: their blocks, reading rules, edits and the database
// entries they mark as used.
#include "ModelTestSupport.h"
#include "txelemenExec.h"
#include "txelemenPopUp.h"
#include "txelemenSQL.h"
#include "txelemenStart.h"
#include "txelemenSysFile.h"
#include "txelemenText.h"
#include "txelemenDatei.h"
#include "txelemenDatenbank.h"
#include "txelemenGemischt.h"

namespace tavrix::designer::test {
namespace {

// Puts CR LF after each line, the last one included, as an element writes its block. {"  action
// 0"} gives "  action 0\r\n", and an empty list gives "".
std::string DataLines(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

// Answers the dialogs of these elements from scripts: a test assigns a function to the member for
// a dialog record, and the matching Execute overload passes both to Run. The using declaration is
// needed because overriding some Execute overloads would hide the remaining ones of the base. A
// script stays in place for later edits until another is assigned, which SqlMemo relies on.
class DataDialogs : public ScriptedDialogs {
public:
    using ScriptedDialogs::Execute;
    Script<TSQLDlg> sql;
    Script<TExecDlg> exec;
    Script<TPopupDlg> popup;
    Script<TSysFileDlg> sysfile;
    Script<TDateiDlg> datei;
    Script<TTextDlg> text;
    Script<TDBDlg> db;
    Script<TGemischtDlg> gemischt;
    tDialogResult Execute(TSQLDlg& d) override { return Run(sql, d); }
    tDialogResult Execute(TExecDlg& d) override { return Run(exec, d); }
    tDialogResult Execute(TPopupDlg& d) override { return Run(popup, d); }
    tDialogResult Execute(TSysFileDlg& d) override { return Run(sysfile, d); }
    tDialogResult Execute(TDateiDlg& d) override { return Run(datei, d); }
    tDialogResult Execute(TTextDlg& d) override { return Run(text, d); }
    tDialogResult Execute(TDBDlg& d) override { return Run(db, d); }
    tDialogResult Execute(TGemischtDlg& d) override { return Run(gemischt, d); }
};

class DataElements : public ModelTest {
protected:
    void SetUp() override {
        // The base fixture comes first, so that its own setting up cannot replace the dialogs
        // installed on the next line.
        ModelTest::SetUp();
        main.Dialogs = &data;
    }
    // Each change must make a copy differ, and Assign must carry it over.
    template <class E>
    void EachChangeCounts(const std::vector<std::function<void(E&)>>& changes) {
        for (size_t i = 0; i < changes.size(); ++i) {
            SCOPED_TRACE("change " + std::to_string(i));
            // A fresh element for every change keeps the changes apart: a field missing from
            // IsEqual cannot hide behind an earlier change that is still in force.
            auto& e = New<E>(E::Type);
            auto copy = e.Create();
            copy->Assign(&e, true);
            // Equality before the change is asserted, since otherwise the inequality checked after
            // it would prove nothing about the changed field.
            ASSERT_TRUE(copy->IsEqual(&e));
            changes[i](e);
            EXPECT_FALSE(copy->IsEqual(&e));
            // The second Assign has to repair exactly the difference just made. A field that
            // IsEqual compares but Assign forgets leaves the copy unequal here.
            copy->Assign(&e, true);
            EXPECT_TRUE(copy->IsEqual(&e));
        }
    }
    DataDialogs data;
};

// The dialog shows every field and gives it back unchanged: OK records nothing; a new name
// records one change.
template <class E, class Dlg>
void EditKeepsEveryField(E& e, DataDialogs::Script<Dlg>& script, RecordingUndo& undo) {
    SCOPED_TRACE(typeid(E).name());
    FillEveryField(e);
    // Set to true by hand, so that a dialog round trip which lost the flag would count as a change
    // and show up in the undo list.
    e.StopOnDisconnect = true;
    // Callers run this helper several times on one undo recorder, and each run leaves the record
    // of its rename behind. Without clearing, the checks below would count that of the previous
    // element.
    undo.elements.clear();
    script = [](Dlg&) { return tDialogResult::OK; };
    ASSERT_TRUE(e.Edit(e.XPos + 1, e.YPos + 1));
    EXPECT_TRUE(undo.elements.empty());
    script = [](Dlg& d) {
        // Only the name differs from what the dialog was given, so the one record expected below
        // also shows that the earlier plain OK left none.
        d.BezeichnerEdit = "neu";
        return tDialogResult::OK;
    };
    ASSERT_TRUE(e.Edit(e.XPos + 1, e.YPos + 1));
    EXPECT_EQ(undo.elements.size(), 1u);
    EXPECT_EQ(e.Name, "neu");
}

// Fixes what an untouched element writes. Five of them write one line even for their default, the
// program element with an expression of two double quotes, while the text file element writes
// nothing at all.
TEST_F(DataElements, NewElements) {
    EXPECT_EQ(OwnLines(New<tSQLElement>(tSQLElement::Type)), DataLines({"  action 0"}));
    EXPECT_EQ(OwnLines(New<tExecElement>(tExecElement::Type)), DataLines({"  expression='\"\"'"}));
    EXPECT_EQ(OwnLines(New<tPopUpElement>(tPopUpElement::Type)), DataLines({"  action 0"}));
    EXPECT_EQ(OwnLines(New<tSysFileElement>(tSysFileElement::Type)), DataLines({"  action 0"}));
    EXPECT_EQ(OwnLines(New<tTextElement>(tTextElement::Type)), "");
    EXPECT_EQ(OwnLines(New<tDateiElement>(tDateiElement::Type)), DataLines({"  action 0"}));
}

TEST_F(DataElements, SqlStatementLines) {
    auto& e = New<tSQLElement>(tSQLElement::Type);
    // An empty line inside the statement gets a sqlcommand line of its own, so the line count
    // survives a reload. The case {"a", ""} below differs: an empty last line is dropped on
    // writing.
    e.SqlCommand = {"a", "", "c"};
    EXPECT_EQ(OwnLines(e), DataLines({"  action 0", "  sqlcommand 'a'", "  sqlcommand ''", "  sqlcommand 'c'"}));
    EXPECT_EQ(Reload(e).SqlCommand, (std::vector<std::string>{"a", "", "c"}));
    e.SqlCommand = {"a", ""};
    EXPECT_EQ(OwnLines(e), DataLines({"  action 0", "  sqlcommand 'a'"}));
    EXPECT_EQ(Read<tSQLElement>({"  sqlcommand 'a'", "  sqlcommand 'b'"}).SqlCommand,
              (std::vector<std::string>{"a", "b"}));
    // A first line holding just two double quotes stands for no statement yet, so the line read
    // after it takes its place instead of being appended: the result is {"b"}, not two lines.
    EXPECT_EQ(Read<tSQLElement>({"  sqlcommand '\"\"'", "  sqlcommand 'b'"}).SqlCommand,
              (std::vector<std::string>{"b"}));
    // Clearing does not survive a round trip unchanged. No sqlcommand line is written, and a block
    // without one comes back with the single line of two double quotes.
    e.SqlCommand.clear();
    EXPECT_EQ(OwnLines(e), DataLines({"  action 0"}));
    EXPECT_EQ(Reload(e).SqlCommand, (std::vector<std::string>{"\"\""}));
}

TEST_F(DataElements, ReadingRules) {
    struct Case {
        int type;
        const char* line;
    };
    // Every line here breaks the form its key demands: a number that is missing, not numeric or
    // preceded by "=", a string key written with "=" where these elements use a blank, or a flag
    // followed by a value.
    for (const Case& c : {Case{tSQLElement::Type, "  action x"}, Case{tSQLElement::Type, "  timeout='1'"},
                          Case{tPopUpElement::Type, "  sendip='x'"}, Case{tPopUpElement::Type, "  action"},
                          Case{tSysFileElement::Type, "  action = 3"}, Case{tSysFileElement::Type, "  rvrmainkey x"},
                          Case{tDateiElement::Type, "  recurse x"}, Case{tDateiElement::Type, "  dirbits x"}}) {
        SCOPED_TRACE(c.line);
        tFileElement& e = New(c.type);
        // The faulty line is the second of the block and Load returns 2; a block read without
        // objection gives 0.
        EXPECT_EQ(Load(e, DataLines({"element 1 of x", c.line, "end"})), 2);
    }
    // The order of the lines in a block is free and keys match in any case, as SENDIP shows,
    // although writing uses a fixed order and lower case.
    auto& p = Read<tPopUpElement>({"  enumaddrvar 'v'", "  SENDIP '1'", "  action 4"});
    EXPECT_EQ(p.Action, 4);
    EXPECT_EQ(p.SendIp, "1");
    EXPECT_EQ(p.EnumAddrVar, "v");
    auto& x = Read<tExecElement>({"  expression=''", "  interactive"});
    EXPECT_EQ(x.CommandLine, "");
    EXPECT_TRUE(x.Interactive);
    // An empty command line is not written, whereas the two double quotes of a new element are.
    // Reading a block without the line must therefore end in an empty command, or saving and
    // loading would bring the default back.
    EXPECT_EQ(OwnLines(x), DataLines({"  interactive"}));
    // Loaded through the project reader, a block without the line has an empty command line.
    x.AfterLoad();
    EXPECT_EQ(x.CommandLine, "");
    auto& y = Read<tExecElement>({"  interactive"});
    y.AfterLoad();
    EXPECT_EQ(y.CommandLine, "");
}

// The fields are set in a different order from the one expected: the block's order belongs to the
// element and does not follow the assignments.
TEST_F(DataElements, PopUpWriteOrder) {
    auto& e = New<tPopUpElement>(tPopUpElement::Type);
    e.SendUser = "u";
    e.Action = 4;
    e.EnumAddrGroup = "\"7\"";
    e.EnumAddrVar = "v";
    EXPECT_EQ(OwnLines(e),
              DataLines({"  action 4", "  senduser 'u'", "  enumaddrgroup '\"7\"'", "  enumaddrvar 'v'"}));
    // An emptied text has to come back empty after writing and reading.
    e.SendIpMsg = "";
    EXPECT_EQ(Reload(e).SendIpMsg, "");
}

// Parameters are written whichever action is selected: with action 8 the rvrname line is still
// there, so switching the action and saving loses nothing entered for another one.
TEST_F(DataElements, SysFileKeepsEveryActionsParameters) {
    auto& e = New<tSysFileElement>(tSysFileElement::Type);
    e.RvrName = "\"n\"";
    e.Action = 8;
    e.IvwFile = "\"a\\b\"";
    e.IvwSection = "'s'";
    e.IvwName = "";
    e.IvwValue = "v";
    // Inside the single quotes a backslash is doubled and a single quote gets a backslash before
    // it, while double quotes stay as they are. The emptied ivwname is written as '' and must read
    // back empty.
    EXPECT_EQ(OwnLines(e), DataLines({"  action 8", "  rvrname '\"n\"'", "  ivwfile '\"a\\\\b\"'",
                                 "  ivwsection '\\'s\\''", "  ivwname ''", "  ivwvalue 'v'"}));
    auto& back = Reload(e);
    EXPECT_TRUE(back.IsEqual(&e));
    EXPECT_EQ(back.IvwName, "");
    auto& r = Read<tSysFileElement>({"  rvrmainkey 2"});
    // Starts at -1 so that a dialog that never opened fails the ASSERT below, before the value is
    // used as an index into MainKeyItems.
    int shown = -1;
    data.sysfile = [&](TSysFileDlg& d) {
        shown = d.RVRComboBox;
        return tDialogResult::Cancel;
    };
    ASSERT_TRUE(r.Edit(r.XPos + 1, r.YPos + 1));
    ASSERT_EQ(shown, 2);
    EXPECT_STREQ(TSysFileDlg::MainKeyItems[shown], "HKEY_LOCAL_MACHINE");
    // Main key 0 is the default and produces no line, so only the action remains.
    r.RvrMainKey = 0;
    EXPECT_EQ(OwnLines(r), DataLines({"  action 0"}));
}

TEST_F(DataElements, TextFileLines) {
    auto& e = Read<tTextElement>({"  expression3='c'"});
    EXPECT_EQ(e.Expression1, "");
    EXPECT_EQ(e.Expression2, "");
    EXPECT_EQ(OwnLines(e), DataLines({"  expression3='c'"}));
    // An empty name with a folder is still a reference worth a line; the folder number follows the
    // quoted name.
    e.FileRef = {"", 3};
    EXPECT_EQ(OwnLines(e), DataLines({"  file='' 3", "  expression3='c'"}));
    EXPECT_EQ(Reload(e).FileRef, e.FileRef);
    int refused = 0;
    // The line fails at its folder, which is no number, and the name before it must not be kept
    // either: the result is two double quotes, not n.
    EXPECT_EQ(Read<tTextElement>({"  file='n' x"}, &refused).FileRef.Name, "\"\"");
    EXPECT_EQ(refused, 2);
}

TEST_F(DataElements, FileOperationLines) {
    auto& e = Read<tDateiElement>({"  ACTION 3", "  parseconvert 2"});
    EXPECT_EQ(e.Action, 3);
    EXPECT_EQ(e.ParseConvert, 2);
    // The number is accepted bare or in quotes, but written in quotes, as the block expected below
    // shows.
    EXPECT_EQ(Read<tDateiElement>({"  parseconvert '2'"}).ParseConvert, 2);
    // Zero is written for the bits because a new element, whose block has no dirbits line, does
    // not stand at zero. The strings differ in the same way: an empty LoadFile gets a line and an
    // empty LoadVar does not.
    e.DirBits = 0;
    e.LoadFile = "";
    e.LoadVar = "";
    EXPECT_EQ(OwnLines(e), DataLines({"  action 3", "  loadfile ''", "  parseconvert '2'", "  dirbits 0"}));
    EXPECT_EQ(Reload(e).LoadFile, "");
}

TEST_F(DataElements, FileOperationEdit) {
    // 127 sets bits 0 to 6, but the dialog has boxes for bits 0 to 5 only. With all six ticked, OK
    // yields 1+2+4+8+16+32 = 63 and bit 6 is gone.
    auto& e = Read<tDateiElement>({"  dirbits 127"});
    data.datei = [](TDateiDlg& d) {
        d.BitCheckBox.fill(true);
        return tDialogResult::OK;
    };
    ASSERT_TRUE(e.Edit(e.XPos + 1, e.YPos + 1));
    EXPECT_EQ(e.DirBits, 63);
    // The first edit turned 127 into 63 and is not of interest here. Repeating it on 63 gives 63
    // again, so nothing may be recorded.
    undo.elements.clear();
    ASSERT_TRUE(e.Edit(e.XPos + 1, e.YPos + 1));
    EXPECT_TRUE(undo.elements.empty());
    data.datei = [](TDateiDlg& d) {
        d.AktionComboBox = 5;
        return tDialogResult::OK;
    };
    ASSERT_TRUE(e.Edit(e.XPos + 1, e.YPos + 1));
    EXPECT_EQ(e.Action, 5);
    EXPECT_EQ(undo.elements.size(), 1u);
}

TEST_F(DataElements, EveryFieldTakesPartInIsEqual) {
    // Every field of the file operations element, through its table.
    for (const auto& f : tDateiElement::Fields()) {
        SCOPED_TRACE(f.Key);
        auto& e = New<tDateiElement>(tDateiElement::Type);
        auto copy = e.Create();
        copy->Assign(&e, true);
        std::visit(
            [&](auto m) {
                using V = std::remove_cvref_t<decltype(e.*m)>;
                // The value is chosen by the field's type and must differ from the default. A type
                // that fits no branch stays unchanged, and the inequality check below then fails
                // and names the key.
                if constexpr (std::is_same_v<V, std::string>) e.*m = "x";
                else if constexpr (std::is_same_v<V, int32_t>) e.*m = 5;
                else if constexpr (std::is_same_v<V, bool>) e.*m = true;
            },
            f.Value);
        EXPECT_FALSE(copy->IsEqual(&e));
        copy->Assign(&e, true);
        EXPECT_TRUE(copy->IsEqual(&e));
    }
    // These fields are listed by hand, so a new one needs a line here. Name and folder of the file
    // reference are changed separately, because either alone must make the elements differ.
    EachChangeCounts<tTextElement>({
        [](auto& e) { e.Expression1 = "x"; },    [](auto& e) { e.Expression2 = "x"; },
        [](auto& e) { e.Expression3 = "x"; },    [](auto& e) { e.Expression4 = "x"; },
        [](auto& e) { e.Expression5 = "x"; },    [](auto& e) { e.Append = true; },
        [](auto& e) { e.DontUseTxt = true; },    [](auto& e) { e.FileRef.Name = "f"; },
        [](auto& e) { e.FileRef.Folder = 4; },
    });
    {
        // Every field of the system file element, through its table.
        for (const auto& f : tSysFileElement::Fields()) {
            SCOPED_TRACE(f.Key);
            auto& e = New<tSysFileElement>(tSysFileElement::Type);
            auto copy = e.Create();
            copy->Assign(&e, true);
            std::visit(
                [&](auto m) {
                    using V = std::remove_cvref_t<decltype(e.*m)>;
                    if constexpr (std::is_same_v<V, std::string>) e.*m = "x";
                    else if constexpr (std::is_same_v<V, int32_t>) e.*m = 2;
                },
                f.Value);
            EXPECT_FALSE(copy->IsEqual(&e));
            copy->Assign(&e, true);
            EXPECT_TRUE(copy->IsEqual(&e));
        }
    }
    EachChangeCounts<tSQLElement>({
        [](auto& e) { e.Action = 1; },         [](auto& e) { e.CmdId0 = "x"; },
        [](auto& e) { e.CmdId1 = "x"; },       [](auto& e) { e.CmdId2 = "x"; },
        [](auto& e) { e.CmdId3 = "x"; },       [](auto& e) { e.CmdId4 = "x"; },
        [](auto& e) { e.Timeout = "1"; },      [](auto& e) { e.ResultVar = "r"; },
        [](auto& e) { e.SqlCommand = {"s"}; }, [](auto& e) { e.VarPrefix1 = true; },
        [](auto& e) { e.VarPrefix2 = true; },  [](auto& e) { e.VarPrefix3 = true; },
        [](auto& e) { e.VarPrefix4 = true; },  [](auto& e) { e.VarPrefix5 = true; },
    });
    EachChangeCounts<tExecElement>({[](auto& e) { e.CommandLine = "x"; }, [](auto& e) { e.Interactive = true; }});
    EachChangeCounts<tPopUpElement>({
        [](auto& e) { e.Action = 1; },          [](auto& e) { e.SendIp = "x"; },
        [](auto& e) { e.SendGroup = "x"; },     [](auto& e) { e.SendUser = "x"; },
        [](auto& e) { e.SendId = "x"; },        [](auto& e) { e.SendIpMsg = "x"; },
        [](auto& e) { e.SendUserMsg = "x"; },   [](auto& e) { e.SendGroupMsg = "x"; },
        [](auto& e) { e.SendIdMsg = "x"; },     [](auto& e) { e.EnumAddrGroup = "x"; },
        [](auto& e) { e.EnumAddrVar = "x"; },   [](auto& e) { e.EnumGroupVar = "x"; },
    });
}

TEST_F(DataElements, EditsKeepEveryField) {
    // Each element has to be paired with the script of the dialog it opens; with another one the
    // new name would never reach it.
    EditKeepsEveryField(New<tSQLElement>(tSQLElement::Type), data.sql, undo);
    EditKeepsEveryField(New<tExecElement>(tExecElement::Type), data.exec, undo);
    EditKeepsEveryField(New<tPopUpElement>(tPopUpElement::Type), data.popup, undo);
    EditKeepsEveryField(New<tSysFileElement>(tSysFileElement::Type), data.sysfile, undo);
    EditKeepsEveryField(New<tTextElement>(tTextElement::Type), data.text, undo);
    EditKeepsEveryField(New<tDatenbankElement>(tDatenbankElement::Type), data.db, undo);
    EditKeepsEveryField(New<tDateiElement>(tDateiElement::Type), data.datei, undo);
    EditKeepsEveryField(New<tGemischtElement>(tGemischtElement::Type), data.gemischt, undo);
}

TEST_F(DataElements, SqlMemo) {
    // CR LF counts as one break, and a single LF or CR as one too, so "a\r\nb" gives two lines
    // without an empty one between them.
    EXPECT_EQ(SplitMemoLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitMemoLines("a\r\n\r\nc"), (std::vector<std::string>{"a", "", "c"}));
    // Empty text means no lines, not one empty line. This lets a cleared statement pass through
    // the dialog without counting as a change.
    EXPECT_TRUE(SplitMemoLines("").empty());
    auto& e = New<tSQLElement>(tSQLElement::Type);
    e.SqlCommand = {"a", "b"};
    std::string shown;
    data.sql = [&](TSQLDlg& d) {
        shown = d.CmdMemo;
        return tDialogResult::OK;
    };
    ASSERT_TRUE(e.Edit(e.XPos + 1, e.YPos + 1));
    EXPECT_EQ(shown, "a\r\nb");
    EXPECT_TRUE(undo.elements.empty());  // OK without a change records nothing
    e.SqlCommand.clear();
    ASSERT_TRUE(e.Edit(e.XPos + 1, e.YPos + 1));
    EXPECT_EQ(shown, "");
    data.sql = [](TSQLDlg& d) {
        d.CmdMemo = "x\ny";
        d.AktionComboBox = 3;
        return tDialogResult::OK;
    };
    ASSERT_TRUE(e.Edit(e.XPos + 1, e.YPos + 1));
    EXPECT_EQ(e.SqlCommand, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(e.Action, 3);
    // The undo list was not cleared in this test, so the single record covers all three edits: the
    // two plain OKs left none, and statement and action changed together count once.
    EXPECT_EQ(undo.elements.size(), 1u);
}

TEST_F(DataElements, SearchFindsTheStatementAndIds) {
    auto& e = New<tSQLElement>(tSQLElement::Type);
    e.SqlCommand = {"select kunde"};
    // The fifth id is found although the element still has its initial action, so the search is
    // not limited to the parameter of the selected action.
    e.CmdId4 = "Lager";
    EXPECT_TRUE(e.Search("KUNDE"));
    EXPECT_TRUE(e.Search("lager"));
    EXPECT_FALSE(e.Search("nichts"));
    auto& p = New<tPopUpElement>(tPopUpElement::Type);
    p.EnumGroupVar = "gruppen";
    EXPECT_TRUE(p.Search("GRUPPEN"));
}

TEST_F(DataElements, SqlActionOutsideItsRangeNamesNoEntry) {
    // Action 7 selects none of the ids, so the filled cmdid0 names no entry, yet the block is
    // written back unaltered. With action 0 the same id counts and gets " (SQL)" appended, the
    // form in which the project's dbparams lines name their entries.
    auto& e = Read<tSQLElement>({"  action 7", "  cmdid0 'Shop'"});
    EXPECT_EQ(e.UsedDatabaseEntry(), "");
    EXPECT_EQ(OwnLines(e), DataLines({"  action 7", "  cmdid0 'Shop'"}));
    e.Action = 0;
    EXPECT_EQ(e.UsedDatabaseEntry(), "Shop (SQL)");
}

}  // namespace
}  // namespace tavrix::designer::test
