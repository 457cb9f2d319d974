// The event, external event, conference, mail, FTP, bus, HTTP and comment elements: their
// blocks, reading rules, searches and the edits through their dialog records.
#include "ProjectFileSupport.h"
#include "RecordingCanvas.h"
#include "txelemenEreignis.h"
#include "txelemenFTP.h"
#include "txelemenHTTP.h"
#include "txelemenKommentar.h"
#include "txelemenKonferenz.h"
#include "txelemenMail.h"
#include "txelemenN4H.h"

namespace tavrix::designer::test {
namespace {

// Gives each dialog record of these elements its own script. A test assigns a script and then
// calls Edit; the matching Execute overload hands the record to the script, which plays the user
// by reading and changing the record and naming the button pressed. Results usually come back
// through variables captured by reference. The using declaration keeps the base class's other
// overloads visible, which the ones declared here would otherwise hide.
class NetDialogs : public ScriptedDialogs {
public:
    using ScriptedDialogs::Execute;
    Script<TEreignisDlg> ereignis;
    Script<TExtEventDlg> extEvent;
    Script<TKonferenzDlg> konferenz;
    Script<TSMTPDlg> smtp;
    Script<TPOP3Dlg> pop3;
    Script<TFTPDlg> ftp;
    Script<TN4HDlg> n4h;
    Script<ThttpDlg> http;
    Script<TKommentarDlg> kommentar;
    tDialogResult Execute(TEreignisDlg& d) override { return Run(ereignis, d); }
    tDialogResult Execute(TExtEventDlg& d) override { return Run(extEvent, d); }
    tDialogResult Execute(TKonferenzDlg& d) override { return Run(konferenz, d); }
    tDialogResult Execute(TSMTPDlg& d) override { return Run(smtp, d); }
    tDialogResult Execute(TPOP3Dlg& d) override { return Run(pop3, d); }
    tDialogResult Execute(TFTPDlg& d) override { return Run(ftp, d); }
    tDialogResult Execute(TN4HDlg& d) override { return Run(n4h, d); }
    tDialogResult Execute(ThttpDlg& d) override { return Run(http, d); }
    tDialogResult Execute(TKommentarDlg& d) override { return Run(kommentar, d); }
};

// Builds a script that applies change to the record and then presses OK. Without an argument the
// record goes back just as the element filled it. Callers spell out the record type, as in
// Ok<TSMTPDlg>(...), because it cannot be deduced from a lambda.
template <class Dlg>
std::function<tDialogResult(Dlg&)> Ok(std::function<void(Dlg&)> change = nullptr) {
    // Captured by value, since the script runs later, inside Edit, when the parameter no longer
    // exists.
    return [change](Dlg& d) {
        if (change) change(d);
        return tDialogResult::OK;
    };
}

class NetElements : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The pointer refers to a member of the fixture, so it stays valid for the whole test
        // body; each test gets a fresh fixture and with it fresh scripts.
        main.Dialogs = &net;
    }
    // Opens the element's dialog at its position; the number of undo entries it added.
    size_t EditCount(tFileElement& e) {
        // The difference is taken because earlier edits in the same test may have left entries.
        // The result of Edit tells whether the position hit the element, not whether the dialog
        // was confirmed: a cancelled dialog also passes the check and yields 0.
        const size_t before = undo.elements.size();
        EXPECT_TRUE(e.Edit(e.XPos, e.YPos));
        return undo.elements.size() - before;
    }
    NetDialogs net;
};

TEST_F(NetElements, NewElementsWriteOnlyWhatDiffersFromTheirDefaults) {
    struct Case {
        int type;
        std::string lines;
    };
    // The action line is written even at its default, which is 4 for HTTP and 0 for the others
    // that have one. An untouched external event writes nothing of its own, while an untouched
    // conference already writes eight lines.
    const Case cases[] = {
        {tEreignisElement::Type, Lines({"  action 0", "  aktproid '0'"})},
        {tExtEventElement::Type, ""},
        {tKonferenzElement::Type, Lines({"  action 0", "  mainflags '0'", "  connectedflags '3'",
                                         "  confconnname '\"\"'", "  confconnmain '0'", "  confconnconn '3'",
                                         "  confdiscname '\"\"'", "  confname '\"\"'"})},
        {tSMTPElement::Type, Lines({"  action 0"})},
        {tPOP3Element::Type, Lines({"  action 0"})},
        {tFTPElement::Type, Lines({"  action 0"})},
        {tN4HElement::Type, Lines({"  action 0"})},
        {tHTTPElement::Type, Lines({"  action 4"})},
    };
    for (const Case& c : cases) {
        // Names the type number in a failure message, as the cases share one check.
        SCOPED_TRACE(c.type);
        EXPECT_EQ(OwnLines(New(c.type)), c.lines);
    }
}

