// The miscellaneous element's library actions on a call from the simulated exchange through
// the real telephony library: SFF inquiries and conversion to TIFF (read back with libtiff's
// tiffinfo), wave length and comment, truncation and the volume check.
#include <gtest/gtest.h>

#include <fstream>

#include "elements_e2e_fixture.h"
#include "fax_tool_runner.h"
#include "sff_test_builder.h"
#include "TestSupport.h"

namespace tavrix::service::test {
namespace {

// Builds one element block of the project text: a header, a name line, every given line indented
// by two blanks, then "end" and an empty line, all with CR LF. Element(1, "start_type", "Start",
// {"goto 2"}) gives "element 1 of start_type", "  name='Start'", "  goto 2", "end". Nothing is
// quoted or escaped here, so callers pass each parameter as it must stand in the file.
std::string Element(int n, const std::string& type, const std::string& name, const std::vector<std::string>& lines) {
    std::string s = "element " + std::to_string(n) + " of " + type + "\r\n  name='" + name + "'\r\n";
    for (const auto& l : lines) s += "  " + l + "\r\n";
    return s + "end\r\n\r\n";
}

// The computer's speaker: records what it is asked to play.
class RecordingSound : public platform::SignalSound {
public:
    // Records under the lock, so the test's thread can read the list whichever thread plays. The
    // default Status lets the "Spielen" element, which has no errorgoto, go on to its next
    // element.
    platform::Status play(const std::string& file) override {
        std::lock_guard lock(mu);
        played.push_back(file);
        return platform::Status();
    }
    void stop() override {}
    std::mutex mu;
    std::vector<std::string> played;
};

class MiscElementE2e : public ElementsE2e {
protected:
    static bool Waiting(tLine& line, const std::string& name) { return CurrentIs(line, name); }
    // Counts pages by the "TIFF Directory" headings tiffinfo prints, one for each page. A failed
    // run gives -1, so an unreadable or absent file is not taken for one without pages.
    int Tiffs(const std::string& file) {
        const auto r = faxtest::RunTool({"tiffinfo", file}, data_ + "tiffinfo.txt");
        if (r.status != 0) return -1;
        int n = 0;
        // The ++at steps past the start of the last hit; without it find would return the same
        // heading for ever.
        for (size_t at = 0; (at = r.output.find("TIFF Directory", at)) != std::string::npos; ++at) ++n;
        return n;
    }
};

TEST_F(MiscElementE2e, LibraryActionsOnACall) {
    sfftest::Page fine, standard;
    for (int i = 0; i < 5; ++i) fine.records.push_back(sfftest::Coded(sfftest::Code(sfftest::Pattern(1728, i))));
    // Copied only after the five records are in, so both pages have the same image and differ in
    // vres alone.
    standard = fine;
    standard.vres = 0;
    const std::string sffDir = data_ + "misc/sff/";
    fs::create_directories(sffDir);
    // The order of the pages decides the resolution mask checked below: fine, standard, fine sets
    // bit 0 and bit 2 and leaves bit 1 clear, which is 0b101.
    sfftest::Write(sffDir + "fax3.sff", sfftest::Document({fine, standard, fine}));
    sfftest::Write(sffDir + "one.sff", sfftest::Document({fine, fine, fine}));
    // Seven bytes of plain text, so both the conversion and the page count have a file to refuse.
    sfftest::Write(sffDir + "bad.sff", {'n', 'o', 't', ' ', 's', 'f', 'f'});
    // The second argument sets the length: 8000 gives the one second that is read back as 1000
    // from WavLen, 16000 the two seconds that are later cut to 500 ms.
    WriteWave(data_ + "misc/wave/note.wav", 8000, 0xD5, "Ansage Nummer 1");
    WriteWave(data_ + "misc/wave/long.wav", 16000, 0xD5);

    // The elements form one chain through their goto lines, so reaching the last one shows that
    // every action before it has finished. Elements that are meant to fail name the same target in
    // goto and errorgoto; the call survives them and the chain goes on.
    std::string p = "voice_version='III/338'\r\nproject 'misc'\r\n\r\n";
    p += Element(1, "start_type", "Start", {"goto 2"});
    p += Element(2, "connecting_type", "Annehmen", {"goto 3", "accepting"});
    p += Element(3, "misc_type", "Seiten", {"goto 4", "action 4", "pages'Pages'", "sffpagesfile='\"fax3\"' 0"});
    p += Element(4, "misc_type", "Aufloesung", {"goto 5", "action 5", "resolution'Res'", "sffresfile='\"fax3\"' 0"});
    // With multitiff each page gets a file of its own, fax3_1.TIF to fax3_3.TIF. The next element
    // leaves it out and gets a single one.TIF with three pages.
    p += Element(5, "misc_type", "Tiffs", {"goto 6", "action 2", "multitiff", "sfftotifffile='\"fax3\"' 0"});
    p += Element(6, "misc_type", "Tiff", {"goto 7", "action 2", "sff_delete", "sfftotifffile='\"one\"' 0"});
    // Carries sff_delete although the conversion fails, to show that deleting depends on success
    // and not on the parameter alone.
    p += Element(7, "misc_type", "Kaputt", {"goto 8", "errorgoto 8", "action 2", "sff_delete", "sfftotifffile='\"bad\"' 0"});
    p += Element(8, "misc_type", "Laenge", {"goto 9", "action 8", "duration'WavLen'", "commentvar'WavText$'",
                                            "wavlenfile='\"note\"' 0"});
    p += Element(9, "misc_type", "Kuerzen", {"goto 10", "action 12", "newduration'500'", "wavnewlenfile='\"long\"' 0"});
    p += Element(10, "misc_type", "Lautstaerke", {"goto 11", "action 7", "volume'80'", "wavvolfile='\"note\"' 0"});
    // Asks again into the variable that element 3 set to 3, this time from the bad file, so an
    // overwritten value would show. It is also the last element that fails, and its error is still
    // in QX_Error when the call waits at the end.
    p += Element(11, "misc_type", "Seiten2", {"goto 12", "errorgoto 12", "action 4", "pages'Pages'",
                                              "sffpagesfile='\"bad\"' 0"});
    p += Element(12, "misc_type", "Spielen", {"goto 13", "action 9", "wavplayfile='\"note\"' 0"});
    // Keeps the call up with nothing to do, so the variables and files can be checked while the
    // line still holds them.
    p += Element(13, "dtmf_type", "Warten", {"speech='' 0", "end_time='999'"});
    p += "end_project\r\n\r\n";
    WriteProject("misc/misc.trx", p);
    Number(1, "100", "misc\\misc.trx", {{"waittime", "0"}});

    RecordingSound sound;
    TTavrixService::tOptions o;
    o.Admin = &status_;
    o.Signal = &sound;
    TTavrixService& e = CreateEngine(o);
    Tick(1);
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return Waiting(line, "Warten"); })) << line.ProjectStateReason() << "\n" << status_.All();

    EXPECT_EQ(line.IntValue("Res"), 0b101) << "pages 1 and 3 are fine";
    // Three files of one page each, reported as 3; then one file of three pages, reported as 1.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(Tiffs(sffDir + "fax3_" + std::to_string(i) + ".TIF"), 1) << i;
    EXPECT_EQ(Tiffs(sffDir + "one.TIF"), 3);
    EXPECT_FALSE(fs::exists(sffDir + "one.sff")) << "converted, then deleted";
    EXPECT_TRUE(fs::exists(sffDir + "fax3.sff"));
    EXPECT_TRUE(fs::exists(sffDir + "bad.sff")) << "a failed conversion keeps its file";
    {
        // The refusal names the file and why, not only the library's code.
        std::string log = status_.All();
        for (const auto& l : RunningLogLines()) log += l + "\n";
        // The position found here is where the next search starts, so the code has to follow the
        // file's name. If the name is missing, at is npos and the second check fails too.
        const size_t at = log.find("bad.sff: keine SFF-Datei oder eine Seite ist besch");
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_NE(log.find("(Code $0022)", at), std::string::npos) << log;
        // So does the page count of that file.
        const size_t count = log.find(line.Text(416) + "$0022 (");
        // This has to be an ASSERT: with count at npos the substr below would throw instead of
        // reporting the log.
        ASSERT_NE(count, std::string::npos) << log;
        // Cuts out just the one log line. The failed conversion has put the same text about
        // bad.sff elsewhere in the log, and searching all of it would pass without the page
        // count's own message. If no line end follows, substr simply stops at the end of the log.
        const std::string said = log.substr(count, log.find('\n', count) - count);
        EXPECT_NE(said.find("bad.sff: keine SFF-Datei oder eine Seite ist besch"), std::string::npos) << said;
    }
    EXPECT_EQ(line.IntValue("WavLen"), 1000);
    EXPECT_EQ(line.StrValue("WavText$"), "Ansage Nummer 1");
    EXPECT_NEAR(SoxSeconds(data_ + "misc/wave/long.wav"), 0.5, 0.001) << "cut from two seconds";
    EXPECT_NEAR(SoxSeconds(data_ + "misc/wave/note.wav"), 1.0, 0.001) << "the volume check changes nothing";
    EXPECT_EQ(line.IntValue("Pages"), 3) << "a failed inquiry leaves the variable as it was";
    EXPECT_EQ(line.ErrorName(line.IntValue("QX_Error")), "errMiscZelo32");
    {
        std::lock_guard lock(sound.mu);
        EXPECT_EQ(sound.played, std::vector<std::string>{data_ + "misc/wave/note.wav"});
    }
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; }));
}

