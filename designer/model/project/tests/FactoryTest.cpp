// The element factory and its type table.
#include "HangUpEntryElement.h"
#include "ModelTestSupport.h"

namespace tavrix::designer::test {
namespace {

// Googletest builds a new fixture object for every test, so each test has to set up the elements
// and callbacks it relies on itself.
class Factory : public ModelTest {};

// Pins every row of the type table, looked up by number and by keyword. A new element type needs a
// row here as well.
TEST_F(Factory, TypeTableRows) {
    // Umlauts are written as single bytes. The literal in row 27 is split after \xFC because the
    // following c is a hex digit and would otherwise be read as part of the escape.
    struct Row {
        int type;
        const char* keyword;
        const char* name;
        int picture, w, h;
        const char* button;
    } rows[] = {
        {1, "waveout_type", "Ansage abspielen", 1006, 50, 50, "PlayButton"},
        {2, "wavein_type", "Ansage aufnehmen", 1007, 50, 50, "RecButton"},
        {3, "dtmf_type", "DTMF - Verzweigung", 1008, 50, 50, "DTMFButton"},
        {4, "start_type", "Projekt-Start", 1010, 50, 50, nullptr},
        {5, "disconnect_type", "Ruf beenden", 1003, 50, 50, "RufBeendenButton"},
        {6, "hold_type", "", 1011, 26, 20, "StuetzButton"},
        {7, "string_type", "Zeichenkette eingeben", 1012, 50, 50, "KetteButton"},
        {8, "assignment_type", "Zuweisungen/Dateioperation", 1000, 50, 50, "AssignButton"},
        {9, "compare_type", "Verzweigung", 1005, 50, 50, "CompareButton"},
        {10, "connect_type", "Rufnummer w\xE4hlen", 1004, 50, 50, "RufButton"},
        {11, "send_fax_type", "Fax-Modul", 1013, 50, 50, "FaxButton"},
        {12, "database_type", "Datenbank-Zugriff", 1001, 50, 50, "DBButton"},
        {13, "read_type", "Ausdruck vorlesen", 1016, 50, 50, "VorleseButton"},
        {14, "exec_type", "Befehlszeile ausf\xFChren", 1014, 50, 50, "ExecButton"},
        {15, "text_type", "Text in Datei schreiben", 1015, 50, 50, "TextButton"},
        {16, "group_type", "Gruppe", 1017, 50, 50, "GruppeButton"},
        {17, "group_end_type", "Ende der Gruppe", 1018, 50, 50, nullptr},
        {18, "group_begin_type", "Anfang der Gruppe", 1019, 50, 50, nullptr},
        {19, "calltransfer_type", "Vermitteln", 1020, 50, 50, "VermittelnButton"},
        {20, "word_type", "Spracherkennung - Wort speichern", 1021, 50, 50, "WortButton"},
        {21, "word_branch_type", "Spracherkennung - Verzweigung", 1022, 50, 50, "Wort2Button"},
        {22, "dll_type", "DLL-Funktion ausf\xFChren", 1023, 50, 50, "DLLButton"},
        {23, "paging_type", "Paging", 1024, 50, 50, "PagingButton"},
        {24, "disconn_type", "Aufgelegt", 1025, 50, 50, nullptr},
        {25, "parking_type", "Dienstmerkmale", 1026, 50, 50, "ParkenButton"},
        {26, "project_type", "Projekt - Aufruf", 1027, 50, 50, "ProjektButton"},
        {27, "return_type", "Projekt - R\xFC" "cksprung", 1028, 50, 50, "RuecksprungButton"},
        {28, "connecting_type", "Ruf annehmen", 1033, 50, 50, "AnnehmenButton"},
        {29, "misc_type", "Diverses", 1035, 50, 50, "GemischtButton"},
        {30, "tts_type", "Sprachgenerierung", 1036, 50, 50, "TTSSpeedButton"},
        {31, "background_type", "Hintergrund-Musik", 1037, 40, 40, "HintergrundButton"},
        {32, "ext_event_type", "Auf Ereignis reagieren", 1038, 50, 50, "ExtEventButton"},
        {33, "conference_type", "Konferenz", 1039, 50, 50, "KonferenzButton"},
        {34, "fileio_type", "Dateioperationen", 1041, 50, 50, "DateiButton"},
        {35, "act_event_type", "Ereignisse", 1042, 50, 50, "EreignisButton"},
        {36, "smtp_type", "SMTP", 1043, 50, 50, "SMTPButton"},
        {37, "pop3_type", "POP3", 1044, 50, 50, "POP3Button"},
        {38, "ftp_type", "FTP", 1045, 50, 50, "FTPButton"},
        {39, "n4h_type", "Net4Home", 1046, 50, 50, "N4HButton"},
        {40, "exchange_type", "MS-Exchange", 1047, 50, 50, "ExchangeButton"},
        {41, "notes_type", "Lotus-Notes", 1048, 50, 50, "NotesButton"},
        {42, "http_type", "HTTP etc.", 1049, 50, 50, "HTTPButton"},
        {43, "sql_type", "SQL-Zugriff", 1040, 50, 50, "DBSQLButton"},
        {44, "comment_type", "", 0, 10, 10, "KommentarButton"},
        {45, "popup_type", "Bildschirm-PopUp", 1051, 50, 50, "ScreenPopupSpeedButton"},
        {46, "acd_type", "ACD-Funktion", 1052, 50, 50, "ACDSpeedButton"},
        {47, "sysfile_type", "System-Datei-Zugriff", 1050, 50, 50, "SystemDateiSpeedButton"},
    };
    // Compared before the loop, so a type added to the table without a row here stops the test
    // instead of going unchecked.
    ASSERT_EQ(std::size(rows), size_t(ElementTypeCount));
    for (const Row& r : rows) {
        const tElementTypeInfo* info = ElementTypeInfo(r.type);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->Keyword, r.keyword);
        EXPECT_EQ(ElementTypeOfKeyword(r.keyword), r.type);
        // A negative message number means the type has no name text, and it must not be used for
        // the lookup; the expected name is then the empty string.
        const std::string name = info->NameMessage < 0 ? "" : main.anyLanguageDLG1.Text(info->NameMessage);
        EXPECT_EQ(name, r.name) << r.type;
        EXPECT_EQ(info->Picture.Resource, r.picture) << r.type;
        EXPECT_EQ(info->Picture.Width, r.w) << r.type;
        EXPECT_EQ(info->Picture.Height, r.h) << r.type;
        // EXPECT_STREQ tells a null pointer from an empty string, so both sides are mapped to an
        // empty string first. Rows 4, 17, 18 and 24 expect no button.
        EXPECT_STREQ(info->Button ? info->Button : "", r.button ? r.button : "") << r.type;
        // Types 6 and 44 are the two that must have a second output; for all others the flag has
        // to be false.
        EXPECT_EQ(info->SecondOutput, r.type == 6 || r.type == 44) << r.type;
    }
    // The keyword lookup ignores case but wants the whole word: the same keyword without its _type
    // ending gives 0, which is not an element type.
    EXPECT_EQ(ElementTypeOfKeyword("WAVEOUT_TYPE"), 1);
    EXPECT_EQ(ElementTypeOfKeyword("waveout"), 0);
}

// Checks what the factory fills in for one type, here 40, beyond the values that come from its
// table row.
TEST_F(Factory, NewElementCarriesTheTypesSettings) {
    std::vector<std::string> released;
    // The callback records the button names in order, so the comparison further down also fails on
    // a second or a wrong release.
    main.ReleaseButton = [&](const char* b) { released.push_back(b); };
    tFileElement& e = New(40);
    EXPECT_EQ(e.ElementType, 40);
    EXPECT_EQ(e.Name, "MS-Exchange");
    EXPECT_EQ(e.Picture->Resource, 1047);
    EXPECT_EQ(e.OutputPicture->Resource, 1002);
    EXPECT_EQ(e.ErrorOutputPicture->Resource, 1009);
    // The four arrows use consecutive resources, 1029 to 1032, so index 3 must give 1032.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(e.ArrowPictures[i]->Resource, 1029 + i);
    EXPECT_EQ(e.Elements, &list);
    EXPECT_EQ(e.Project, &project);
    // Addresses are compared, not values: the element has to read the zoom through the project so
    // that a later change reaches it. AttachGroupWindow redirects the same two pointers.
    EXPECT_EQ(e.ZoomRef, &project.Zoom);
    EXPECT_EQ(e.PrintScaleRef, &project.PrintScale);
    EXPECT_EQ(e.XPos, 0);
    EXPECT_EQ(e.GotoIndex, -1);
    EXPECT_EQ(e.ErrorGotoIndex, -1);
    EXPECT_EQ(e.Owner, &main);
    EXPECT_EQ(released, std::vector<std::string>{"ExchangeButton"});
    // The returned reference has to be the object in the list itself, not a copy of it.
    EXPECT_EQ(&list[0], &e);
}

// These types get their place from the factory, whereas the element of type 40 above starts at x
// 0. Types 4 and 18 share the upper place, 24 and 25 the lowest, and 17 sits 75 units above that.
TEST_F(Factory, FixedElementsArePlacedByTheWindowSize) {
    tFileElement* entry = main.CreateElement(24, false, &list, &project);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->XPos, 400);
    EXPECT_EQ(entry->YPos, 525);
    EXPECT_EQ(entry->Name, "Aufgelegt");
    struct {
        int type, x, y;
    } cases[] = {{4, 400, 75}, {18, 400, 75}, {17, 400, 450}, {25, 400, 525}};
    // All elements go into the same list as the first one, so the expected places also show that
    // elements already there do not push a new one aside.
    for (const auto& c : cases) {
        tFileElement* e = main.CreateElement(c.type, false, &list, &project);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->XPos, c.x) << c.type;
        EXPECT_EQ(e->YPos, c.y) << c.type;
    }
}

