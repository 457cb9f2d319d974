// The announcement browser's recorder against the simulated exchange: the real library, its
// events through the dialog's message target, the one-second tick stepped by the test.
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <filesystem>

#include "BrowserHarness.h"
#include "SoundDevice.h"
#include "Txbrowse.h"
#include "TxbrowseLine.h"
#include "media/HandwaveFile.h"
#include "media/HandwaveG711.h"
#include "oisdn32.h"
#include "zelo32_e2e_fixture.h"

namespace tavrix::designer {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using platform::RegRoot;

// Set during static initialization, before any test loads the library. An existing value is kept,
// since the last argument is 0; setenv returns 0 then too, so the constant is true either way.
const bool kWaitScaleSet = ::setenv("ZELO32_WAIT_SCALE", "0.05", 0) == 0;

// Runs the dialog's recorder over the real telephone library against a simulated exchange. Both
// sides are driven from the test: the exchange by commands, the dialog by clicks and ticks.
class BrowserExchange : public zelo32test::ExchangeFixture {
protected:
    test::Harness h;
    std::vector<std::string> folders;
    std::unique_ptr<TWaveFileBrowserDlg> dlg;

    // The order matters: the base creates the folder and registry used here, the library's path
    // must be registered before it is bound, and the exchange is running by then. The settings
    // come before Open() builds the dialog.
    void SetUp() override {
        ASSERT_TRUE(kWaitScaleSet);
        ExchangeFixture::SetUp();
        ::setenv("TAVRIX_LOG", dir_.c_str(), 1);
        ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Libraries", "zelo32.dll",
                                    ZELO32_LIB_PATH)
                        .ok());
        startExchange(json::array({zelo32test::bri()}));
        int32_t status = -1;
        ASSERT_EQ(runtime::BindTelephonyLibrary("", 0, status), 0) << status;
        folders = {h.Folder("p/wave"), h.Folder("p/wavein"), h.Folder("comwave")};
        h.settings.WaveBrowseViaCapi = true;
        h.settings.WaveBrowseConnectTimer = 3;
        h.settings.WaveBrowseChargeTrap = 2;
        h.settings.UseController = 1;
    }
    // Taken down in reverse: the dialog holds a line into the library, so it goes before the
    // library is unbound, and the exchange goes last.
    void TearDown() override {
        dlg.reset();
        runtime::UnbindTelephonyLibrary();
        ExchangeFixture::TearDown();
    }
    // The line is the real one, only the sound device is scripted. Without its own timer the
    // dialog counts no seconds until a test calls Timer1Tick(). A null Line() means that there is
    // no telephone line to test.
    void Open() {
        tWaveBrowserParts parts;
        parts.line = MakeTelephoneLine;
        parts.sound = [] { return std::make_unique<gui::ScriptedSoundDevice>(); };
        parts.ownTimer = false;
        dlg = std::make_unique<TWaveFileBrowserDlg>(h.Env(), parts);
        dlg->Folders = &folders;
        dlg->show();
        ASSERT_NE(dlg->Recorder().Line(), nullptr);
    }
    // Library events reach the dialog through the event loop, so the wait has to keep it running.
    // A plain sleep would never see the text change.
    bool StatusBecomes(const QString& text) {
        return QTest::qWaitFor([&] { return dlg->StatusLabel->text() == text; }, 5000);
    }
    // Returns the exchange's number for the call, which later commands need to address it, or -1
    // when no call arrived. Callers therefore check for at least 0. The route for the number must
    // be set beforehand.
    int Dial(const std::string& number) {
        dlg->RufnummerEdit->setText(QString::fromStdString(number));
        QTest::mouseClick(dlg->VerbindenBtn, Qt::LeftButton);
        auto ev = sim().WaitFor("outgoing");
        return ev ? (*ev)["call"].get<int>() : -1;
    }
};

TEST_F(BrowserExchange, ConnectAnswerAndIdleHangUp) {
    // The call rings and then waits, so the connecting state can be checked before the test itself
    // answers.
    ASSERT_TRUE(sim().Route("200", json::array({"alerting", "wait"})));
    Open();
    const int call = Dial("200");
    ASSERT_GE(call, 0);
    EXPECT_EQ(dlg->StatusLabel->text(), "Verbindungsaufbau");
    EXPECT_EQ(dlg->VerbindenBtn->text(), "trennen");
    ASSERT_TRUE(sim().Request({{"cmd", "answer"}, {"call", call}})["ok"].get<bool>());
    ASSERT_TRUE(StatusBecomes("Verbindung aufgebaut"));
    EXPECT_TRUE(dlg->PlayButton->isEnabled());
    EXPECT_TRUE(dlg->RecButton->isEnabled());
    EXPECT_FALSE(dlg->SoundRadioButton->isEnabled());
    // WaveBrowseChargeTrap is 2, so the second tick without any activity hangs up.
    dlg->Timer1Tick();
    dlg->Timer1Tick();  // "chargetrap" ticks
    ASSERT_TRUE(StatusBecomes("wartet"));
    EXPECT_EQ(dlg->Recorder().ConnectState, 0);
}

struct Refusal {
    const char* number;
    json step;
    const char* status;
};

