// The FTP element against pyftpdlib on loopback (passive and active mode) and a scripted peer.
#include "net_fixture.h"

#include <sys/stat.h>

namespace tavrix::service::nettest {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Drives FTP elements one after another on a single line. LogOn and Act just build an element; Run
// or Begin executes it. The client made by the log-on belongs to the line, so later elements work
// on the same session and directory until the log-off, a timeout that drops the client or the end
// of the call.
class FtpTest : public NetTest {
protected:
    void Start(const std::string& masquerade = {}) {
        if (!Installed("python3") || std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0)
            GTEST_SKIP() << "python3-pyftpdlib is installed by scripts/setup.sh";
        server_ = std::make_unique<FtpServer>(dir_.path(), masquerade);
        ASSERT_TRUE(server_->Up()) << server_->Log();
    }
    tFTPElement& LogOn(int port, const std::string& password, bool passive) {
        std::vector<std::string> flags;
        if (passive) flags.push_back("passive");
        return Add<tFTPElement>({{"action", "0"}, {"hostname", Q("127.0.0.1")},
                                 {"portnum", std::to_string(port)}, {"username", Q("carol")},
                                 {"password", Q(password)}, {"connecttimeout", "10"}},
                                flags);
    }
    // Action 1 logs off, 2 uploads, 3 downloads, 4 deletes, 5 renames, 6 lists, and 7, 8 and 9
    // change to, make and remove a directory. p is a copy, so the insertion does not touch the
    // caller's list.
    tFTPElement& Act(int action, Params p, std::vector<std::string> flags = {}) {
        p.insert(p.begin(), {"action", std::to_string(action)});
        return Add<tFTPElement>(p, flags);
    }
    std::unique_ptr<FtpServer> server_;
};

class FtpModes : public FtpTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FtpModes, TransfersListingsAndDirectoriesRoundTripByteExact) {
    Start();
    // Set before the log-on, so that the log checked at the end also holds the PASS line.
    ServiceConfig().Ip.logftp = true;
    const bool passive = GetParam();
    Run(LogOn(server_->port, "pw", passive));
    ASSERT_TRUE(Ended("ftp/msg/connect/thread/noout")) << Reason() << server_->Log();
    // The length is given because the NUL would otherwise end the text after 22 bytes; 30 takes
    // the 29 written ones and the literal's own terminator. CRLF, a bare LF and bytes above 0x7F
    // would show a transfer that converts text.
    const std::string bytes("line one\r\nline two\n\x80\x81\xff\x00 end\r\n", 30);
    const std::string source = File("up.bin");
    // 37 bytes against the 30 of the second upload: if STOR did not replace the file, 7 old bytes
    // would be left at its end.
    std::ofstream(source, std::ios::binary) << "first version, longer than the second";
    Run(Act(2, {{"putsource", Q(source)}, {"putdest", Q("up.bin")}}));
    ASSERT_TRUE(Ended("ftp/msg/put/thread/noout")) << Reason();
    std::ofstream(source, std::ios::binary | std::ios::trunc) << bytes;
    Run(Act(2, {{"putsource", Q(source)}, {"putdest", Q("up.bin")}}));
    ASSERT_TRUE(Ended("ftp/msg/put/thread/noout")) << Reason();
    EXPECT_EQ(ReadAll(server_->root / "up.bin"), bytes) << "STOR replaces, in binary";

    const std::string local = File("down.bin");
    std::ofstream(local) << "an older and longer local file that is overwritten";
    Run(Act(3, {{"getsource", Q("up.bin")}, {"getdest", Q(local)}}));
    ASSERT_TRUE(Ended("ftp/msg/get/thread/noout")) << Reason();
    EXPECT_EQ(ReadAll(local), bytes);

    Run(Act(6, {{"getdirmask", Q("up.bin")}, {"getdirfile", Q(File("names.txt"))}}));
    ASSERT_TRUE(Ended("ftp/msg/getdir/thread/noout")) << Reason();
    EXPECT_EQ(ReadAll(File("names.txt")), "up.bin\r\n");
    Run(Act(6, {{"getdirfile", Q(File("long.txt"))}}, {"getdirdetail"}));
    ASSERT_TRUE(Ended("ftp/msg/getdir/thread/noout")) << Reason();
    const std::string details = ReadAll(File("long.txt"));
    EXPECT_TRUE(Contains(details, "up.bin\r\n")) << details;
    EXPECT_TRUE(Contains(details, "-rw")) << details;