TEST_F(NetElements, CrossLineEventLines) {
    auto& e = New<tEreignisElement>(tEreignisElement::Type);
    e.GetVarLVar = "x";
    // An empty timer line is not the default, so it has to be written as '' to come back empty.
    e.SetTimerLine = "";
    e.ResetTimerLine = "qx_line";  // differs from QX_Line in case only
    // The getvarlvar key is written with no blank before its quoted value. The reader must
    // therefore take both spellings, and in either letter case, as the two reads further down
    // show.
    EXPECT_EQ(OwnLines(e), Lines({"  action 0", "  aktproid '0'", "  getvarlvar'x'", "  settimerline ''",
                                  "  resettimerline 'qx_line'"}));
    const auto& back = Reload(e);
    EXPECT_EQ(back.SetTimerLine, "");
    EXPECT_EQ(back.GetVarLVar, "x");
    EXPECT_EQ(Read<tEreignisElement>({"  getvarlvar 'x'"}).GetVarLVar, "x");
    EXPECT_EQ(Read<tEreignisElement>({"  GETVARLVAR'x'"}).GetVarLVar, "x");

    // Of the two timer kinds the later line wins: cyclic followed by single ends as single, the
    // reverse order as cyclic. Writing then leaves just the cyclic line.
    EXPECT_FALSE(Read<tEreignisElement>({"  cyclic", "  single"}).Cyclic);
    auto& cyclic = Read<tEreignisElement>({"  single", "  cyclic"});
    EXPECT_TRUE(cyclic.Cyclic);
    EXPECT_FALSE(cyclic.Single());
    EXPECT_EQ(OwnLines(cyclic).find("single"), std::string::npos);
    EXPECT_NE(OwnLines(cyclic).find("  cyclic\r\n"), std::string::npos);
    // Starts at 0, so the expected 2 can only come from the refused line.
    int refused = 0;
    Read<tEreignisElement>({"  action x"}, &refused);
    EXPECT_EQ(refused, 2);
}

TEST_F(NetElements, CrossLineEventDialogKeepsTheTimerKind) {
    auto& e = New<tEreignisElement>(tEreignisElement::Type);
    e.Cyclic = true;
    // Filled inside the script and checked after Edit, which proves that the record showed the
    // cyclic kind before anything was changed.
    bool shownCyclic = false;
    net.ereignis = Ok<TEreignisDlg>([&](TEreignisDlg& d) { shownCyclic = d.CyclicRadioButton && !d.SingleRadioButton; });
    EXPECT_EQ(EditCount(e), 0u);
    EXPECT_TRUE(shownCyclic);
    EXPECT_TRUE(e.Cyclic);
    // The script sets the single button and leaves the cyclic one set as well. The element must
    // still turn to single, so the single button decides when the record is taken over.
    net.ereignis = Ok<TEreignisDlg>([](TEreignisDlg& d) { d.SingleRadioButton = true; });
    EXPECT_EQ(EditCount(e), 1u);
    EXPECT_FALSE(e.Cyclic);
}