// A refused call must return null and leave the list empty. The order of the calls matters,
// because each attempt can change the current type that -1 stands for.
TEST_F(Factory, RefusedTypesAppendNothing) {
    main.RegisterClass(2, nullptr);  // as a type whose class is not built
    EXPECT_EQ(main.CreateElement(0, false, &list, &project), nullptr);
    // One past the last type, since the table ends at 47. The attempt is still remembered as the
    // current type, which the next call picks up.
    EXPECT_EQ(main.CreateElement(48, false, &list, &project), nullptr);
    EXPECT_EQ(main.CreateElement(-1, false, &list, &project), nullptr);  // current type is 48
    EXPECT_EQ(main.CreateElement(1, false, &list, nullptr), nullptr);
    EXPECT_EQ(main.CreateElement(2, false, &list, &project), nullptr);  // no class
    EXPECT_EQ(list.Count(), 0);
    // The type is recorded even though creation failed for want of a class, so the current type
    // means the last one asked for.
    EXPECT_EQ(main.CurrentElementType, 2);
}

TEST_F(Factory, CurrentTypeIsTheLastCreatedAndMinusOneUsesIt) {
    New(5);
    EXPECT_EQ(main.CurrentElementType, 5);
    // Set by hand to a type other than the last created one, so the test can tell that -1 reads
    // this field and not some memory of type 5.
    main.CurrentElementType = 46;
    tFileElement* e = main.CreateElement(-1, true, &list, &project);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ElementType, 46);
    EXPECT_EQ(main.CurrentElementType, 46);
}