    Run(Act(8, {{"makedir", Q("sub")}}));
    ASSERT_TRUE(Ended("ftp/msg/mkdir/thread/noout")) << Reason();
    Run(Act(7, {{"changedir", Q("sub")}}));
    ASSERT_TRUE(Ended("ftp/msg/chdir/thread/noout")) << Reason();
    // The working directory lasts for the following elements.
    Run(Act(2, {{"putsource", Q(source)}, {"putdest", Q("in.bin")}}));
    ASSERT_TRUE(Ended("ftp/msg/put/thread/noout")) << Reason();
    EXPECT_TRUE(fs::exists(server_->root / "sub" / "in.bin"));
    Run(Act(5, {{"renamesource", Q("in.bin")}, {"renamedest", Q("moved.bin")}}));
    ASSERT_TRUE(Ended("ftp/msg/rename/thread/noout")) << Reason();
    EXPECT_TRUE(fs::exists(server_->root / "sub" / "moved.bin"));
    Run(Act(4, {{"delname", Q("moved.bin")}}));
    ASSERT_TRUE(Ended("ftp/msg/del/thread/noout")) << Reason();
    // Back to the parent first, as sub is named relative to it. The file in sub had to be deleted
    // before, since a directory must be empty to be removed. A failure of this step shows in the
    // next one.
    Run(Act(7, {{"changedir", Q("..")}}));
    Run(Act(9, {{"removedir", Q("sub")}}));
    ASSERT_TRUE(Ended("ftp/msg/rmdir/thread/noout")) << Reason();
    EXPECT_FALSE(fs::exists(server_->root / "sub"));

    Run(Act(1, {}));
    EXPECT_TRUE(Ended("ftp/start/disc/noout")) << Reason();
    // Logging off keeps the client object, and the dereference relies on that; a timeout drops it
    // instead, as the silence test checks.
    EXPECT_FALSE(Client(tNetProtocol::Ftp)->Connected());

    const fs::path log = dir_.path() / "commisc" / "ftp_00030001.log";
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string text = ReadAll(log);
    EXPECT_TRUE(Contains(text, "PASS ***")) << text;
    EXPECT_FALSE(Contains(text, "PASS pw")) << text;
    EXPECT_TRUE(Contains(text, passive ? "PASV" : "PORT 127,0,0,1,")) << text;
    EXPECT_TRUE(Contains(text, "TYPE I")) << text;
}

INSTANTIATE_TEST_SUITE_P(PassiveAndActive, FtpModes, ::testing::Bool());

