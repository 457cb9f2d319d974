// The designer's settings in the registry store: defaults of a new user, saving and loading,
// the older layout, and the tool-bar places in a store that may only be read.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QToolBar>

#include <cstdlib>
#include <string>
#include <vector>

#include "ControlBarPos.h"
#include "SettingsStores.h"
#include "TempFolder.h"
#include "tavrix/platform/Registry.h"
#include "txReg.h"
#include "txSDKReg.h"

namespace tavrix::designer {
namespace {

using platform::Registry;
using platform::RegRoot;
using runtime::tFileRef;

// The current layout sits under this key, in the user's store and partly in the machine's. The
// older layout hangs below kMachine in the machine store.
constexpr const char* kUserKey = "SOFTWARE\\Morvane\\TavrixSDK";
constexpr const char* kMachine = "SOFTWARE\\Morvane";

class SDKSettings : public gui::test::SettingsStoresTest {
protected:
    // One older-layout value: the unnamed string of HKLM "SOFTWARE\Morvane" + key.
    void Old(const std::string& key, const std::string& value) {
        // The key is appended as it stands, so callers begin it with a backslash. A failed
        // assertion ends this helper only, not the test that called it.
        ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, kMachine + key, "", value).ok());
    }
    void User(const std::string& key, const std::string& name, const std::string& value) {
        ASSERT_TRUE(reg().setString(RegRoot::CurrentUser, kUserKey + key, name, value).ok());
    }
    // Besides collecting the names, checks that each entry points to the common announcements
    // folder, so callers compare names alone.
    static std::vector<std::string> Names(const std::vector<tReadCharEntry>& list) {
        std::vector<std::string> out;
        for (const auto& e : list) {
            EXPECT_EQ(e.Ref.Folder, tFileRef::CommonAnnouncements) << e.Ref.Name;
            out.push_back(e.Ref.Name);
        }
        return out;
    }
    static std::vector<std::string> Digits(const std::string& suffix) {
        std::vector<std::string> out;
        // With the suffix "_E" this gives "0_E" to "9_E".
        for (char c = '0'; c <= '9'; ++c) out.push_back(std::string(1, c) + suffix);
        return out;
    }
    static std::vector<std::string> Plus(std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(SDKSettings, AFreshUserGetsTheDefaults) {
    tSDKKonfig s;
    LoadSDKSettings(s);
    EXPECT_EQ(s.Editor, "write");
    EXPECT_EQ(s.Trace, 127);
    EXPECT_FALSE(s.Debug);
    EXPECT_TRUE(s.Tips);
    EXPECT_TRUE(s.ReloadServer);
    EXPECT_FALSE(s.AckConnectionDeletion);
    EXPECT_EQ(s.UseController, 1);
    EXPECT_EQ(s.WaveBrowseFormat, 0);
    EXPECT_FALSE(s.WaveBrowseViaCapi);
    EXPECT_EQ(s.WaveBrowseChargeTrap, 120);
    EXPECT_EQ(s.WaveBrowseConnectTimer, 20);
    EXPECT_EQ(std::vector<int>({s.WindowLeft, s.WindowTop, s.WindowWidth, s.WindowHeight, s.WindowState}),
              std::vector<int>({0, 0, 640, 480, 0}));
    EXPECT_EQ(s.FaxStationId, "\"\"");
    EXPECT_EQ(s.FaxHeadline, "\"\"");
    // The names expected for the sixteen confirmations in index order, each in folder 2. The star
    // and the hash have words as names, not their characters.
    const char* confirm[16] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Stern", "Raute", "a", "b", "c", "d"};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.Confirmations[i], (tFileRef{confirm[i], 2})) << i;
    // The lists differ in length: 0, 1 and 5 have twelve entries, with star and hash after the
    // digits, while 2, 3 and 4 have the ten digits only.
    EXPECT_EQ(Names(s.ReadChars[0]), Plus(Digits(""), {"Stern", "Raute"}));
    EXPECT_EQ(Names(s.ReadChars[1]), Plus(Digits("_E"), {"Star", "Hash"}));
    EXPECT_EQ(Names(s.ReadChars[2]), Digits("_F"));
    EXPECT_EQ(Names(s.ReadChars[3]), Digits("_IT"));
    EXPECT_EQ(Names(s.ReadChars[4]), Digits("_ES"));
    EXPECT_EQ(Names(s.ReadChars[5]), Plus(Digits("_PT"), {"Asterisco_PT", "Cardinal_PT"}));
    // Ten digits fill indexes 0 to 9, so star and hash follow at 10 and 11.
    EXPECT_EQ(s.ReadChars[0][10].Char, '*');
    EXPECT_EQ(s.ReadChars[0][11].Char, '#');
    EXPECT_TRUE(s.DataPath.empty());
    EXPECT_EQ(s.PagoraPath, "pagora");  // the installed fax viewer
}

// Uses values unlike the defaults checked above, such as trace 255 instead of 127, so that a field
// missing from saving or loading shows up in the comparison.
TEST_F(SDKSettings, SavedSettingsLoadBackTheSame) {
    tSDKKonfig s;
    LoadSDKSettings(s);
    s.UseController = 2;
    s.DataPath = "/srv/tavrix\\";
    s.Confirmations[3] = {"drei", 1};
    s.WaveBrowseNumber = "0301234";
    s.WaveBrowseFormat = 1;
    s.WaveBrowseViaCapi = true;
    s.WaveBrowseChargeTrap = 30;
    s.WaveBrowseConnectTimer = 15;
    s.WaveBrowseMsn = "55";
    s.ReloadServer = false;
    s.AckConnectionDeletion = true;
    s.FaxStationId = "+49 30 1234";
    // The last character is a single byte above the ASCII range and must come back unchanged.
    s.FaxHeadline = "Kopfzeile \xe4";
    s.RecSignal = {"piep", 1};
    s.ReadChars[2].clear();  // count 0 stays an empty list
    // Code 0 as a character and a letter that is no DTMF key must both survive.
    s.ReadChars[4] = {{'\0', {"leer", 0}}, {'x', {"ix", 1}}};
    s.ExplicitPaths[7] = "/faxe";
    s.Editor = "/usr/bin/mousepad";
    s.Trace = 255;
    s.Debug = true;
    s.Tips = false;
    s.History = {"A\\A.trx", "B\\B.trx"};
    // An empty document name has to keep its position in the list.
    s.OpenDocs = {"A\\A.trx", ""};
    // A window left of the screen edge: the negative number must survive the store.
    s.WindowLeft = -4;
    s.WindowTop = 10;
    s.WindowWidth = 900;
    s.WindowHeight = 700;
    s.WindowState = 2;
    s.PagoraPath = "/opt/pagora";
    ASSERT_TRUE(SaveSDKSettings(s));
    // DataPath is read from the machine store only.
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, kUserKey, "path", s.DataPath).ok());
    tSDKKonfig loaded;
    LoadSDKSettings(loaded);
    EXPECT_EQ(loaded, s);
    // The explicit 0 separates a list the user emptied from one never stored, which would load
    // with its default digits.
    EXPECT_EQ(reg().getDword(RegRoot::CurrentUser, std::string(kUserKey) + "\\readchars2", "count"), 0u);
}