TEST_F(NetElements, ExternalEventIdLines) {
    // A value without blanks may stand bare or in quotes; both give the same id.
    EXPECT_EQ(Read<tExtEventElement>({"  id abc"}).Id, "abc");
    EXPECT_EQ(Read<tExtEventElement>({"  id 'abc'"}).Id, "abc");
    int refused = 0;
    // Unlike those of the cross-line event, the keys of this element are matched by case: ID is
    // refused and the id stays empty.
    EXPECT_EQ(Read<tExtEventElement>({"  ID abc"}, &refused).Id, "");
    EXPECT_EQ(refused, 2);
    Read<tExtEventElement>({"  Disableevents"}, &refused);
    EXPECT_EQ(refused, 2);

    // Plain values stay bare; others are quoted so that they read back whole.
    auto& e = New<tExtEventElement>(tExtEventElement::Type);
    e.Id = "abc";
    e.IntVar = "Wert";
    e.DisableEvents = true;
    EXPECT_EQ(OwnLines(e), Lines({"  id abc", "  intvar Wert", "  disableevents"}));
    // One text each for a blank, a quote, a backslash and an equals sign, the characters that a
    // bare value could not carry through a reading.
    for (const char* id : {"a b", "it's", "c:\\x", "k=v"}) {
        SCOPED_TRACE(id);
        e.Id = id;
        // The suffix makes the two values differ, so a mix-up of the two fields would show after
        // reading.
        e.StrVar = std::string(id) + "$";
        const auto& back = Reload(e);
        EXPECT_EQ(back.Id, id);
        EXPECT_EQ(back.StrVar, e.StrVar);
        EXPECT_TRUE(back.DisableEvents);
    }
    e.Id = "a b";
    EXPECT_NE(OwnLines(e).find("  id 'a b'\r\n"), std::string::npos);
    // The check for ids is stricter than the block format: these four texts survive a write and a
    // read, yet they are not acceptable as ids. An empty id is accepted.
    for (const char* bad : {"a b", "it's", "c:\\x", "k=v"}) EXPECT_FALSE(tExtEventElement::IdAcceptable(bad)) << bad;
    EXPECT_TRUE(tExtEventElement::IdAcceptable(""));
    EXPECT_TRUE(tExtEventElement::IdAcceptable("ALARM_1"));
}

TEST_F(NetElements, ExternalEventTakesNoLinkAndIdsAreUniquePerList) {
    auto& a = New<tExtEventElement>(tExtEventElement::Type, 100, 100);
    auto& b = New<tExtEventElement>(tExtEventElement::Type, 300, 100);
    // The point lies near the element's own position, and the answer is no for both values of the
    // flag.
    EXPECT_FALSE(a.AcceptsLink(110, 110, false));
    EXPECT_FALSE(a.AcceptsLink(110, 110, true));
    EXPECT_TRUE(a.IdTaken(""));  // two empty ids are the same id
    a.Id = "X";
    EXPECT_FALSE(a.IdTaken("X"));  // itself excepted
    EXPECT_TRUE(b.IdTaken("X"));
    EXPECT_FALSE(b.IdTaken("x"));
    // A second list in the same project: the id X is in use in the first list, but that does not
    // make it taken here.
    tElementList other;
    auto* c = static_cast<tExtEventElement*>(main.CreateElement(tExtEventElement::Type, false, &other, &project));
    EXPECT_FALSE(c->IdTaken("X"));

    // taken starts as false, so its check after Edit also proves that the script ran.
    bool inGroup = true, taken = false;
    net.extEvent = [&](TExtEventDlg& d) {
        inGroup = d.InGroup;
        // IdTaken is a callable in the record and may be empty, hence the test before the call. It
        // answers for the edited element b, and X belongs to its neighbour a, so the answer is
        // true.
        taken = d.IdTaken && d.IdTaken("X");
        EXPECT_EQ(d.EditedElement, &b);
        return tDialogResult::Cancel;
    };
    b.Edit(b.XPos, b.YPos);
    EXPECT_TRUE(taken);
    EXPECT_TRUE(inGroup);  // the list of this fixture is not the project's main list
}

TEST_F(NetElements, ConferenceTexts) {
    auto& e = New<tKonferenzElement>(tKonferenzElement::Type);
    // Two empty texts with different fates. The interval is left out at '0', so an empty one is
    // written as '' and comes back empty. Empty main flags are not written at all, so reading
    // falls back to the default and gives "0".
    e.Intervall = "";
    e.MainFlags = "";
    EXPECT_NE(OwnLines(e).find("  intervall ''\r\n"), std::string::npos);
    EXPECT_EQ(OwnLines(e).find("mainflags"), std::string::npos);
    const auto& back = Reload(e);
    EXPECT_EQ(back.Intervall, "");
    EXPECT_EQ(back.MainFlags, "0");
    EXPECT_EQ(OwnLines(Read<tKonferenzElement>({"  intervall '0'"})).find("intervall"), std::string::npos);
    // Keys are taken in any letter case here, and the search finds "lis" inside "Liste", so it
    // ignores case and matches parts of a text.
    auto& c = Read<tKonferenzElement>({"  ACTION 3", "  echo1", "  Echo2", "  confvar 'Liste'"});
    EXPECT_EQ(c.Action, 3);
    EXPECT_TRUE(c.Echo1 && c.Echo2);
    EXPECT_TRUE(c.Search("lis"));
}