TEST_F(BrowserExchange, RefusedCallsShowTheirReason) {
    // The last byte of the hexadecimal code is the cause with 80 added: cause 1 is shown as $3481.
    const Refusal cases[] = {
        {"301", "busy", "Verbindungsfehler: Teilnehmer besetzt: $3491"},
        {"302", json{{"step", "reject"}, {"cause", 1}}, "Verbindungsfehler: Ung\xc3\xbcltige Rufnummer: $3481"},
    };
    // One dialog serves all cases, so each refused call must bring ConnectState back to 0 before
    // the next number can be dialled.
    Open();
    for (const auto& c : cases) {
        ASSERT_TRUE(sim().Route(c.number, json::array({c.step})));
        ASSERT_GE(Dial(c.number), 0);
        EXPECT_TRUE(StatusBecomes(QString::fromUtf8(c.status))) << dlg->StatusLabel->text().toStdString();
        EXPECT_EQ(dlg->Recorder().ConnectState, 0);
    }
}

TEST_F(BrowserExchange, UnansweredCallIsHungUpAfterConnectTimer) {
    ASSERT_TRUE(sim().Route("400", json::array({"alerting", "wait"})));
    Open();
    ASSERT_GE(Dial("400"), 0);
    // WaveBrowseConnectTimer is 3 and nobody answers, so the third tick gives up. The hang-up
    // finishes through events, hence the wait that follows.
    for (int i = 0; i < 3; ++i) dlg->Timer1Tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->Recorder().ConnectState == 0; }, 5000));
}

TEST_F(BrowserExchange, PlaySendsTheFilesAudio) {
    ASSERT_TRUE(sim().Route("500", json::array({"answer"})));
    std::string error;
    // A PCM file of 1600 equal samples is written and converted to A-law. Both files exist before
    // Open(), so the dialog lists them at once.
    ASSERT_TRUE(gui::WriteSoundRecording(QString::fromStdString(folders[0] + "pcm.wav"), gui::SoundFormat{},
                                         std::vector<int16_t>(1600, 2000), error));
    ASSERT_EQ(zelo32::ConvertWave(folders[0] + "pcm.wav", folders[0] + "a.wav", "", "", 1), 0);
    Open();
    const int call = Dial("500");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(StatusBecomes("Verbindung aufgebaut"));
    ASSERT_TRUE(test::ClickName(dlg->ListBox1, "a"));
    EXPECT_EQ(dlg->FormatLabel->text(), "CCITT a-Law 8 Bit mono");
    QTest::mouseClick(dlg->PlayButton, Qt::LeftButton);
    EXPECT_EQ(dlg->StatusLabel->text(), "spiele Ansage");
    // Activity returns to 0 when the announcement has been sent. The call itself stays up, so the
    // status goes back to the connected text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->Recorder().Activity == 0; }, 10000));
    EXPECT_EQ(dlg->StatusLabel->text(), "Verbindung aufgebaut");
    // The exchange got the file's A-law bytes (in the line's bit order).
    const std::string hex = sim().Request({{"cmd", "captured"}, {"call", call}, {"hex", true}}).value("hex", "");
    zelo32::PlayableWave wave;
    // Supplies where the audio starts and how long it is, so that the header is left out of the
    // comparison.
    ASSERT_EQ(zelo32::CheckPlayableWave(folders[0] + "a.wav", wave), 0);
    const std::string bytes = gui::test::ReadBytes(folders[0] + "a.wav").substr(wave.dataStart, wave.dataLength);
    std::string sent;
    // Two hex digits make one byte, so "d5" becomes the byte D5.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) sent += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    // The line may carry each byte with its bits in reverse order, so the captured audio is
    // accepted in either form.
    std::string reversed(bytes);
    for (char& c : reversed) c = static_cast<char>(zelo32::kBitReverse[static_cast<uint8_t>(c)]);
    ASSERT_EQ(sent.size(), bytes.size());
    EXPECT_TRUE(sent == bytes || sent == reversed);
}

TEST_F(BrowserExchange, RecordingFromTheRemoteIsNamed) {
    ASSERT_TRUE(sim().Route("600", json::array({"answer"})));
    Open();
    const int call = Dial("600");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(StatusBecomes("Verbindung aufgebaut"));
    QTest::mouseClick(dlg->RecButton, Qt::LeftButton);
    EXPECT_EQ(dlg->StatusLabel->text(), "nehme neue Ansage auf");
    ASSERT_TRUE(sim().Play(call, {{"kind", "sine"}, {"hz", 440}, {"ms", 300}}));
    // The recording is stopped only after the exchange has played its 300 ms, otherwise the file
    // could end up without audio.
    ASSERT_TRUE(sim().WaitFor("play_done", call));
    h.dialogs.push_back([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "neue Ansage");
        d.findChild<QLineEdit*>()->setText("Gruss");
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(dlg->StopButton, Qt::LeftButton);
    // The typed name gets the extension and lands in the current folder class, here the first. The
    // temporary file must be gone by then, and the new announcement is already chosen, so OK is
    // enabled.
    ASSERT_TRUE(fs::exists(folders[0] + "Gruss.wav"));
    EXPECT_FALSE(fs::exists(folders[0] + "noname.tmp"));
    EXPECT_EQ(dlg->NameLabel->text(), "Gruss");
    EXPECT_TRUE(dlg->Button3->isEnabled());
    zelo32::WaveFileInfo info;
    EXPECT_EQ(zelo32::ReadWaveInfo(folders[0] + "Gruss.wav", info), 0);
    EXPECT_GT(info.lengthMs, 0u);
}

}  // namespace
}  // namespace tavrix::designer