TEST_F(SDKSettings, LongStoredTextsAreCut) {
    // Written straight to the store, bypassing SaveSDKSettings, so it is loading that has to do
    // the cutting: to 20, 80 and 255 characters.
    User("\\fax", "stationid", std::string(30, 'S'));
    User("\\fax", "headline", std::string(100, 'H'));
    User("\\recsignal", "name", std::string(300, 'R'));
    tSDKKonfig s;
    LoadSDKSettings(s);
    EXPECT_EQ(s.FaxStationId, std::string(20, 'S'));
    EXPECT_EQ(s.FaxHeadline, std::string(80, 'H'));
    EXPECT_EQ(s.RecSignal.Name, std::string(255, 'R'));
}

// Builds the sources up one at a time, the weakest first, and loads after each step to see which
// one wins.
TEST_F(SDKSettings, TheDataPathComesFromTheMachineOrTheServiceNeverFromTheUser) {
    tSDKKonfig s;
    s.DataPath = "/home/me/projekte\\";
    ASSERT_TRUE(SaveSDKSettings(s));
    tSDKKonfig next;
    LoadSDKSettings(next);
    // The path given to SaveSDKSettings must not come back, as no machine-wide source exists yet.
    EXPECT_EQ(next.DataPath, "");
    Old("\\TavrixServer\\Path", "/srv/service");
    LoadSDKSettings(next);
    // The service's path is used as long as the machine store has none for the SDK.
    EXPECT_EQ(next.DataPath, "/srv/service");
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, kUserKey, "path", "/srv/sdk").ok());
    LoadSDKSettings(next);
    // The service's path is still stored at this point, so this shows that the SDK's own takes
    // precedence.
    EXPECT_EQ(next.DataPath, "/srv/sdk");
}