TEST_F(NetElements, SmtpPortPasswordAndMasking) {
    // Ports are compared with the default as text, not as numbers: "025" and " 25" mean 25 to a
    // reader but differ from "25", so they are written and come back unchanged.
    for (const char* port : {"025", "", " 25"}) {
        SCOPED_TRACE(port);
        auto& e = New<tSMTPElement>(tSMTPElement::Type);
        e.PortNr = port;
        EXPECT_EQ(OwnLines(e), Lines({"  action 0", "  portnr '" + std::string(port) + "'"}));
        EXPECT_EQ(Reload(e).PortNr, port);
    }
    int refused = 0;
    Read<tSMTPElement>({"  portnr='1'"}, &refused);  // never the "=" form
    EXPECT_EQ(refused, 2);
    auto& e = New<tSMTPElement>(tSMTPElement::Type);
    e.PortNr = "25";
    // The value holds double quotes, a single quote and a backslash. Writing puts a backslash
    // before the last two and leaves the double quotes alone. The search below works on the value
    // itself, where the backslash is single.
    e.Password = "\"ge'h\\eim\"";
    EXPECT_EQ(OwnLines(e), Lines({"  action 0", "  password '\"ge\\'h\\\\eim\"'"}));
    EXPECT_EQ(Reload(e).Password, e.Password);
    EXPECT_TRUE(e.Search("H\\EI"));

    // The mask character in the record stands for the flag: '*' when hidden, 0 when shown.
    // Clearing it turns the flag off, and that alone is a change worth one undo entry.
    e.Hidden = true;
    char shown = 0;
    net.smtp = Ok<TSMTPDlg>([&](TSMTPDlg& d) {
        shown = d.passwordeditPasswordChar;
        d.passwordeditPasswordChar = 0;  // the user unmasked it
    });
    EXPECT_EQ(EditCount(e), 1u);
    EXPECT_EQ(shown, '*');
    EXPECT_FALSE(e.Hidden);
}

TEST_F(NetElements, Pop3PortHeaderVariablesAndMasking) {
    auto& e = New<tPOP3Element>(tPOP3Element::Type);
    e.ConnectPort = "110";
    EXPECT_EQ(OwnLines(e), Lines({"  action 0"}));
    // Again a comparison of texts: "110" is the default and stays unwritten, "0110" is written.
    e.ConnectPort = "0110";
    EXPECT_EQ(OwnLines(e), Lines({"  action 0", "  connectport '0110'"}));
    auto& h = Read<tPOP3Element>({"  headrxvar 'An'", "  headtxvar 'Von'", "  hidden"});
    EXPECT_EQ(h.HeadRxVar, "An");
    EXPECT_EQ(h.HeadTxVar, "Von");
    EXPECT_TRUE(h.Hidden);
    char shown = 0;
    // The script only looks at the mask character. Since it stays '*', the flag survives OK and no
    // entry is recorded.
    net.pop3 = Ok<TPOP3Dlg>([&](TPOP3Dlg& d) { shown = d.connectpasseditPasswordChar; });
    EXPECT_EQ(EditCount(h), 0u);
    EXPECT_EQ(shown, '*');
    EXPECT_TRUE(h.Hidden);
}

TEST_F(NetElements, FtpMaskFlagsAndRename) {
    auto& e = New<tFTPElement>(tFTPElement::Type);
    // The default of the mask is an empty expression, which is not the same as an empty text. The
    // empty text must be written, or reading would bring the default back.
    e.GetDirMask = "";
    EXPECT_EQ(OwnLines(e), Lines({"  action 0", "  getdirmask ''"}));
    EXPECT_EQ(Reload(e).GetDirMask, "");
    // The lines are given in another order than they are written. Writing follows the order of the
    // field table, so renamedest comes before the flags and hidden comes last.
    auto& f = Read<tFTPElement>({"  action 3", "  hidden", "  passive", "  getdirdetail", "  renamedest 'neu'"});
    EXPECT_TRUE(f.Passive && f.GetDirDetail && f.Hidden);
    EXPECT_EQ(f.RenameTarget, "neu");
    EXPECT_EQ(OwnLines(f), Lines({"  action 3", "  renamedest 'neu'", "  getdirdetail", "  passive", "  hidden"}));
}

