// The database tools with the real service on the simulated exchange: a record inserted with
// the designer's record editor is found by a call through an element saved by the database
// dialog, and packing is refused while that call holds the table.
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

#include <map>
#include <sstream>

#include "DesignerDialogs.h"
#include "GuiTestApp.h"
#include "MessageSink.h"
#include "ModelTestSupport.h"
#include "TxMdiModel.h"
#include "Txdb.h"
#include "Txdbchg.h"
#include "elements_e2e_fixture.h"
#include "tavrix/desktopdb/DesktopDb.h"
#include "txdevelo.h"
#include "txelemenDatenbank.h"

namespace tavrix::service::test {
namespace {

namespace dz = tavrix::designer;

// The designer's side: main window model, provider with the database dialog, a project whose
// database folder is the service's, and a runner that drives each shown dialog by class.
struct Designer {
    explicit Designer(const std::string& dbFolder) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the service's test runner sets no display
        gui::test::App();
        std::string error;
        EXPECT_TRUE(main.LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) << error;
        main.Dialogs = &provider;
        main.Undo = &undo;
        project.DatabaseFolders = {dbFolder, dbFolder};
        main.ActiveWindow = &project;
        ctx.Runner = [this](QDialog& d) {
            d.show();
            if (auto it = drivers.find(QString::fromLatin1(d.metaObject()->className())); it != drivers.end())
                it->second(d);
            const int result = d.result();
            d.hide();
            return result;
        };
        env.settings = &main.Config;
        env.sink = &sink;
        env.runner = ctx.Runner;
        dz::db::InstallDatabaseDialog(provider, ctx, env);
    }
    template <class T>
    void Drive(std::function<void(T&)> script) {
        drivers[QString::fromLatin1(T::staticMetaObject.className())] = [script](QDialog& d) { script(static_cast<T&>(d)); };
    }
    dz::TtxMain main;
    gui::ScriptedMessageSink sink;
    dz::dialogs::DialogContext ctx{main, sink};
    dz::dialogs::TDesignerDialogs provider{ctx};
    dz::test::RecordingUndo undo;
    dz::tProjectModel project;
    dz::tElementList list;
    dz::tBrowserEnv env;
    std::map<QString, std::function<void(QDialog&)>> drivers;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using DbToolsE2e = ElementsE2e;

TEST_F(DbToolsE2e, ARecordFromTheEditorIsFoundByTheCallAndPackWaitsForTheCall) {
    const std::string dbFolder = data_ + "kunden/db/";
    fs::create_directories(dbFolder);
    desktopdb::CreateTable(dbFolder + "kunden.dbf", {{"NAME", 'C', 20, 0}, {"ANZAHL", 'N', 20, 0}}, true,
                           {{"NAME", "UPPER(NAME)", false, false}});
    Designer d(dbFolder);

    // The record editor: a new record, named and counted, then a deleted one for pack to find.
    {
        dz::db::TDBChangeDlg editor(d.env);
        editor.DatabaseName = dbFolder;
        editor.TableName = "kunden.dbf";
        editor.LayoutFolder = dbFolder;
        editor.show();
        for (const char* name : {"Barsch", "Zander", "Hecht"}) {
            QTest::mouseClick(editor.NavInsert, Qt::LeftButton);
            const int row = editor.Model()->rowCount() - 1;
            ASSERT_TRUE(editor.Model()->setData(editor.Model()->index(row, 0), QString::fromLatin1(name), Qt::EditRole));
            ASSERT_TRUE(editor.Model()->setData(editor.Model()->index(row, 1), QString::number(row + 5), Qt::EditRole));
        }
        editor.DBGrid1->setCurrentIndex(editor.Model()->index(2, 0));
        QTest::mouseClick(editor.NavDelete, Qt::LeftButton);
        QTest::mouseClick(editor.OKBtn, Qt::LeftButton);
    }
    ASSERT_TRUE(d.sink.shown().empty()) << d.sink.shown().front().text;

    // The element, chosen in the database dialog: "Gehe zum Datensatz mit dem Index" on NAME,
    // "lade Variablen".
    auto* e = dynamic_cast<dz::tDatenbankElement*>(d.main.CreateElement(dz::tDatenbankElement::Type, false, &d.list, &d.project));
    ASSERT_NE(e, nullptr);
    e->DatabaseRef = {"kunden.dbf", 0};
    d.Drive<dz::db::TDBDlg>([](dz::db::TDBDlg& dlg) {
        dlg.NavigatorComboBox->setCurrentIndex(1);
        dlg.IndexComboBox->setEditText(QStringLiteral("NAME"));
        dlg.AktionComboBox->setCurrentIndex(0);
        dlg.BezeichnerEdit->setText(QStringLiteral("Suchen"));
        QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    });
    ASSERT_TRUE(e->Edit(e->XPos + 1, e->YPos + 1));
    std::ostringstream saved;
    ASSERT_TRUE(e->SaveToText(saved, 3));
    std::string block = saved.str();
    block.insert(block.rfind("end\r\n"), "  goto 4\r\n");

    WriteProject("kunden/kunden.trx",
                 "voice_version='III/338'\r\nproject 'kunden'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of assignment_type\r\n  name='Setzen'\r\n  goto 3\r\n"
                 "  assign 'NAME$'='\"zander\"'\r\nend\r\n\r\n" +
                     block +
                     "\r\nelement 4 of waveout_type\r\n  name='Warten'\r\n  goto 5\r\n  wavefile='\"lang\"' 0\r\nend\r\n\r\n"
                     "element 5 of disconnect_type\r\n  name='Ende'\r\n  timeout=1\r\nend\r\n\r\n"
                     "end_project\r\n\r\n");
    Tone(data_ + "kunden/wave/lang.wav", 440, 20);
    Number(1, "300", "kunden\\kunden.trx", {{"waittime", "0"}});
    TTavrixService& service = Start();
    tLine& line = service.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Warten"); })) << status_.All();
    EXPECT_EQ(line.StrValue("NAME$"), "Zander");
    EXPECT_EQ(line.IntValue("ANZAHL"), 6);

    // The call holds the table: packing is refused with the layer's message, nothing changes.
    const std::string before = Slurp(dbFolder + "kunden.dbf");
    {
        dz::db::TDBChangeDlg editor(d.env);
        editor.DatabaseName = dbFolder;
        editor.TableName = "kunden.dbf";
        editor.show();
        QTest::mouseClick(editor.PackBtn, Qt::LeftButton);
        ASSERT_EQ(d.sink.shown().size(), 1u);
        EXPECT_EQ(d.sink.shown()[0].text,
                  "Die Tabelle kunden.dbf ist anderswo ge\xf6" "ffnet und kann nicht exklusiv benutzt werden.");
        editor.reject();
    }
    EXPECT_EQ(Slurp(dbFolder + "kunden.dbf"), before);
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
}

}  // namespace
}  // namespace tavrix::service::test
