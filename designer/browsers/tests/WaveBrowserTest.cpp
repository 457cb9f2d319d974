// The announcement browser on temporary folders with a scripted line (whose wave services are
// the library's own file units) and a scripted sound card.
#include <gtest/gtest.h>

#include <algorithm>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabBar>

#include "BrowserHarness.h"
#include "SmallFileSystem.h"
#include "SoundDevice.h"
#include "Txbrowse.h"
#include "Txneu.h"
#include "Txumben.h"
#include "Txwavcfg.h"
#include "media/HandwaveFile.h"

namespace tavrix::designer {
namespace {

using gui::test::ReadBytes;
using gui::test::WriteBytes;
using test::ClickName;

// A line that records the requests; the wave services run the library's file code.
class FakeLine : public tBrowserLine {
public:
    // Requests to the line in the order they came. WaveInfo and Convert add nothing here, so
    // calls.back() is the last connect, play, record or hang-up request even after the browser has
    // read a file's format.
    std::vector<std::string> calls;
    int32_t connectResult = 0;
    // Handed out by DisconnectReason; a test sets it before it delivers event 2, because the
    // browser builds its status text while handling that event.
    int32_t reason = 0;
    int32_t Connect(const std::string& number, const std::string& own) override {
        calls.push_back("connect " + number + " " + own);
        return connectResult;
    }
    int32_t Disconnect() override { return Call("disconnect"); }
    int32_t SendWave(const std::string& f) override { return Call("play " + f); }
    int32_t StopWave() override { return Call("stopwave"); }
    int32_t RecordWave(const std::string& f, int32_t format) override {
        return Call("record " + f + " " + std::to_string(format));
    }
    int32_t StopRecord() override { return Call("stoprecord"); }
    int32_t DisconnectReason() override { return reason; }
    // The three outputs are filled even when the read fails, from whatever ReadWaveInfo left in
    // info; the caller has to go by the return value.
    int32_t WaveInfo(const std::string& file, int32_t& ms, int32_t& rate, int32_t& format) override {
        zelo32::WaveFileInfo info;
        const int r = zelo32::ReadWaveInfo(file, info);
        ms = static_cast<int32_t>(info.lengthMs);
        rate = static_cast<int32_t>(info.rate);
        format = static_cast<int32_t>(info.format);
        return r;
    }
    int32_t Convert(const std::string& s, const std::string& t, int32_t code) override {
        return zelo32::ConvertWave(s, t, "", "", static_cast<uint32_t>(code));
    }

private:
    int32_t Call(const std::string& c) {
        calls.push_back(c);
        return 0;
    }
};

// The read's result is dropped, so this suits files that the test expects to exist. Callers mask
// the value with 0xFFFF and compare the low 16 bits.
int32_t FormatOf(const std::string& file) {
    zelo32::WaveFileInfo info;
    zelo32::ReadWaveInfo(file, info);
    return static_cast<int32_t>(info.format);
}

// Writes a constant level of 1000 in the default format, 8000 samples to the second, so 8000
// samples give one second and 16000 bytes of sound. ASSERT_TRUE leaves only this helper: after a
// failure the calling test goes on.
void WritePcm(const std::string& file, size_t samples) {
    std::string error;
    ASSERT_TRUE(gui::WriteSoundRecording(QString::fromStdString(file), gui::SoundFormat{}, std::vector<int16_t>(samples, 1000),
                                         error))
        << error;
}

class WaveBrowser : public ::testing::Test {
protected:
    // Declared first because folders is initialised from it. Members are destroyed in reverse
    // order, so the dialog goes before the folder list it points to and before the harness whose
    // environment it was given.
    test::Harness h;
    // Indices 0 to 2 match the first three tabs: project, recordings, common. File names are
    // appended directly, so every entry has to end in a separator.
    std::vector<std::string> folders{h.Folder("p/wave"), h.Folder("p/wavein"), h.Folder("comwave")};
    // Not owned: it points into the object handed to the dialog, stays null when Make ran without
    // a line, and must not be used after dlg is reset.
    FakeLine* line = nullptr;
    gui::ScriptedSoundDevice* sound = nullptr;
    std::unique_ptr<TWaveFileBrowserDlg> dlg;