TEST_F(NetElements, BusOptionsAddressesAndFreeCommand) {
    auto& e = New<tN4HElement>(tN4HElement::Type);
    // 34 is 32 + 2, two bits, which show as the blink and line break boxes. The other four boxes
    // must stay off, and OK must put the same number together again.
    e.TextOpts = 34;
    // The starting values are the opposite of what is expected, so each check fails unless the
    // script has run.
    bool blink = false, newLine = false, blinkEnabled = false, others = true;
    net.n4h = Ok<TN4HDlg>([&](TN4HDlg& d) {
        blink = d.BlinkCheckBox;
        newLine = d.CRLFCheckBox;
        blinkEnabled = d.BlinkEditEnabled;
        others = d.ClearCheckBox || d.LightShortCheckBox || d.LightLongCheckBox || d.BuzzerCheckBox;
    });
    EXPECT_EQ(EditCount(e), 0u);
    EXPECT_TRUE(blink && newLine && blinkEnabled);
    EXPECT_FALSE(others);
    EXPECT_EQ(e.TextOpts, 34);

    // An address type of 1 is written, and 0, the default, is not. A text value of '0' is written
    // and survives reading.
    e.AddrType = 1;
    e.TextVal = "0";
    EXPECT_EQ(OwnLines(e), Lines({"  action 0", "  addrtype 1", "  textval '0'", "  textopts 34"}));
    e.AddrType = 0;
    EXPECT_EQ(OwnLines(e).find("addrtype"), std::string::npos);
    EXPECT_EQ(Reload(e).TextVal, "0");

    // The block gives an object and a module without switching the address on. Both are kept,
    // written again and found by the search all the same.
    auto& f = Read<tN4HElement>({"  action 10", "  object '12'", "  module '7'"});
    EXPECT_FALSE(f.UseAddress);
    const auto& back = Reload(f);
    EXPECT_EQ(back.ObjectAddr, "12");
    EXPECT_EQ(back.Module, "7");
    EXPECT_TRUE(f.Search("12"));
}

TEST_F(NetElements, HttpLegacyKeysPortsAndSearch) {
    // Two keys that are read but not written again. The SSL flag turns into a version for the GET
    // side, which is then saved under sslversion; the ICMP port is accepted and dropped. The PUT
    // side stays disabled.
    auto& e = Read<tHTTPElement>({"  httpgetusessl", "  icmpport '99'"});
    EXPECT_EQ(e.SslVersion, "QX_SSL_V23");
    EXPECT_EQ(e.SslVersion2, "QX_SSL_DISABLED");
    EXPECT_EQ(OwnLines(e), Lines({"  action 4", "  sslversion 'QX_SSL_V23'"}));
    EXPECT_TRUE(e.Search("qx_ssl_v23"));
    // A new element holds no such version, so the hit above came from the value that was read and
    // not from a key or a default.
    EXPECT_FALSE(New<tHTTPElement>(tHTTPElement::Type).Search("qx_ssl_v23"));
    EXPECT_EQ(Read<tHTTPElement>({"  httpputusessl"}).SslVersion2, "QX_SSL_V23");
    EXPECT_EQ(OwnLines(Read<tHTTPElement>({"  icmpport 7"})), Lines({"  action 4"}));

    auto& g = New<tHTTPElement>(tHTTPElement::Type);
    // Emptying the port is a real change from "80": it records one entry and is written as '', so
    // the port does not fall back to 80 on reading.
    net.http = Ok<ThttpDlg>([](ThttpDlg& d) { d.httpgetportedit = ""; });
    EXPECT_EQ(EditCount(g), 1u);
    EXPECT_EQ(OwnLines(g), Lines({"  action 4", "  httpgetport ''"}));
    EXPECT_EQ(Reload(g).HttpGetPort, "");

    // The proxy password has no edit field of its own in this record but travels in
    // GetProxyPassword, with its own hidden flag. An OK without a change must return both.
    g.Hidden = g.Hidden2 = true;
    g.HttpGetProxyPass = "geheim";
    std::string proxyPassword;
    net.http = Ok<ThttpDlg>([&](ThttpDlg& d) { proxyPassword = d.GetProxyPassword; });
    EXPECT_EQ(EditCount(g), 0u);
    EXPECT_EQ(proxyPassword, "geheim");
    EXPECT_TRUE(g.Hidden && g.Hidden2);
}

// ---- Every class: the dialog round trip (comparison and copies: FieldTable) --------------------------------