TEST_F(FtpTest, RefusalsAndFailuresCarryTheirTexts) {
    Start();
    // No client exists yet, hence 583. At the end of the test a client that lost its connection
    // makes the same action end normally with 584.
    Run(Act(1, {}));
    EXPECT_EQ(Reason(), "error/<583>");
    Run(LogOn(server_->port, "wrong", true));
    EXPECT_EQ(Error(), "errMiscSocket");
    EXPECT_TRUE(Contains(Reason(), "error/<581>")) << Reason();
    // The first letter is left out so that either case matches.
    EXPECT_TRUE(Contains(Reason(), "uthentication failed")) << Reason();
    Run(LogOn(server_->port, "pw", true));
    ASSERT_TRUE(Ended("ftp/msg/connect/thread/noout")) << Reason();
    Run(LogOn(server_->port, "pw", true));
    EXPECT_EQ(Reason(), "error/<579>");

    const std::string local = File("keep.bin");
    std::ofstream(local) << "unchanged";
    Run(Act(3, {{"getsource", Q("nothere.bin")}, {"getdest", Q(local)}}));
    EXPECT_TRUE(Contains(Reason(), "error/<600>")) << Reason();
    EXPECT_GT(Reason().size(), std::string("error/<600>").size());
    EXPECT_EQ(ReadAll(local), "unchanged");
    // Local files the transfer cannot use are named with the reason, in the operator's words.
    const std::string absent = File("absent.bin");
    Run(Act(2, {{"putsource", Q(absent)}, {"putdest", Q("up.bin")}}));
    EXPECT_EQ(Reason(), "error/<592>Datei kann nicht gelesen werden: " + absent + ": ist nicht vorhanden");
    const std::string pipe = File("pipe.bin");
    // Opening a pipe without a writer for reading would normally block, so it has to be refused as
    // a source.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Run(Act(2, {{"putsource", Q(pipe)}, {"putdest", Q("up.bin")}}));
    EXPECT_TRUE(Contains(Reason(), "error/<592>Datei kann nicht gelesen werden: " + pipe + ": ")) << Reason();
    const std::string nowhere = File("nofolder/down.bin");
    Run(Act(3, {{"getsource", Q("nothere.bin")}, {"getdest", Q(nowhere)}}));
    EXPECT_EQ(Reason(), "error/<600>Datei kann nicht geschrieben werden: " + nowhere + ": Ordner ist nicht vorhanden");
    Run(Act(7, {{"changedir", Q("nothere")}}));
    EXPECT_TRUE(Contains(Reason(), "error/<631>")) << Reason();
    // Not passed through Q, so it is read as an expression, and 1+ is an incomplete one; the
    // reason repeats it.
    Run(Act(4, {{"delname", "1+"}}));
    EXPECT_EQ(Reason(), "error/<602>1+");
    Run(Act(12, {}));
    EXPECT_TRUE(Ended("ftp/start/other/noout")) << Reason();

    // The end of the call closes the connection; the client stays, not connected.
    {
        runtime::ScriptStateLock lock;
        line_->ReleaseConnections();
    }
    Run(Act(7, {{"changedir", Q("x")}}));
    EXPECT_EQ(Reason(), "error/<629>");
    Run(Act(1, {}));
    EXPECT_TRUE(Ended("ftp/start/disc/noout")) << Reason();
    EXPECT_TRUE(Contains(line_->status.back(), "<584>")) << line_->status.back();
}

TEST_F(FtpTest, APassiveAnswerNamingAnotherHostIsServedByTheControlPeer) {
    // An address other than the server's own: if the client followed the PASV answer, the upload
    // would not reach this server.
    Start("10.255.255.1");
    Run(LogOn(server_->port, "pw", true));
    ASSERT_TRUE(Ended("ftp/msg/connect/thread/noout")) << Reason();
    const std::string source = File("m.bin");
    std::ofstream(source) << "masq";
    Run(Act(2, {{"putsource", Q(source)}, {"putdest", Q("m.bin")}, {"puttimeout", "10"}}));
    ASSERT_TRUE(Ended("ftp/msg/put/thread/noout")) << Reason();
    EXPECT_EQ(ReadAll(server_->root / "m.bin"), "masq");
}

