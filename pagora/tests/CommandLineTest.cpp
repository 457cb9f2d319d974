// The fax viewer's command line over the real parser, and the settings read at start.
#include <gtest/gtest.h>

#include <cstdlib>

#include "FaxImage.h"
#include "Pagora.h"
#include "TestSupport.h"
#include "sff_test_builder.h"
#include "tavrix/platform/Registry.h"
#include "txRecDef.h"
#include "txReg.h"

using namespace tavrix;
using namespace tavrix::pagora;

namespace {

// One command line with the values expected from it. Text that was not given is expected empty,
// and retries that were not given as -1.
struct ArgsCase {
    std::vector<std::string> args;
    PagoraMode mode;
    std::string file;
    std::string number, headline, date, time;
    int32_t retries;
};

class CommandLine : public ::testing::TestWithParam<ArgsCase> {};

// AnyArgument is checked against the argument list itself, so even ignored switches must count as
// arguments.
TEST_P(CommandLine, SelectsModeAndValues) {
    const ArgsCase& c = GetParam();
    const PagoraArgs a = ParseCommandLine(c.args);
    EXPECT_EQ(a.Mode(), c.mode);
    EXPECT_EQ(a.FaxFile, c.file);
    EXPECT_EQ(a.Number, c.number);
    EXPECT_EQ(a.Headline, c.headline);
    EXPECT_EQ(a.DateText, c.date);
    EXPECT_EQ(a.TimeText, c.time);
    EXPECT_EQ(a.Retries, c.retries);
    EXPECT_EQ(a.AnyArgument, !c.args.empty());
}

using M = PagoraMode;
// The rows pin down the odd cases: "/Pfoo" prints but "/P:x" does not, and /P wins over /E. The
// first file name counts, but the last of repeated values. Retries of "abc" or -2 leave -1.
// Underscores become blanks in headline, date and time, but not in the number.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        ArgsCase{{"/p", "fax.sff"}, M::Print, "fax.sff", "", "", "", "", -1},
        ArgsCase{{"/Pfoo", "fax.sff"}, M::Print, "fax.sff", "", "", "", "", -1},
        ArgsCase{{"/P:x", "fax.sff"}, M::View, "fax.sff", "", "", "", "", -1},
        ArgsCase{{"-P:x", "fax.sff"}, M::View, "fax.sff", "", "", "", "", -1},
        ArgsCase{{"/E", "/N:123", "/H:Firma_Muster", "/R:5", "fax.sff"}, M::Forward, "fax.sff", "123",
                 "Firma Muster", "", "", 5},
        ArgsCase{{"-e", "-n:0301_55", "fax.sff"}, M::Forward, "fax.sff", "0301_55", "", "", "", -1},
        ArgsCase{{"/E", "/R:abc", "fax.sff"}, M::Forward, "fax.sff", "", "", "", "", -1},
        ArgsCase{{"/E", "/R:-2", "fax.sff"}, M::Forward, "fax.sff", "", "", "", "", -1},
        ArgsCase{{"/P", "/E", "fax.sff"}, M::Print, "fax.sff", "", "", "", "", -1},
        ArgsCase{{"a.sff", "b.sff"}, M::View, "a.sff", "", "", "", "", -1},
        ArgsCase{{"/E", "/D:20240131", "/T:1530"}, M::Forward, "", "", "", "20240131", "1530", -1},
        ArgsCase{{"/d:01_31", "/t:15_30_00", "/1", "/C:x", "/X", "-"}, M::View, "", "", "", "01 31", "15 30 00", -1},
        ArgsCase{{"/N:1", "/N:2", "/R:3", "/R:7", "/H:a", "/H:b"}, M::View, "", "2", "b", "", "", 7},
        ArgsCase{{}, M::View, "", "", "", "", "", -1}));

TEST(CommandLineValues, StationIdTurnsUnderscoresIntoBlanks) {
    EXPECT_EQ(ParseCommandLine({"/I:Tavrix_Fax_1"}).StationId, "Tavrix Fax 1");
}

