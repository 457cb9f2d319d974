#include "tavrix/platform/Archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <set>
#include <sstream>

namespace tavrix::platform {
namespace {
namespace fs = std::filesystem;

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tavrix-archive-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "data");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path data() const { return root_ / "data"; }
    void put(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Members as libzip's own reader lists them.
    static std::set<std::string> listed(const fs::path& archive) {
        int err = 0;
        zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
        std::set<std::string> out;
        if (!za) return out;
        for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) out.insert(zip_get_name(za, i, 0));
        zip_discard(za);
        return out;
    }
    struct Member {
        std::string name;
        std::string content;
        bool link = false;
    };
    // An archive written by libzip directly, with names our writer would never store.
    void rawArchive(const fs::path& archive, const std::vector<Member>& members) {
        int err = 0;
        zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(za, nullptr);
        for (const auto& m : members) {
            char* copy = static_cast<char*>(malloc(m.content.size() + 1));
            memcpy(copy, m.content.data(), m.content.size());
            zip_source_t* src = zip_source_buffer(za, copy, m.content.size(), 1);
            const zip_int64_t idx = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_UTF_8);
            ASSERT_GE(idx, 0) << m.name;
            if (m.link)
                zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
        }
        ASSERT_EQ(zip_close(za), 0);
    }
    fs::path root_;
};

TEST(SafeMemberName, KeepsInsideNamesAndRefusesTheRest) {
    const struct {
        const char* stored;
        const char* expected;  // nullptr = refused
    } cases[] = {
        {"Kunde/Kunde.trx", "Kunde/Kunde.trx"},
        {"Kunde\\wave\\a.wav", "Kunde/wave/a.wav"},
        {"./a//b/./c", "a/b/c"},
        {"dir/", "dir/"},
        {"..x/y..", "..x/y.."},
        {"../evil.txt", nullptr},
        {"/abs/x", nullptr},
        {"\\abs\\x", nullptr},
        {"a\\..\\..\\b", nullptr},
        {"sub/../../c", nullptr},
        {"a/../b", nullptr},
        {"C:\\windows\\x", nullptr},
        {"c:x", nullptr},
        {"", nullptr},
        {"./", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = SafeMemberName(c.stored);
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << c.stored;
            EXPECT_EQ(*got, c.expected) << c.stored;
        } else {
            EXPECT_FALSE(got.has_value()) << c.stored << " -> " << got.value_or("");
        }
    }
}

TEST_F(ArchiveTest, MasksOneLevelOrRecursiveAndSkipsRepeatedNames) {
    put(data() / "Kunde/Kunde.trx", "p");
    put(data() / "Kunde/wave/a.wav", "a");
    put(data() / "Kunde/wave/noext", "n");
    put(data() / "Kunde/wave/deep/b.wav", "b");
    put(data() / "Kunde/misc/c.txt", "c");
    const fs::path archive = root_ / "x.PRJ";
    for (const bool recurse : {false, true}) {
        ArchiveWriter w;
        ASSERT_FALSE(w.open(archive, true));
        w.setBaseFolder(data());
        w.setRecurse(recurse);
        std::vector<std::string> failures;
        w.setEvents({.itemProgress = {}, .archiveProgress = {},
                     .itemFailure = [&](const std::string& m, const ArchiveError&) { failures.push_back(m); }});
        EXPECT_TRUE(w.addFile("Kunde\\Kunde.trx"));
        EXPECT_FALSE(w.addFile("Kunde\\Kunde.trx"));  // already stored: silent
        w.addMask("Kunde\\wave\\*.*");
        w.addMask("Kunde\\wave\\*.*");
        w.addMask("Kunde\\misc\\*.wav");
        ASSERT_FALSE(w.write());
        EXPECT_TRUE(failures.empty());
        std::set<std::string> expected{"Kunde/Kunde.trx", "Kunde/wave/a.wav", "Kunde/wave/noext"};
        if (recurse) expected.insert("Kunde/wave/deep/b.wav");
        EXPECT_EQ(listed(archive), expected) << "recurse " << recurse;
    }
}