class NetElementsEvery : public NetElements {
protected:
    // Every field set to a value of its own: the dialog shows them and OK gives them back
    // unchanged (no undo entry); a new name records one.
    template <class E, class Dlg>
    void EditKeepsEveryField(NetDialogs::Script<Dlg>& script) {
        // The template runs for eight element types in one test, so the trace has to name the
        // type.
        SCOPED_TRACE(typeid(E).name());
        E& e = New<E>(E::Type);
        // With distinct values everywhere, a field the dialog forgets or swaps with another comes
        // back different. That would record an undo entry and break the check for 0 below.
        FillEveryField(e);
        if constexpr (std::is_same_v<E, tN4HElement>) e.TextOpts = 63;  // only the boxes' bits
        // Set by hand, because the flag has no entry in the FTP and HTTP field tables although
        // their dialogs carry it.
        e.StopOnDisconnect = true;
        script = [](Dlg&) { return tDialogResult::OK; };
        EXPECT_EQ(EditCount(e), 0u);
        // Kept from before the renaming, so that the last check can show that the new name reached
        // the written block.
        const std::string before = Block(e);
        script = [](Dlg& d) {
            d.BezeichnerEdit = "neu";
            return tDialogResult::OK;
        };
        EXPECT_EQ(EditCount(e), 1u);
        EXPECT_EQ(e.Name, "neu");
        // Cancel after a fill-in must leave the undo list as it was.
        script = [](Dlg&) { return tDialogResult::Cancel; };
        EXPECT_EQ(EditCount(e), 0u);
        EXPECT_NE(before, Block(e));
    }
};

TEST_F(NetElementsEvery, DialogsGiveEveryFieldBack) {
    EditKeepsEveryField<tEreignisElement>(net.ereignis);
    EditKeepsEveryField<tExtEventElement>(net.extEvent);
    EditKeepsEveryField<tKonferenzElement>(net.konferenz);
    EditKeepsEveryField<tSMTPElement>(net.smtp);
    EditKeepsEveryField<tPOP3Element>(net.pop3);
    EditKeepsEveryField<tFTPElement>(net.ftp);
    EditKeepsEveryField<tN4HElement>(net.n4h);
    EditKeepsEveryField<tHTTPElement>(net.http);
}

// ---- Comment ----------------------------------------------------------------------------------

// Measures 10 pixels a character by 20 a line (wrapping ignored).
tPoint FixedMeasure(const tFontrecord&, const std::string& text, int) {
    // run counts the current line and longest keeps the maximum. For "ab\ncde" there are 2 lines
    // and the longest has 3 characters, which gives 30 by 40.
    int lines = 1, longest = 0, run = 0;
    for (char c : text) {
        // The comma makes both parts depend on the condition; a carriage return counts neither as
        // a character nor as a line.
        if (c == '\n') ++lines, run = 0;
        else if (c != '\r') longest = std::max(longest, ++run);
    }
    // An empty text measures 0 by 0, although the line counter starts at 1.
    return {longest * 10, text.empty() ? 0 : lines * 20};
}

// Records the font sizes it is asked to measure with and the boxes and texts that are painted. A
// test can preset extent to dictate a measurement.
class CommentCanvas : public RecordingCanvas {
public:
    tPoint CommentExtent(const tFontrecord&, int Size, const std::string& Text) override {
        sizes.push_back(Size);
        // 0 by 0 means that nothing was preset, and the text is then measured at 10 by 20 pixels a
        // character. One coordinate other than 0 is enough to use the preset.
        return extent.X || extent.Y ? extent : FixedMeasure({}, Text, 0);
    }
    void CommentText(const tFontrecord&, int, const std::string& Text, const tRect& Box, int32_t) override {
        boxes.push_back(Box);
        texts.push_back(Text);
    }
    tPoint extent{0, 0};
    std::vector<int> sizes;
    std::vector<tRect> boxes;
    std::vector<std::string> texts;
};

class CommentElement : public NetElements {
protected:
    tKommentarElement& Comment(int x = 0, int y = 0) { return New<tKommentarElement>(tKommentarElement::Type, x, y); }
};