// The speaker's player refuses: the operator reads which file and why in German, whether the
// announcement or the player program is missing.
TEST_F(MiscElementE2e, PlayingOnTheServerSaysWhyItDidNot) {
    WriteWave(data_ + "misc/wave/note.wav", 8000, 0xD5);
    std::string p = "voice_version='III/338'\r\nproject 'misc'\r\n\r\n";
    p += Element(1, "start_type", "Start", {"goto 2"});
    p += Element(2, "connecting_type", "Annehmen", {"goto 3", "accepting"});
    // Names a wave that was never written, while element 4 names one that exists. Each failure
    // goes on to the next element, so one call yields both messages.
    p += Element(3, "misc_type", "Fehlt", {"goto 4", "errorgoto 4", "action 9", "wavplayfile='\"fehlt\"' 0"});
    p += Element(4, "misc_type", "Spieler", {"goto 5", "errorgoto 5", "action 9", "wavplayfile='\"note\"' 0"});
    p += Element(5, "dtmf_type", "Warten", {"speech='' 0", "end_time='999'"});
    p += "end_project\r\n\r\n";
    WriteProject("misc/misc.trx", p);
    Number(1, "100", "misc\\misc.trx", {{"waittime", "0"}});

    // Uses the real process player with a program path that does not exist, rather than a
    // recording double. The test owns the player; the options get only a plain pointer to it.
    const auto player = platform::makeProcessSignalSound({data_ + "kein-spieler"});
    TTavrixService::tOptions o;
    o.Admin = &status_;
    o.Signal = player.get();
    TTavrixService& e = CreateEngine(o);
    Tick(1);
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return Waiting(line, "Warten"); })) << line.ProjectStateReason() << "\n" << status_.All();
    const std::string said = status_.All();
    // The player is missing for both elements, yet the first message speaks of the wave: an absent
    // file is reported ahead of an absent program. The name 'fehlt' appears with the folder and
    // ".wav" added.
    for (const std::string& why : {line.Text(421) + " " + data_ + "misc/wave/fehlt.wav: ist nicht vorhanden",
                                   line.Text(421) + " Abspielprogramm " + data_ + "kein-spieler: Datei oder Ordner nicht vorhanden"})
        EXPECT_NE(said.find(why), std::string::npos) << why << "\n" << said;
    // The system's English error text must not get through beside the German one.
    EXPECT_EQ(said.find("No such file"), std::string::npos) << said;
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; }));
}