TEST_F(ArchiveTest, TruncateReplacesContentAndProgressNamesEachItem) {
    put(data() / "old.txt", "old");
    put(data() / "a.txt", std::string(200000, 'a'));
    put(data() / "b.txt", "b");
    const fs::path archive = root_ / "x.zip";
    {
        ArchiveWriter w;
        ASSERT_FALSE(w.open(archive, true));
        w.setBaseFolder(data());
        w.addFile("old.txt");
        ASSERT_FALSE(w.write());
    }
    ArchiveWriter w;
    ASSERT_FALSE(w.open(archive, true));
    w.setBaseFolder(data());
    std::set<std::string> items;
    int last = -1;
    w.setEvents({.itemProgress = [&](const std::string& m, int) { items.insert(m); },
                 .archiveProgress = [&](int p) { last = p; return true; },
                 .itemFailure = {}});
    w.addFile("a.txt");
    w.addFile("b.txt");
    ASSERT_FALSE(w.write());
    EXPECT_EQ(listed(archive), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(items, (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(last, 100);
}

TEST_F(ArchiveTest, AbortKeepsTheOldArchive) {
    put(data() / "a.txt", std::string(300000, 'a'));
    const fs::path archive = root_ / "x.zip";
    put(archive, "previous");
    ArchiveWriter w;
    ASSERT_FALSE(w.open(archive, true));
    w.setBaseFolder(data());
    w.setEvents({.itemProgress = {}, .archiveProgress = [](int) { return false; }, .itemFailure = {}});
    w.addFile("a.txt");
    const ArchiveError err = w.write();
    EXPECT_EQ(err.code, ZIP_ER_CANCELLED);
    EXPECT_FALSE(err.text.empty());
    EXPECT_EQ(read(archive), "previous");
}

TEST_F(ArchiveTest, MissingFileIsAnErrorWithLibzipsCodeAndText) {
    const fs::path archive = root_ / "x.zip";
    ArchiveWriter w;
    ASSERT_FALSE(w.open(archive, true));
    w.setBaseFolder(data());
    put(data() / "gone.txt", "x");
    std::vector<ArchiveError> failures;
    w.setEvents({.itemProgress = {}, .archiveProgress = {},
                 .itemFailure = [&](const std::string&, const ArchiveError& e) { failures.push_back(e); }});
    const bool added = w.addFile("gone.txt");
    fs::remove(data() / "gone.txt");
    ArchiveError err = added ? w.write() : failures.at(0);
    EXPECT_NE(err.code, 0);
    EXPECT_FALSE(err.text.empty());
    EXPECT_FALSE(fs::exists(archive));
}

TEST_F(ArchiveTest, HostileMembersAreRefusedAndNothingLandsOutside) {
    const fs::path archive = root_ / "evil.zip";
    rawArchive(archive, {{"../evil.txt", "e"},
                         {"/abs/x", "e"},
                         {"a\\..\\..\\b", "e"},
                         {"sub/../../c", "e"},
                         {"lnk", "..", true},
                         {"lnk/escaped.txt", "e"},
                         {"old/inside.txt", "i"},
                         {"Kunde\\wave\\ok.wav", "w"}});
    // A link already in the data folder is never followed either.
    fs::create_directories(root_ / "outside");
    fs::create_symlink(root_ / "outside", data() / "out");
    rawArchive(root_ / "evil2.zip", {{"out/x.txt", "e"}});

    const auto before = [&] {
        std::set<std::string> s;
        for (const auto& e : fs::recursive_directory_iterator(root_)) s.insert(e.path().string());
        return s;
    };
    const std::set<std::string> parentBefore = before();

    for (const fs::path& a : {archive, root_ / "evil2.zip"}) {
        ArchiveReader r;
        ASSERT_FALSE(r.open(a));
        std::vector<std::string> refused;
        r.setEvents({.confirm = {}, .itemProgress = {}, .cancelled = {},
                     .refused = [&](const std::string& m, const std::string&) { refused.push_back(m); }});
        ASSERT_FALSE(r.extractAll(data()));
        if (a == archive) {
            EXPECT_EQ(refused, (std::vector<std::string>{"../evil.txt", "/abs/x", "a\\..\\..\\b", "sub/../../c",
                                                         "lnk"}));
        } else {
            EXPECT_EQ(refused, (std::vector<std::string>{"out/x.txt"}));
        }
    }
    EXPECT_EQ(read(data() / "Kunde/wave/ok.wav"), "w");
    EXPECT_EQ(read(data() / "old/inside.txt"), "i");
    // Outside the data folder nothing is new.
    std::set<std::string> after;
    for (const auto& e : fs::directory_iterator(root_)) after.insert(e.path().string());
    for (const auto& e : fs::directory_iterator(root_ / "outside")) after.insert(e.path().string());
    for (const auto& p : after) EXPECT_TRUE(parentBefore.count(p)) << p;
    EXPECT_FALSE(fs::exists("/abs/x"));
    // The refused link never became one, so the member below it lands in a plain folder.
    EXPECT_FALSE(fs::is_symlink(data() / "lnk"));
    EXPECT_EQ(read(data() / "lnk/escaped.txt"), "e");
}

TEST_F(ArchiveTest, ConfirmDecidesPerMemberAndCancelStops) {
    const fs::path archive = root_ / "x.zip";
    rawArchive(archive, {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}});
    put(data() / "a.txt", "old a");
    put(data() / "b.txt", "old b");
    ArchiveReader r;
    ASSERT_FALSE(r.open(archive));
    EXPECT_EQ(r.names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    std::vector<std::string> asked;
    std::vector<std::string> progressed;
    bool stop = false;
    r.setEvents({.confirm =
                     [&](const std::string& m, const fs::path& target) {
                         asked.push_back(target.string());
                         if (m == "b.txt") stop = true;
                         return m == "a.txt" ? ArchiveReader::Decision::Write : ArchiveReader::Decision::Skip;
                     },
                 .itemProgress = [&](const std::string& m, int p) { if (p == 100) progressed.push_back(m); },
                 .cancelled = [&] { return stop; },
                 .refused = {}});
    ASSERT_FALSE(r.extractAll(data()));
    EXPECT_EQ(asked, (std::vector<std::string>{(data() / "a.txt").string(), (data() / "b.txt").string()}));
    EXPECT_EQ(read(data() / "a.txt"), "new a");
    EXPECT_EQ(read(data() / "b.txt"), "old b");
    EXPECT_FALSE(fs::exists(data() / "c.txt"));
    EXPECT_EQ(progressed, (std::vector<std::string>{"a.txt"}));
    // No temporary file is left beside the targets.
    for (const auto& e : fs::directory_iterator(data())) EXPECT_NE(e.path().filename().string()[0], '.');
}

TEST_F(ArchiveTest, NotAZipGivesLibzipsCode) {
    put(root_ / "no.zip", "this is not a zip archive at all");
    ArchiveReader r;
    const ArchiveError err = r.open(root_ / "no.zip");
    EXPECT_EQ(err.code, ZIP_ER_NOZIP);
    EXPECT_FALSE(err.text.empty());
    EXPECT_EQ(r.open(root_ / "missing.zip").code, ZIP_ER_NOENT);
}

}  // namespace
}  // namespace tavrix::platform