// Guards against a class registered under the wrong number: ClassType comes from the class, while
// the loop supplies the number asked for.
TEST_F(Factory, EveryBuiltClassWritesItsOwnKeyword) {
    for (int type = 1; type <= ElementTypeCount; ++type) {
        // Types without a class are passed over silently, so this test does not prove that all of
        // them are registered.
        if (!main.IsRegistered(type)) continue;
        tFileElement& e = New(type);
        EXPECT_EQ(e.ClassType(), type);
        // The leading " of " and the line end pin the whole keyword, so one that merely contains
        // the expected text does not match.
        EXPECT_NE(Block(e).find(std::string(" of ") + TypeKeyword(type) + "\r\n"), std::string::npos);
    }
}

// Needs no diagram, so it uses a TtxMain of its own and loads the real message list from the path
// the build supplies.
TEST(MainMessages, ListLoadsAndAMissingFileIsReported) {
    TtxMain main;
    std::string error;
    ASSERT_TRUE(main.LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) << error;
    // The space at the end belongs to the message, as the reason is appended to it; a loader that
    // trims lines would fail here.
    EXPECT_EQ(main.anyLanguageDLG1.Text(3), "ZELO32.DLL konnte nicht geladen werden. Grund: ");
    EXPECT_EQ(main.anyLanguageDLG1.Text(76),
              ": Die Operation \"Ausgabe\" ist nun im Diverses-Element. Bitte im SDK \xE4ndern!");
    // The two spaces between the sentences are part of the text and must survive loading.
    EXPECT_EQ(main.anyLanguageDLG1.Text(100), "Backup-Datei konnte nicht angelegt werden.  Trotzdem speichern?");
    EXPECT_EQ(main.anyLanguageDLG1.Text(118), "Dateizugriff nicht gestattet: ");
    EXPECT_EQ(main.anyLanguageDLG1.Text(47), "");
    // A failed load has to show in both ways, as a false result and as a text in error.
    EXPECT_FALSE(main.LoadMessages("/nonexistent/TavrixSDK.txt", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tavrix::designer::test