// A copy of the call's log asked for once its file is made: the worker opens and reads the file
// (the check beneath the program finds any open on the engine), and the copy holds the lines said
// before it was asked for.
TEST_F(MiscElementE2e, ACopyOfTheCallsLogIsReadOnItsWorker) {
    const std::string copy = data_ + "kopie.txt";
    std::string p = "voice_version='III/338'\r\nproject 'misc'\r\n\r\n";
    p += Element(1, "start_type", "Start", {"goto 2"});
    p += Element(2, "connecting_type", "Annehmen", {"goto 3", "accepting"});
    // Holds the call until the digit 1 arrives, which gives the test time to see the log's file on
    // disk before element 4 asks for the copy.
    p += Element(3, "dtmf_type", "Menue", {"speech='' 0", "on 1 goto 4", "end_time='999'"});
    p += Element(4, "misc_type", "Kopie", {"goto 5", "errorgoto 5", "action 11", "snapshotfile \"" + copy + "\""});
    p += Element(5, "dtmf_type", "Warten", {"speech='' 0", "end_time='999'"});
    p += "end_project\r\n\r\n";
    WriteProject("misc/misc.trx", p);
    Number(1, "100", "misc\\misc.trx", {{"waittime", "0"}, {"protocol", "1"}, {"tempprotocol", "1"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return Waiting(line, "Menue"); })) << line.ProjectStateReason() << "\n" << status_.All();
    // The log's file made, with the lines said so far.
    const std::string temp = data_ + "misc/misc/temp0.tmp";
    // The digit may be sent only once the file has content; sent earlier, the copy could be asked
    // for before there is a file to read.
    ASSERT_TRUE(Pump([&] { return !runtime::test::ReadFile(temp).empty(); }));
    ASSERT_TRUE(Sim().Dtmf(call, "1"));
    ASSERT_TRUE(Pump([&] { return Waiting(line, "Warten"); })) << line.ProjectStateReason() << "\n" << status_.All();
    EXPECT_EQ(line.IntValue("QX_Error"), 0) << status_.All();
    const std::string copied = runtime::test::ReadFile(copy);
    const std::string log = runtime::test::ReadFile(temp);
    // Rules out an empty copy, which would pass the prefix check below.
    EXPECT_NE(copied.find("Menue"), std::string::npos) << copied;
    // The copy must equal the beginning of the log byte for byte. Comparing the whole files would
    // fail, because the log has grown since.
    EXPECT_EQ(log.compare(0, copied.size(), copied), 0) << log << "\n---\n" << copied;
    EXPECT_LT(copied.size(), log.size()) << "the copy's own lines came after it was asked for";
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; }));
}

}  // namespace
}  // namespace tavrix::service::test