// An existing file wins over the reading as a switch, so the file is really written first. The
// last check is the opposite case: a missing path that begins with "/p" still means print.
TEST(CommandLineValues, AbsolutePathsOfFilesAreFilesNotSwitches) {
    runtime::test::TempDir dir;
    const std::string pfile = dir / "p.sff";
    sfftest::Write(pfile, {0});
    // "/tmp/..." would otherwise be ignored, and a path under "/p..." would print.
    const PagoraArgs a = ParseCommandLine({pfile, "b.sff"});
    EXPECT_EQ(a.FaxFile, pfile);
    EXPECT_EQ(a.Mode(), PagoraMode::View);
    EXPECT_EQ(ParseCommandLine({"/pfad/fehlt.sff"}).Mode(), PagoraMode::Print);
}

// The request must carry an empty name when no file is given, while the other values still arrive.
TEST(CommandLineValues, ForwardingWithoutAFileHandsNoFile) {
    const ForwardRequest none = ForwardRequestOf(ParseCommandLine({"/E", "/N:123", "/I:Fax_1", "/R:2"}));
    EXPECT_EQ(none.FaxFile, "");
    EXPECT_EQ(none.Number, "123");
    EXPECT_EQ(none.StationId, "Fax 1");
    EXPECT_EQ(none.Retries, 2);
    EXPECT_EQ(ForwardRequestOf(ParseCommandLine({"/E", "fax.sff"})).FaxFile, "fax.sff");
}

// Gives each test its own machine and user stores in a temporary directory, so the real settings
// are not touched.
class StartSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TAVRIX_REGISTRY", (dir_ / "machine.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ / "user.db").c_str(), 1);
        // Comes after the variables are set, so that the registry is opened anew at the new paths
        // and not kept from an earlier test.
        platform::Registry::reset();
    }
    void TearDown() override {
        platform::Registry::reset();
        // These variables outlive the test, so they are put back for the tests that follow.
        service::ShowErroneous = 0;
        service::OutputMode = 1;
    }
    std::string Value(const std::string& key) const {
        // The same marker is passed as the default, so a value that does not exist can be told
        // from one stored as empty.
        std::string v = "<missing>";
        machine_.ReadStr(key, "", v, "<missing>");
        return v;
    }
    runtime::test::TempDir dir_;
    runtime::TRegExt machine_{platform::RegRoot::LocalMachine, runtime::CompanyKey};
};

// An empty value reads as 1, and that 1 is written back; a value already set, here 2, is left as
// it is.
TEST_F(StartSettings, EmptyValuesBecomeOneInTheStore) {
    ASSERT_TRUE(machine_.WriteStr("\\ISDNPagora\\ShowErroneous", "", ""));
    ASSERT_TRUE(machine_.WriteStr("\\ISDNPagora\\OutputMode", "", "2"));
    ReadStartSettings();
    EXPECT_EQ(service::ShowErroneous, 1);
    EXPECT_EQ(service::OutputMode, 2);
    EXPECT_EQ(Value("\\ISDNPagora\\ShowErroneous"), "1");
    EXPECT_EQ(Value("\\ISDNPagora\\OutputMode"), "2");
}

// A missing value reads as 1 too, but the store must still lack it afterwards.
TEST_F(StartSettings, ReadOnlyReadingCreatesNothing) {
    EXPECT_EQ(ReadSettingReadOnly("LoadSave"), 1);
    EXPECT_EQ(Value("\\ISDNPagora\\LoadSave"), "<missing>");
    ASSERT_TRUE(machine_.WriteStr("\\ISDNPagora\\LoadSave", "", "0"));
    EXPECT_EQ(ReadSettingReadOnly("LoadSave"), 0);
    // Text that is no number also falls back to 1.
    ASSERT_TRUE(machine_.WriteStr("\\ISDNPagora\\OutputMode", "", "zwei"));
    EXPECT_EQ(ReadStartSetting("OutputMode"), 1);
}

}  // namespace