    // Builds the dialog without showing it. The factories note the raw pointer before ownership
    // moves on, which is how a test reaches the fake line and the scripted sound card later.
    void Make(bool withLine = true) {
        tWaveBrowserParts parts;
        if (withLine)
            parts.line = [this](runtime::MessageTarget&, int32_t) {
                auto l = std::make_unique<FakeLine>();
                line = l.get();
                return l;
            };
        parts.sound = [this] {
            auto s = std::make_unique<gui::ScriptedSoundDevice>();
            sound = s.get();
            return s;
        };
        // Without its own timer the countdowns move only when a test calls Timer1Tick, so no test
        // waits for real seconds.
        parts.ownTimer = false;
        dlg = std::make_unique<TWaveFileBrowserDlg>(h.Env(), parts);
        dlg->Folders = &folders;
    }
    // The dialog is made on the first call only; a later call keeps it and ignores withLine.
    // Settings that the constructor reads must therefore be set before the first Open. FileRef is
    // set before show so that the dialog finds it when it appears.
    void Open(runtime::tFileRef ref = {}, bool withLine = true) {
        if (!dlg) Make(withLine);
        dlg->FileRef = ref;
        dlg->show();
    }
    QString Status() const { return dlg->StatusLabel->text(); }
};

TEST_F(WaveBrowser, ListsCutNamesAndReturnsTheFullName) {
    // Thirty characters are six more than the list column shows, so the cut name and the returned
    // name differ.
    const std::string longName(30, 'n');
    WritePcm(folders[0] + longName + ".wav", 8000);
    Open();
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("Ansage auswählen"));
    ASSERT_EQ(dlg->TabSet1->count(), 4);
    EXPECT_EQ(dlg->TabSet1->tabText(0), "Projekt");
    EXPECT_EQ(dlg->TabSet1->tabText(1), "Aufnahmen");
    EXPECT_EQ(dlg->TabSet1->tabText(2), "Allgemein");
    EXPECT_EQ(dlg->TabSet1->tabText(3), "<explizit>");
    EXPECT_EQ(Status(), "wartet");
    ASSERT_EQ(dlg->ListBox1->count(), 1);
    // Cut to 24 characters, and a blank before the size: a long name does not run into it.
    const QString text = dlg->ListBox1->item(0)->text();
    EXPECT_EQ(text.left(25), QString(24, 'n') + ' ');
    // 8000 samples of two bytes are 16000 bytes plus a header, shown as 16 and padded to a column
    // eight wide. The name column with its blank takes 25 characters and the last column 10, which
    // makes 43 in all.
    EXPECT_EQ(text.mid(25, 8), QStringLiteral("16      "));
    EXPECT_EQ(text.size(), 25 + 8 + 10);
    EXPECT_EQ(dlg->Label2->text().indexOf(QStringLiteral("KB")), 25) << "the heading stands over its column";
    ASSERT_TRUE(ClickName(dlg->ListBox1, QString::fromStdString(longName)));
    QTest::mouseClick(dlg->Button3, Qt::LeftButton);
    // The result comes from the full file name without its extension, not from the 24 characters
    // in the list.
    EXPECT_EQ(dlg->FileRef.Name, longName);
}

TEST_F(WaveBrowser, ShowsFormatOfChosenFile) {
    // 27200 samples at 8000 Hz last 3.4 seconds; the label shows whole seconds, so 3 is expected.
    WritePcm(folders[0] + "pcm.wav", 27200);
    WritePcm(folders[0] + "src.wav", 8000);
    // Code 1 makes the A-law file. Its source stays in the folder and is listed too, but no row
    // selects it.
    ASSERT_EQ(zelo32::ConvertWave(folders[0] + "src.wav", folders[0] + "alaw.wav", "", "", 1), 0);
    WriteBytes(folders[0] + "text.wav", "just some text, no wave");
    Open();
    struct Row {
        const char* name;
        QString format, seconds, rate;
    } rows[] = {
        {"pcm", "PCM 16 Bit mono", "3 Sek.", "8000 Hz"},
        {"alaw", "CCITT a-Law 8 Bit mono", "1 Sek.", "8000 Hz"},
        {"text", QString::fromUtf8("Datei muß konvertiert werden"), "", ""},
    };
    // The text file comes last on purpose of the check: seconds and rate must turn empty after two
    // rows that filled them, so values left over from the previous choice would be noticed.
    for (const auto& r : rows) {
        ASSERT_TRUE(ClickName(dlg->ListBox1, r.name));
        EXPECT_EQ(dlg->FormatLabel->text(), r.format) << r.name;
        EXPECT_EQ(dlg->SekLabel->text(), r.seconds) << r.name;
        EXPECT_EQ(dlg->RateLabel->text(), r.rate) << r.name;
    }
}

TEST_F(WaveBrowser, ClearAndExplicitClassReturnValues) {
    const std::string expl = h.Folder("x");
    WritePcm(expl + "Gruss.wav", 800);
    // An empty name with folder 1: the clear button and the return must give back the empty name
    // and leave the folder number alone.
    Open({"", 1});
    QTest::mouseClick(dlg->SpeedButton1, Qt::LeftButton);
    QTest::mouseClick(dlg->Button3, Qt::LeftButton);
    EXPECT_EQ(dlg->FileRef.Name, "");
    EXPECT_EQ(dlg->FileRef.Folder, 1);
    // Qt sends no show event to a widget that is already visible, so the dialog is hidden to make
    // the next Open a real showing with the new reference.
    dlg->hide();
    // For folder 3 the name carries the whole path. The dialog splits it: the directory goes to
    // the combo box and the file is selected in the list.
    Open({expl + "Gruss", 3});
    EXPECT_EQ(dlg->DirComboBox->currentText().toStdString(), expl);
    EXPECT_EQ(dlg->ListBox1->currentRow(), 0);
    ASSERT_TRUE(ClickName(dlg->ListBox1, "Gruss"));
    QTest::mouseClick(dlg->Button3, Qt::LeftButton);
    // On return the parts are joined again, so folder 3 gives a full path where the other folders
    // give a bare name.
    EXPECT_EQ(dlg->FileRef.Name, expl + "Gruss");
    EXPECT_EQ(dlg->FileRef.Folder, 3);
}

TEST_F(WaveBrowser, DeleteAsksAndReportsFailure) {
    WritePcm(folders[0] + "a.wav", 800);
    Open();
    ASSERT_TRUE(ClickName(dlg->ListBox1, "a"));
    std::filesystem::remove(folders[0] + "a.wav");  // gone before the delete: it fails
    // Queued before the click, because the question is asked and answered while the click is being
    // handled.
    h.sink.Answer(gui::MsgResult::Yes);
    QTest::mouseClick(dlg->Button7, Qt::LeftButton);
    // The question comes first, the failure second. The texts are compared as single CP1252 bytes,
    // where \xf6 is the o umlaut.
    ASSERT_EQ(h.sink.shown().size(), 2u);
    EXPECT_EQ(h.sink.shown()[0].text, "Die Ansage l\xf6schen:a");
    EXPECT_EQ(h.sink.shown()[0].caption, "Achtung");
    EXPECT_EQ(h.sink.shown()[1].text, "Konnte Datei nicht l\xf6schen.");
    // The name is cleared even though the delete failed; the file is gone in either case here.
    EXPECT_EQ(dlg->NameLabel->text(), "");
}

TEST_F(WaveBrowser, RenameIntoCommonFolder) {
    WritePcm(folders[0] + "a.wav", 800);
    Open();
    ASSERT_TRUE(ClickName(dlg->ListBox1, "a"));
    // Handlers in h.dialogs stand in for the user when a dialog would run. The cast to a reference
    // throws if a different dialog comes up, so the test cannot pass on the wrong one.
    h.dialogs.push_back([](QDialog& d) {
        auto& r = dynamic_cast<TUmbenennenDlg&>(d);
        r.NeuEdit->setText("b");
        // Index 2 is the common folder, so the rename also has to move the file: b.wav appears in
        // folders[2] and a.wav leaves folders[0].
        r.OrdnerComboBox->setCurrentIndex(2);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(dlg->Button6, Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(folders[2] + "b.wav"));
    EXPECT_FALSE(std::filesystem::exists(folders[0] + "a.wav"));
}

TEST_F(WaveBrowser, ImportConvertAndFormat) {
    // The source lies outside the three folders, so the in.wav found in folders[0] afterwards can
    // only come from the import.
    WritePcm(h.dir / "in.wav", 8000);
    Open();
    h.chooser.Answer(QString::fromStdString(h.dir / "in.wav"));
    QTest::mouseClick(dlg->Button1, Qt::LeftButton);
    // An import converts and does not merely copy: the PCM source arrives with 6, the WAVE tag for
    // A-law.
    EXPECT_EQ(FormatOf(folders[0] + "in.wav") & 0xFFFF, 6);
    ASSERT_EQ(h.sink.shown().size(), 1u);
    EXPECT_EQ(h.sink.shown()[0].text, "Datei erfolgreich konvertiert.");
    EXPECT_EQ(h.sink.shown()[0].caption, "Information");
    EXPECT_EQ(dlg->NameLabel->text(), "in");
    // Works on the file the import has just selected. Entry 2 of the format box turns it back into
    // PCM, tag 1, under the same name.
    h.dialogs.push_back([](QDialog& d) {
        dynamic_cast<TWaveConvertDlg&>(d).FormatComboBox->setCurrentIndex(2);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(dlg->Button2, Qt::LeftButton);
    EXPECT_EQ(FormatOf(folders[0] + "in.wav") & 0xFFFF, 1);
    // 1 is chosen before 0, so the second pass shows that choosing the first entry overwrites a
    // stored 1.
    for (int choice : {1, 0}) {
        h.dialogs.push_back([choice](QDialog& d) {
            dynamic_cast<TWaveConfigDlg&>(d).FormatComboBox->setCurrentIndex(choice);
            return int(QDialog::Accepted);
        });
        QTest::mouseClick(dlg->Button8, Qt::LeftButton);
        EXPECT_EQ(h.settings.WaveBrowseFormat, choice);
    }
}

// The library's conversion truncates the file it writes and removes it when the disk is full:
// an import onto a full disk says why and leaves the announcement of that name as it was.
TEST_F(WaveBrowser, ImportOntoAFullDiskKeepsTheAnnouncement) {
    // Puts a small file system on the project folder; where the machine does not allow that, the
    // test is skipped, not failed.
    testsupport::SmallFileSystem disk(folders[0], 512);
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason;
    // The old announcement has to be written while there is still room, and its bytes are kept for
    // the comparison after the failed import.
    WritePcm(folders[0] + "in.wav", 8000);
    const std::string before = ReadBytes(folders[0] + "in.wav");
    // Twenty seconds of sound, placed outside the small disk. Even at one byte a sample the
    // converted file needs 160000 bytes.
    WritePcm(h.dir / "in.wav", 160000);
    disk.Fill(8192);
    Open();
    h.chooser.Answer(QString::fromStdString(h.dir / "in.wav"));
    QTest::mouseClick(dlg->Button1, Qt::LeftButton);
    ASSERT_EQ(h.sink.shown().size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test; the reason behind
    // it is printed on failure but not compared.
    EXPECT_EQ(h.sink.shown()[0].text.rfind("Datei konnte nicht konvertiert werden. Grund: ", 0), 0u) << h.sink.shown()[0].text;
    EXPECT_EQ(ReadBytes(folders[0] + "in.wav"), before);
    std::vector<std::string> left;
    for (const auto& f : std::filesystem::directory_iterator(folders[0])) left.push_back(f.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted first. The exact list also
    // shows that no half-written or temporary file stays behind.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".ballast", ".ballast2", "in.wav"}));

    // With room again the same import replaces it, and says so.
    disk.Empty();
    h.chooser.Answer(QString::fromStdString(h.dir / "in.wav"));
    QTest::mouseClick(dlg->Button1, Qt::LeftButton);
    // The sink keeps earlier messages, so the success text is the second entry, at index 1.
    ASSERT_EQ(h.sink.shown().size(), 2u);
    EXPECT_EQ(h.sink.shown()[1].text, "Datei erfolgreich konvertiert.");
    EXPECT_EQ(FormatOf(folders[0] + "in.wav") & 0xFFFF, 6);
}

TEST_F(WaveBrowser, FolderHistoryShowsStoredOrderReversed) {
    // Stores A to E at indices 0 to 4. The constructor already fills the combo box, so Make
    // without showing is enough: entry 0 shows E and entry 4 shows A.
    for (int i = 0; i < 5; ++i) h.settings.ExplicitPaths[i] = h.Folder(std::string(1, char('A' + i)));
    Make();
    ASSERT_EQ(dlg->DirComboBox->count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dlg->DirComboBox->itemText(i).toStdString(), h.Folder(std::string(1, char('E' - i))));
    Open({"", 3});
    // The chooser gives the folder without a trailing slash; the stored entry has one. With five
    // entries already there, the new one must push one out, so the count stays 5.
    h.chooser.Answer(QString::fromStdString(h.dir / "F"));
    QTest::mouseClick(dlg->DirButton, Qt::LeftButton);
    EXPECT_EQ(dlg->DirComboBox->count(), 5);
    // Destroying the dialog writes the history to the settings. F then stands at index 0 and B at
    // index 4, so A, the last one shown, has made room.
    dlg.reset();
    EXPECT_EQ(h.settings.ExplicitPaths[0], h.dir / "F/");
    EXPECT_EQ(h.settings.ExplicitPaths[4], h.Folder("B"));
}

TEST_F(WaveBrowser, TelephoneConnectEventsAndCountdowns) {
    h.settings.WaveBrowseViaCapi = true;
    h.settings.WaveBrowseMsn = "11";
    // Two separate countdowns in ticks: 3 while waiting for an answer, 2 once the call is up.
    h.settings.WaveBrowseConnectTimer = 3;
    h.settings.WaveBrowseChargeTrap = 2;
    Open();
    dlg->RufnummerEdit->setText("3491");
    QTest::mouseClick(dlg->VerbindenBtn, Qt::LeftButton);
    // at(0) throws when nothing was recorded, where plain indexing would be undefined. The second
    // number is the own one from the settings.
    EXPECT_EQ(line->calls.at(0), "connect 3491 11");
    EXPECT_EQ(Status(), "Verbindungsaufbau");
    EXPECT_EQ(dlg->VerbindenBtn->text(), "trennen");
    // Never answered: hung up after the connect countdown.
    for (int i = 0; i < 3; ++i) dlg->Timer1Tick();
    EXPECT_EQ(line->calls.back(), "disconnect");
    // Event 2 reports the end of the call and event 3 an established one. The reason is looked up
    // during event 2 and shown in hex behind a dollar sign.
    line->reason = 0x3491;
    dlg->HandleLineEvent(2);
    EXPECT_EQ(Status(), "Verbindungsfehler: Teilnehmer besetzt: $3491");
    EXPECT_EQ(dlg->Recorder().ConnectState, 0);
    EXPECT_EQ(DisconnectText(0x3481), "Verbindungsfehler: Ung\xfcltige Rufnummer: $3481");
    // A code without a text of its own falls back to the general wording, with the number still
    // shown.
    EXPECT_EQ(DisconnectText(0x3312), "Verbindungsfehler. Grund: $3312");

    QTest::mouseClick(dlg->VerbindenBtn, Qt::LeftButton);
    dlg->HandleLineEvent(3);
    EXPECT_EQ(Status(), "Verbindung aufgebaut");
    EXPECT_TRUE(dlg->PlayButton->isEnabled());
    EXPECT_TRUE(dlg->RecButton->isEnabled());
    EXPECT_FALSE(dlg->SoundRadioButton->isEnabled());
    // With a charge countdown of 2 the first tick must send nothing and the second must hang up;
    // the count taken here separates the two.
    const size_t before = line->calls.size();
    dlg->Timer1Tick();
    EXPECT_EQ(line->calls.size(), before);
    dlg->Timer1Tick();
    EXPECT_EQ(line->calls.back(), "disconnect");
    // The fake still holds reason 0x3491, yet the status goes back to waiting: after an
    // established call the end is not reported as a connection error.
    dlg->HandleLineEvent(2);
    EXPECT_EQ(Status(), "wartet");
}

TEST_F(WaveBrowser, TelephonePlayKeepsSecondFileAndRecordingIsNamed) {
    WritePcm(folders[0] + "a.wav", 800);
    WritePcm(folders[0] + "b.wav", 800);
    h.settings.WaveBrowseViaCapi = true;
    Open();
    QTest::mouseClick(dlg->VerbindenBtn, Qt::LeftButton);
    dlg->HandleLineEvent(3);
    ASSERT_TRUE(ClickName(dlg->ListBox1, "a"));
    // Sets the recorder idle, so that the following PlayClick starts from a known state whatever
    // the selection did.
    dlg->Recorder().Activity = 0;
    dlg->PlayClick();
    EXPECT_EQ(Status(), "spiele Ansage");
    ASSERT_TRUE(ClickName(dlg->ListBox1, "b"));
    // A second Play while the first runs is kept, not dropped: activity becomes 3. The first event
    // 6 ends file a and leaves 1 for b, the second ends b and leaves 0.
    dlg->Recorder().Play(folders[0] + "b.wav");
    EXPECT_EQ(dlg->Recorder().Activity, 3);
    dlg->HandleLineEvent(6);
    EXPECT_EQ(dlg->Recorder().Activity, 1);
    dlg->HandleLineEvent(6);
    EXPECT_EQ(dlg->Recorder().Activity, 0);
    // With the call still up, the idle text is the connected one and not the waiting one.
    EXPECT_EQ(Status(), "Verbindung aufgebaut");

    QTest::mouseClick(dlg->RecButton, Qt::LeftButton);
    // Recordings go to a fixed temporary name in the current folder; the number behind it is the
    // format handed to the line.
    EXPECT_EQ(line->calls.back(), "record " + folders[0] + "noname.tmp 0");
    WritePcm(folders[0] + "noname.tmp", 800);  // what the library recorded
    h.dialogs.push_back([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "neue Ansage");
        dynamic_cast<TNeuDlg&>(d).NameEdit->setText("Gruss");
        return int(QDialog::Accepted);
    });
    // Stopping opens the name dialog at once, so both the temporary file and the dialog's answer
    // have to be in place before this click.
    QTest::mouseClick(dlg->StopButton, Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(folders[0] + "Gruss.wav"));
    EXPECT_FALSE(std::filesystem::exists(folders[0] + "noname.tmp"));
    EXPECT_EQ(dlg->NameLabel->text(), "Gruss");
    EXPECT_TRUE(dlg->Button3->isEnabled());

    // An existing name asks; Cancel in the name dialog throws the recording away.
    QTest::mouseClick(dlg->RecButton, Qt::LeftButton);
    // The fake line writes no sound, and the previous recording was renamed away, so the file is
    // put there again.
    WritePcm(folders[0] + "noname.tmp", 800);
    h.dialogs.push_back([](QDialog& d) {
        dynamic_cast<TNeuDlg&>(d).NameEdit->setText("Gruss");
        return int(QDialog::Accepted);
    });
    h.sink.Answer(gui::MsgResult::No);
    QTest::mouseClick(dlg->StopButton, Qt::LeftButton);
    // The literal is split because b and e are hex digits: written in one piece, the escape \xdc
    // would swallow them.
    EXPECT_EQ(h.sink.shown().back().text, "Ansage existiert bereits. \xdc" "berschreiben ?");
    QTest::mouseClick(dlg->RecButton, Qt::LeftButton);
    WritePcm(folders[0] + "noname.tmp", 800);
    QTest::mouseClick(dlg->StopButton, Qt::LeftButton);  // no dialog answer queued: cancelled
    EXPECT_FALSE(std::filesystem::exists(folders[0] + "noname.tmp"));
}

TEST_F(WaveBrowser, WithoutLineNothingTelephoneHappens) {
    WritePcm(folders[0] + "a.wav", 800);
    // The settings still ask for the telephone, so it is the absent line alone that has to disable
    // everything.
    h.settings.WaveBrowseViaCapi = true;
    Open({}, false);
    EXPECT_FALSE(dlg->VerbindenBtn->isEnabled());
    // Import, conversion and format display go through the line's Convert and WaveInfo, so they
    // fall away together with the telephone.
    EXPECT_FALSE(dlg->Button1->isEnabled());
    ASSERT_TRUE(ClickName(dlg->ListBox1, "a"));
    EXPECT_FALSE(dlg->Button2->isEnabled());
    EXPECT_EQ(dlg->FormatLabel->text(), "");
    // The handlers are called directly, past the disabled buttons: they have to check for a line
    // themselves, and state and activity must stay 0.
    dlg->VerbindenClick();
    dlg->PlayClick();
    dlg->RecClick();
    EXPECT_EQ(dlg->Recorder().ConnectState, 0);
    EXPECT_EQ(dlg->Recorder().Activity, 0);
}

TEST_F(WaveBrowser, SoundCardPlayAndRecord) {
    WritePcm(folders[0] + "a.wav", 800);
    Open();
    QTest::mouseClick(dlg->SoundRadioButton, Qt::LeftButton);
    ASSERT_TRUE(ClickName(dlg->ListBox1, "a"));
    QTest::mouseClick(dlg->PlayButton, Qt::LeftButton);
    EXPECT_EQ(Status(), "spiele Ansage");
    EXPECT_TRUE(dlg->StopButton->isEnabled());
    sound->Finish();
    // Retries while events are processed, so the end of playback may reach the dialog through the
    // event loop.
    QTRY_COMPARE(Status(), QStringLiteral("wartet"));
    EXPECT_FALSE(dlg->StopButton->isEnabled());

    // Expected header for each format setting. Setting 0 is mu-law, tag 7, with 1 byte a sample:
    // 8000 x 1 = 8000 bytes a second. Setting 1 is PCM, tag 1, with 2 bytes: 8000 x 2 = 16000.
    struct Fmt {
        int setting;
        uint16_t tag, block, bits;
        uint32_t bytesPerSecond;
    } formats[] = {{0, 7, 1, 8, 8000}, {1, 1, 2, 16, 16000}};
    for (const auto& f : formats) {
        h.settings.WaveBrowseFormat = f.setting;
        // The samples the scripted card will deliver, a tenth of a second; they are set before the
        // recording starts.
        sound->recorded.assign(800, 100);
        QTest::mouseClick(dlg->RecButton, Qt::LeftButton);
        EXPECT_EQ(Status(), "nehme neue Ansage auf");
        h.dialogs.push_back([f](QDialog& d) {
            dynamic_cast<TNeuDlg&>(d).NameEdit->setText(QStringLiteral("rec%1").arg(f.setting));
            return int(QDialog::Accepted);
        });
        QTest::mouseClick(dlg->StopButton, Qt::LeftButton);
        const std::string bytes = ReadBytes(folders[0] + "rec" + std::to_string(f.setting) + ".wav");
        const size_t fmt = bytes.find("fmt ");
        ASSERT_NE(fmt, std::string::npos);
        // Reads little-endian. Each char goes through uint8_t first, because a negative char would
        // spread its sign over the upper byte.
        auto u16 = [&](size_t o) { return uint16_t(uint8_t(bytes[o]) | uint8_t(bytes[o + 1]) << 8); };
        auto u32 = [&](size_t o) { return uint32_t(u16(o)) | uint32_t(u16(o + 2)) << 16; };
        // The chunk's id and length take 8 bytes, so its fields start at +8: tag, channels at +10,
        // rate at +12, bytes a second at +16, block size at +20, bits at +22.
        EXPECT_EQ(u16(fmt + 8), f.tag);
        EXPECT_EQ(u16(fmt + 10), 1);
        EXPECT_EQ(u32(fmt + 12), 8000u);
        EXPECT_EQ(u32(fmt + 16), f.bytesPerSecond);
        EXPECT_EQ(u16(fmt + 20), f.block);
        EXPECT_EQ(u16(fmt + 22), f.bits);
        // A second opinion on the header from an independent reader. The sox program has to be
        // installed, otherwise the command returns non-zero and the check fails.
        const std::string cmd = "sox --i '" + folders[0] + "rec" + std::to_string(f.setting) + ".wav' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // Set only after both recordings have succeeded. A refused format has to end in a status text
    // with the recorder idle, not in a recording that never runs.
    sound->refuseFormats = true;
    QTest::mouseClick(dlg->RecButton, Qt::LeftButton);
    EXPECT_EQ(Status(), QString::fromUtf8("Das angegebene Format wird nicht von der Soundkarte unterstützt."));
    EXPECT_EQ(dlg->Recorder().Activity, 0);
}

// UpdateButtons over mode x connect state x activity.
TEST_F(WaveBrowser, ButtonsFollowModeStateAndActivity) {
    Open();
    // Expected buttons for one combination. play covers the record button as well, and a null
    // caption means the text is not checked. In telephone mode state 1 already offers hanging up,
    // but playing needs state 2.
    struct Row {
        bool phone;
        int state, activity;
        bool play, stop, verbinden, soundRadio;
        const char* caption;
    } rows[] = {
        {true, 0, 0, false, false, true, true, "verbinden"},
        {true, 1, 0, false, false, true, true, "trennen"},
        {true, 2, 0, true, false, true, false, "trennen"},
        {false, 0, 0, true, false, false, true, nullptr},
        {true, 2, 1, false, true, false, false, nullptr},
        {false, 0, 2, false, true, false, false, nullptr},
        {true, 2, 3, false, true, false, false, nullptr},
    };
    for (const auto& r : rows) {
        // The fields are written directly, so combinations can be set without a call or a sound;
        // UpdateButtons has to work from these three values.
        auto& rec = dlg->Recorder();
        rec.UseTelephone = r.phone;
        rec.ConnectState = r.state;
        rec.Activity = r.activity;
        dlg->UpdateButtons();
        // Names the failing row as mode/state/activity, for example 1/2/0 for telephone,
        // connected, idle.
        const std::string at = std::to_string(r.phone) + "/" + std::to_string(r.state) + "/" + std::to_string(r.activity);
        EXPECT_EQ(dlg->PlayButton->isEnabled(), r.play) << at;
        EXPECT_EQ(dlg->RecButton->isEnabled(), r.play) << at;
        EXPECT_EQ(dlg->StopButton->isEnabled(), r.stop) << at;
        EXPECT_EQ(dlg->VerbindenBtn->isEnabled(), r.verbinden) << at;
        EXPECT_EQ(dlg->SoundRadioButton->isEnabled(), r.soundRadio) << at;
        if (r.caption) {
            EXPECT_EQ(dlg->VerbindenBtn->text(), r.caption) << at;
        }
    }
    // The last row left activity 3 with nothing playing behind it; the recorder is put back to
    // idle before the fixture destroys the dialog.
    dlg->Recorder().Activity = 0;
}

}  // namespace
}  // namespace tavrix::designer

namespace tavrix::designer {
namespace {

// The real Qt Multimedia backend on a machine without sound device: no sound-card mode, and
// play and record do nothing.
TEST(WaveBrowserQtSound, NoDeviceDisablesSoundCard) {
    test::Harness h;
    std::vector<std::string> folders{h.Folder("w"), h.Folder("r"), h.Folder("c")};
    tWaveBrowserParts parts;
    parts.ownTimer = false;
    TWaveFileBrowserDlg dlg(h.Env(), parts);
    // The rest only holds on a machine without sound output, so others skip it. No line factory is
    // set either.
    if (dlg.Recorder().SoundCardCanPlay) GTEST_SKIP() << "this machine has a sound device";
    dlg.Folders = &folders;
    dlg.show();
    EXPECT_FALSE(dlg.SoundRadioButton->isEnabled());
    // The radio button is disabled, so sound-card mode is forced here to reach Play and Record
    // themselves.
    dlg.Recorder().UseTelephone = false;
    dlg.Recorder().Play(folders[0] + "none.wav");
    dlg.Recorder().Record(folders[0] + "noname.tmp");
    EXPECT_EQ(dlg.Recorder().Activity, 0);
}

// The sound card's refusals reach the announcement browser's German status line: in German.
TEST(SoundCard, AFileItCannotPlayOrWriteIsToldInGerman) {
    gui::test::TempFolder dir;
    WriteBytes(dir / "kein.wav", "kein RIFF");
    // A folder with a wave file's name: it exists, so it must get its own text and not the one for
    // a missing file.
    std::filesystem::create_directory(dir.path() / "ordner.wav");
    const struct {
        const char* file;
        const char* reason;  // CP1252
    } cases[] = {
        {"fehlt.wav", "Datei oder Ordner nicht vorhanden"},
        {"kein.wav", "Das Format der Wave-Datei wird nicht unterst\xfctzt"},
        {"ordner.wav", "Das ist ein Ordner"},
    };
    // Called before the device is made, since Qt Multimedia works under an application object.
    gui::test::App();
    const auto device = gui::MakeQtSoundDevice();
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(device->Play(QString::fromStdString(dir / c.file), [] {}, error), gui::SoundResult::Error) << c.file;
        EXPECT_EQ(error, c.reason) << c.file;
    }
    std::string error;
    // Here the parent folder is absent, so creating the file fails with the same text as opening a
    // missing one.
    EXPECT_FALSE(gui::WriteSoundRecording(QString::fromStdString(dir / "fehlt/neu.wav"), {}, {1, 2, 3}, error));
    EXPECT_EQ(error, "Datei oder Ordner nicht vorhanden");
}

}  // namespace
}  // namespace tavrix::designer