TEST_F(CommentElement, Block) {
    auto& e = Comment(10, 20);
    EXPECT_EQ(e.Lines, std::vector<std::string>{"<< Kommentar >>"});
    // The first line goes out as text1 and the following ones as text. The name and the stop flag
    // are set to show that a comment does not write them.
    e.Lines = {"a", "b's", "c"};
    e.Name = "ignored";
    e.StopOnDisconnect = true;
    e.FontRecord.Name = "Times New Roman";
    EXPECT_EQ(Block(e, 3), Lines({"", "element 3 of comment_type", "  xpos=10", "  ypos=20", "  Color=16777215",
                                  "  Font_PixelsPerInch=96", "  Font_Charset=1", "  Font_Color=-2147483640",
                                  "  Font_Height=-11", "  Font_Name='Times New Roman'", "  Font_Pitch=0",
                                  "  Font_Size=8", "  Font_Style=0", "  text1='a'", "  text='b\\'s'", "  text='c'",
                                  "end"}));
    auto& back = Comment();
    EXPECT_EQ(Load(back, Block(e)), 0);
    EXPECT_EQ(Load(back, Block(e)), 0);  // a second reading does not double the text
    EXPECT_EQ(back.Lines, e.Lines);
    EXPECT_EQ(back.FontRecord.Name, "Times New Roman");
    EXPECT_EQ(back.Font.Name, "Times New Roman");
    EXPECT_EQ(back.XPos, 10);
}

TEST_F(CommentElement, FontLines) {
    auto& e = Comment();
    // Font_Size=x is no number, yet the block is accepted and the size stays 8. The order matters
    // too: the name and the color come after Font_Style, so they reach the record but not the
    // font.
    EXPECT_EQ(Load(e, Lines({"element 1 of comment_type", "  Font_Size=x", "  Font_Style=3", "  Font_Name=Courier",
                             "  Color=-2147483643", "  font_color=255", "end"})),
              0);
    EXPECT_EQ(e.FontRecord.Size, 8);
    EXPECT_EQ(e.Font.Style, 3);  // bold and italic
    EXPECT_EQ(e.FontRecord.Name, "Courier");
    EXPECT_EQ(e.Font.Name, "Arial");  // the font follows the record only at Font_Style
    EXPECT_EQ(e.Color, -2147483643);
    EXPECT_EQ(e.FontRecord.Color, 255);
    EXPECT_EQ(e.Font.Color, -2147483640);
    EXPECT_NE(Block(e).find("  Color=-2147483643\r\n  Font_PixelsPerInch=96\r\n  Font_Charset=1\r\n  Font_Color=255\r\n"),
              std::string::npos);
    // A name with blanks written bare by older designers comes back whole.
    EXPECT_EQ(Load(e, Lines({"element 1 of comment_type", "  Font_Name=Times New Roman", "end"})), 0);
    EXPECT_EQ(e.FontRecord.Name, "Times New Roman");
    EXPECT_EQ(tKommentarElement::FontNameValue("a'b\\c"), "'a\\'b\\\\c'");
    // Without the equals sign the line is refused; it is the second line of the block, and 2 is
    // returned.
    EXPECT_EQ(Load(e, Lines({"element 1 of comment_type", "  text 'x'", "end"})), 2);
    // Values out of a byte's range are kept as read.
    EXPECT_EQ(Load(e, Lines({"element 1 of comment_type", "  Font_Charset=300", "  Font_Style=17", "end"})), 0);
    EXPECT_NE(Block(e).find("  Font_Charset=300\r\n"), std::string::npos);
    EXPECT_NE(Block(e).find("  Font_Style=17\r\n"), std::string::npos);
}

TEST_F(CommentElement, EditWithoutChangeRecordsNothing) {
    auto& e = Comment(50, 50);
    e.Lines = {"eins", "zwei"};
    std::vector<std::string> shown;
    net.kommentar = Ok<TKommentarDlg>([&](TKommentarDlg& d) { shown = d.Text_memo; });
    EXPECT_EQ(EditCount(e), 0u);
    EXPECT_EQ(shown, e.Lines);
    // Style and color change in one dialog, which makes a single undo entry and not two.
    net.kommentar = Ok<TKommentarDlg>([](TKommentarDlg& d) {
        d.Text_memoFont.Style = 1;
        d.Text_memoColor = 255;
    });
    EXPECT_EQ(EditCount(e), 1u);
    EXPECT_EQ(e.FontRecord.Style, 1);
    EXPECT_EQ(e.Color, 255);
    // One unit to the left of the element is a miss, so Edit reports false.
    EXPECT_FALSE(e.Edit(e.XPos - 1, e.YPos));
}