TEST_F(SDKSettings, ReadOutEntriesFromTheStore) {
    // The count promises two entries but only entry 0 gets values, which tests how the gap at
    // entry 1 is read.
    ASSERT_TRUE(reg().setDword(RegRoot::CurrentUser, std::string(kUserKey) + "\\readchars3", "count", 2).ok());
    User("\\readchars3", "char0", "*");
    User("\\readchars3", "name0", "stella");
    ASSERT_TRUE(reg().setDword(RegRoot::CurrentUser, std::string(kUserKey) + "\\readchars3", "folder0", 1).ok());
    // As a signed 32-bit number this is -2.
    ASSERT_TRUE(reg().setDword(RegRoot::CurrentUser, std::string(kUserKey) + "\\readchars4", "count", 0xFFFFFFFE).ok());
    tSDKKonfig s;
    LoadSDKSettings(s);
    ASSERT_EQ(s.ReadChars[3].size(), 2u);
    EXPECT_EQ(s.ReadChars[3][0], (tReadCharEntry{'*', {"stella", 1}}));
    EXPECT_EQ(s.ReadChars[3][1], (tReadCharEntry{'\0', {"", 0}}));  // nothing stored: code 0
    EXPECT_TRUE(s.ReadChars[4].empty());  // a count below -1
}

TEST_F(SDKSettings, TheOlderLayoutFillsWhatItHolds) {
    Old("\\TavrixSDK\\Path", "/alt/daten");
    // Numbers are text in the older layout; the dollar sign marks hexadecimal, so this is 255.
    Old("\\TavrixSDK\\trace", "$00ff");
    Old("\\TavrixSDK\\Tips", "0");
    Old("\\TavrixSDK\\config\\confirm3\\name", "drei");
    Old("\\TavrixSDK\\config\\confirm3\\folder", "1");
    Old("\\TavrixSDK\\config\\fax\\stationid", std::string(30, 'S'));
    // The count is a key of its own beside "readchars0", whereas the current layout keeps it as a
    // value inside the list's key.
    Old("\\TavrixSDK\\config\\readcharscount0", "1");
    Old("\\TavrixSDK\\config\\readchars0\\char0", "#");
    Old("\\TavrixSDK\\config\\readchars0\\name0", "raute_alt");
    Old("\\TavrixSDK\\config\\explcit\\dbdirs2", "/db");
    // Two values in the current layout with no counterpart among the older ones stored above.
    // Loading the older layout afterwards must replace them with its defaults, true and 20.
    ASSERT_TRUE(reg().setDword(RegRoot::CurrentUser, kUserKey, "reloadserver", 0).ok());
    ASSERT_TRUE(reg().setDword(RegRoot::CurrentUser, std::string(kUserKey) + "\\wavebrowse", "connecttimer", 9).ok());
    tSDKKonfig s;
    LoadSDKSettings(s);
    // Makes sure the path checked next can only have come from the older layout.
    ASSERT_EQ(s.DataPath, "");
    LoadOldSDKSettings(s);
    EXPECT_EQ(s.DataPath, "/alt/daten");
    EXPECT_EQ(s.Trace, 255);
    EXPECT_FALSE(s.Tips);
    EXPECT_EQ(s.Confirmations[3], (tFileRef{"drei", 1}));
    // Nothing is stored for confirmation 4, so it has the default name and folder.
    EXPECT_EQ(s.Confirmations[4], (tFileRef{"4", 2}));
    EXPECT_EQ(s.Editor, "notepad.exe");
    EXPECT_TRUE(s.ReloadServer);
    EXPECT_EQ(s.WaveBrowseConnectTimer, 20);
    EXPECT_EQ(s.FaxStationId, std::string(20, 'S'));
    // The older key "dbdirs2" ends up at index 12 of the explicit paths.
    EXPECT_EQ(s.ExplicitPaths[12], "/db");
    // Appended after the new layout's defaults.
    ASSERT_EQ(s.ReadChars[0].size(), 13u);
    EXPECT_EQ(s.ReadChars[0].back(), (tReadCharEntry{'#', {"raute_alt", 0}}));
}