// A peer that greets and logs on, records every later command, and then stays silent.
TEST_F(FtpTest, SilencesTimeOutDropTheClientAndLineBreaksAreRefusedBeforeSending) {
    // Declared before the peers and so destroyed after them: the handler of peer holds references
    // to both, and mu guards seen between it and the test.
    std::mutex mu;
    std::vector<std::string> seen;
    ScriptedPeer peer([&](ScriptedPeer::Conn& c, ScriptedPeer& p) {
        c.Send("220 ready");
        std::string line;
        while (c.ReadLine(line)) {
            {
                std::lock_guard lock(mu);
                seen.push_back(line);
            }
            if (line.rfind("USER", 0) == 0) c.Send("331 password");
            else if (line.rfind("PASS", 0) == 0) c.Send("230 in");
            else if (line.rfind("TYPE", 0) == 0) c.Send("200 binary");
            else p.Mark("silent");
        }
    });
    ScriptedPeer mute([](ScriptedPeer::Conn& c, ScriptedPeer& p) {
        p.Mark("connected");
        c.Silent();
    });
    // Begin instead of Run, because the test moves the time itself. With connecttimeout 1 the
    // element still waits after the first Tick and is complete after the second.
    Begin(Add<tFTPElement>({{"action", "0"}, {"hostname", Q("127.0.0.1")},
                            {"portnum", std::to_string(mute.port)}, {"connecttimeout", "1"}}));
    ASSERT_TRUE(mute.WaitFor("connected"));
    Tick();
    EXPECT_TRUE(Waiting());
    Tick();
    ASSERT_TRUE(Complete());
    EXPECT_EQ(Reason(), "error/<582>");
    EXPECT_EQ(Client(tNetProtocol::Ftp), nullptr);

    Run(LogOn(peer.port, "pw", true));
    ASSERT_TRUE(Ended("ftp/msg/connect/thread/noout")) << Reason();
    // Sent as it stands, the text after the line break would reach the server as a command of its
    // own, DELE x.
    Run(Act(7, {{"changedir", Q("a\r\nDELE x")}}));
    EXPECT_TRUE(Contains(Reason(), "error/<631>")) << Reason();
    Run(Act(5, {{"renamesource", Q("a")}, {"renamedest", Q("b\nDELE x")}}));
    EXPECT_TRUE(Contains(Reason(), "error/<615>")) << Reason();
    {
        std::lock_guard lock(mu);
        for (const auto& s : seen) EXPECT_EQ(s.find("DELE"), std::string::npos) << s;
        EXPECT_EQ(seen.back(), "TYPE I");
    }
    // A negative timeout ends after two ticks, like the 1 above, and does not wait forever. The
    // ticks start after the command has arrived, so what runs out is the wait for the answer.
    Begin(Act(8, {{"makedir", Q("d")}, {"makedirtimeout", "-5"}}));
    ASSERT_TRUE(peer.WaitFor("silent"));
    Tick();
    Tick();
    ASSERT_TRUE(Complete());
    EXPECT_EQ(Reason(), "error/<639>");
    EXPECT_EQ(Client(tNetProtocol::Ftp), nullptr);
}

// No upload sends the secrets store, no download or listing writes over it.
TEST_F(FtpTest, TheSecretsStoreIsNeitherUploadedNorOverwritten) {
    Start();
    const std::string store = UseSecretsStore();
    const std::string secrets = SecretsBytes();
    fs::create_symlink(fs::path(store).parent_path(), dir_.path() / "safe");
    // Present on the server, so that a 600 below cannot come from a missing remote file.
    std::ofstream(server_->root / "r.txt") << "remote";
    Run(LogOn(server_->port, "pw", true));
    ASSERT_TRUE(Ended("ftp/msg/connect/thread/noout")) << Reason();
    // The store by its own path, through a linked folder, and its -wal side file, in which SQLite
    // keeps recent writes. A comparison of path texts alone would miss the link.
    for (const std::string& way : {store, (dir_.path() / "safe" / "secrets.db").string(), store + "-wal"}) {
        SCOPED_TRACE(way);
        Run(Act(2, {{"putsource", Q(way)}, {"putdest", Q("up.db")}}));
        EXPECT_TRUE(Contains(Reason(), "error/<592>")) << Reason();
        Run(Act(3, {{"getsource", Q("r.txt")}, {"getdest", Q(way)}}));
        EXPECT_TRUE(Contains(Reason(), "error/<600>")) << Reason();
        Run(Act(6, {{"getdirfile", Q(way)}}));
        EXPECT_TRUE(Contains(Reason(), "error/<623>")) << Reason();
    }
    // Other local file errors share these codes, so the effects are checked too: nothing arrived
    // and the store is unchanged.
    EXPECT_FALSE(fs::exists(server_->root / "up.db"));
    EXPECT_EQ(SecretsBytes(), secrets);
}

// Nor through the new name of the store's folder, renamed after the service started.
TEST_F(FtpTest, AStoreWhoseFolderWasRenamedIsNotUploaded) {
    Start();
    // moved is the path after the renaming; a check against the path known at the start would not
    // match it.
    const std::string moved = HoldSecretsStoreThenMoveIt();
    Run(LogOn(server_->port, "pw", true));
    ASSERT_TRUE(Ended("ftp/msg/connect/thread/noout")) << Reason();
    Run(Act(2, {{"putsource", Q(moved)}, {"putdest", Q("up.db")}}));
    EXPECT_TRUE(Contains(Reason(), "error/<592>")) << Reason();
    EXPECT_FALSE(fs::exists(server_->root / "up.db"));
}

}  // namespace
}  // namespace tavrix::service::nettest