TEST_F(CommentElement, PaintMeasuresAndHitsTheTextRectangle) {
    project.Zoom = 50;
    auto& e = Comment(100, 100);
    CommentCanvas canvas;
    // The preset is in screen pixels, while the element's position and the hit tests are in
    // unzoomed units. At zoom 50 the left edge 100 is painted at 50 and the right edge at 50 + 200
    // = 250.
    canvas.extent = {196, 46};  // 200 x 50 with the margin
    e.Selected = true;
    e.Paint(canvas, false);
    EXPECT_EQ(canvas.sizes.back(), 4);  // 8 points at zoom 50
    EXPECT_EQ(e.TextWidth, 200);
    EXPECT_EQ(e.TextHeight, 50);
    EXPECT_EQ(canvas.boxes.back().Left, 50);
    EXPECT_EQ(canvas.boxes.back().Right, 250);
    ASSERT_EQ(canvas.frames.size(), 1u);
    EXPECT_TRUE(e.HitTest(100, 100));
    // 200 by 50 pixels at zoom 50 cover 400 by 100 units, so the rectangle ends at 500 and 200.
    // Both borders still belong to it; one unit further is outside.
    EXPECT_TRUE(e.HitTest(500, 200));
    EXPECT_FALSE(e.HitTest(501, 200));
    EXPECT_FALSE(e.HitTest(500, 201));
    EXPECT_EQ(e.HitTestOutput(125, 166, false), 0);
    EXPECT_FALSE(e.HintTargetAt(125, 166, true));
    EXPECT_FALSE(e.AcceptsLink(101, 101, true));
    EXPECT_TRUE(e.AcceptsLink(101, 101, false));

    // The preset is {0, 1} because {0, 0} would make the canvas measure the text itself. Painting
    // then falls back to 100 by 100.
    canvas.extent = {0, 1};  // no text height
    e.Paint(canvas, false);
    EXPECT_EQ(e.TextWidth, 100);
    EXPECT_EQ(e.TextHeight, 100);
}

TEST_F(CommentElement, DragPicture) {
    // Measure belongs to the class and not to one element, so the test sets it back to null at the
    // end.
    tKommentarElement::Measure = FixedMeasure;
    auto& e = Comment();
    // Remembered to show later that painting returns to this very picture.
    const tPicture* type = e.Picture;
    e.Lines = {"abc"};
    e.PreparePicture();
    ASSERT_NE(e.Picture, nullptr);
    // Three characters give 30 by 20 pixels, and the margin adds 4 to each side length.
    EXPECT_EQ(e.Picture->Width, 34);
    EXPECT_EQ(e.Picture->Height, 24);
    EXPECT_FALSE(e.TextPictureBlank);
    // Too wide for a text picture: a blank one of 10 by 10 takes its place, and the flag tells the
    // two cases apart.
    e.Lines = {std::string(70, 'x')};  // 700 + 4 pixels
    e.PreparePicture();
    EXPECT_EQ(e.Picture->Width, 10);
    EXPECT_EQ(e.Picture->Height, 10);
    EXPECT_TRUE(e.TextPictureBlank);
    CommentCanvas canvas;
    e.Paint(canvas, false);  // painting puts the type's picture back
    EXPECT_EQ(e.Picture, type);
    tKommentarElement::Measure = nullptr;
}

TEST_F(CommentElement, CopiesAndSearch) {
    auto& e = Comment();
    e.Lines = {"Hallo", "Welt"};
    // Only the record is changed, not the font. The copy's font still has size 12, so Assign
    // brings the copy's font in line with the record.
    e.FontRecord.Size = 12;
    e.Color = 255;
    auto copy = e.Create();
    copy->Assign(&e, true);
    EXPECT_TRUE(copy->IsEqual(&e));
    EXPECT_EQ(static_cast<tKommentarElement&>(*copy).Font.Size, 12);
    // Each change touches one property of a fresh copy, so a comparison that skips that property
    // fails on its own.
    for (auto change : std::initializer_list<std::function<void(tKommentarElement&)>>{
             [](auto& c) { c.Lines.push_back("x"); }, [](auto& c) { c.FontRecord.Name = "x"; },
             [](auto& c) { c.FontRecord.Charset = 0; }, [](auto& c) { c.Color = 0; }}) {
        auto other = e.Create();
        other->Assign(&e, true);
        change(static_cast<tKommentarElement&>(*other));
        EXPECT_FALSE(other->IsEqual(&e));
    }
    EXPECT_TRUE(e.Search("welt"));
    // The words of the default text were replaced above, and neither they nor the type's name may
    // be found.
    EXPECT_FALSE(e.Search("kommentar"));
}

}  // namespace
}  // namespace tavrix::designer::test