TEST_F(SDKSettings, TheOlderLayoutsDefaultReadOutLists) {
    tSDKKonfig s;
    LoadOldSDKSettings(s);  // onto empty lists
    EXPECT_EQ(Names(s.ReadChars[0]), Plus(Digits(""), {"Stern", "Raute"}));
    // Here lists 1 to 5 all get the same ten "_E" names, without star and hash and without a
    // suffix per language.
    for (int j = 1; j < 6; ++j) EXPECT_EQ(Names(s.ReadChars[j]), Digits("_E")) << j;
    EXPECT_EQ(s.Trace, 127);
    EXPECT_EQ(s.Editor, "notepad.exe");
    EXPECT_EQ(s.PagoraPath, "pagora");
}

// ---- Tool-bar places -------------------------------------------------------------------------

QApplication& App() {
    // QApplication keeps references to argc and argv, so both must live as long as it does. It is
    // created on the first call, which lets a test set environment variables beforehand, and is
    // kept for the life of the process because Qt allows only one instance.
    static int argc = 1;
    static char name[] = "designer_settings_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A main window with three docked bands, numbered as tControlBar will number them. The window is
// their parent and deletes them.
struct Bands {
    QMainWindow window;
    QToolBar* bands[3];
    Bands() {
        for (int i = 0; i < 3; ++i) {
            bands[i] = new QToolBar(QStringLiteral("band %1").arg(i), &window);
            bands[i]->addAction(QStringLiteral("x"));
            window.addToolBar(bands[i]);
        }
        window.resize(600, 400);
    }
};

TEST_F(SDKSettings, ABandStoredOffTheScreenComesBackOnIt) {
    // As a signed 16-bit number 65000 is -536, so the band lies left of and above the screen until
    // OnScreen moves it.
    ASSERT_TRUE(WriteBandPos(0, {65000, 65000, 120, 30, true, true}));
    App();
    Bands b;
    tControlBar bar(b.window, {b.bands[0], b.bands[1], b.bands[2]});
    bar.RestoreToolBars();
    b.window.show();
    // Checked first, since a docked band would lie within the window and say nothing about the
    // correction.
    ASSERT_TRUE(b.bands[0]->isFloating());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(b.bands[0]->geometry())) << b.bands[0]->geometry().x() << "," << b.bands[0]->geometry().y();
}

// A machine store the user may only read: nothing is stored and nothing fails.
TEST_F(SDKSettings, BandPlacesInAStoreThatMayOnlyBeReadAreNotStored) {
    // Stored while the store can still be written. Top 27 is the start of row 1 and serves below
    // as the value that must not change.
    ASSERT_TRUE(WriteBandPos(1, {0, 27, 100, 25, false, true}));
    // The function's result is compared with 0, so 11 or 12 in a failure message tells which step
    // went wrong.
    EXPECT_EQ(WithReadOnlyMachineStore([] {
                  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
                  // A runtime folder of the account the part runs as, gone with the part.
                  const QTemporaryDir runtime;
                  ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData(), 1);
                  // Comes after both variables are set, because Qt chooses its platform plugin
                  // when the application object is built.
                  App();
                  Bands b;
                  tControlBar bar(b.window, {b.bands[0], b.bands[1], b.bands[2]});
                  // Needed before the save: without a restore, SaveToolBars returns true without
                  // touching the store.
                  bar.RestoreToolBars();
                  if (bar.SaveToolBars()) return 11;  // the store said no
                  if (ReadBandPos(1).Top != 27) return 12;
                  return 0;
              }),
              0);
}

}  // namespace
}  // namespace tavrix::designer
