/*
 * Checks zip packing and unpacking against real files on disk: which files a writer takes from a
 * project folder, and which members a reader writes back. Fixture tests work in a fresh folder
 * whose data subfolder is the base, so anything new beside it shows a member that got out.
 * Finished archives are listed, and unusual ones built, by libzip directly, so neither class is
 * judged by the other. The order is open, then base folder or events, then add and write, or
 * extract. Events tell of single items left out or refused; return values tell whether the run as
 * a whole succeeded.
 */
#include "tavrix/platform/Archive.h"

#include <gtest/gtest.h>

#include "SmallFileSystem.h"
#include <sys/mount.h>
#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include "TempPath.h"

namespace tavrix::platform {
namespace {
namespace fs = std::filesystem;

// The helpers use plain file and libzip calls and never the writer or reader under test, so a
// fault in those classes cannot hide in its own check.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place and so needs a writable buffer. root_
        // copies the finished name before this string goes out of scope.
        std::string tmplPath = tavrix::testsupport::TempPath("tavrix-archive-XXXXXX");
        char* tmpl = tmplPath.data();
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on with
        // an empty root_.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "data");
    }
    void TearDown() override {
        // With the error_code overload a leftover that cannot be removed does not throw out of
        // TearDown. remove_all deletes links themselves and does not follow them, so the link
        // targets are not touched through them.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path data() const { return root_ / "data"; }
    void put(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        // The temporary stream is destroyed at the end of this statement, so the text is on file
        // and closed before the next step looks at it. An existing file is replaced.
        std::ofstream(p, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // fails when the file is missing.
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
        // An archive that cannot be opened gives an empty set; the caller's comparison then fails
        // instead of libzip being called with a null handle.
        if (!za) return out;
        // libzip owns the returned name, so it is copied into the set before zip_discard frees the
        // archive. The set also makes comparisons independent of the order in which members were
        // stored.
        for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) out.insert(zip_get_name(za, i, 0));
        zip_discard(za);
        return out;
    }
    // For a link, content holds the path it points to, which is how zip archives store Unix links.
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
            // The last argument 1 of zip_source_buffer hands the buffer to libzip, which releases
            // it with free(); it must therefore come from malloc. It also has to outlive this
            // loop, because the bytes are read only in zip_close. The extra byte keeps an empty
            // member from asking for a block of size 0.
            char* copy = static_cast<char*>(malloc(m.content.size() + 1));
            memcpy(copy, m.content.data(), m.content.size());
            zip_source_t* src = zip_source_buffer(za, copy, m.content.size(), 1);
            const zip_int64_t idx = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_UTF_8);
            // A name added twice gives -1 here, since no overwrite flag is passed. A failed
            // assertion leaves only this helper, and the calling test still runs on.
            ASSERT_GE(idx, 0) << m.name;
            // The Unix mode sits in the upper 16 bits of the external attributes: S_IFLNK | 0777
            // is 0xA1FF, shifted to 0xA1FF0000. Without it the member would be an ordinary file
            // holding a path.
            if (m.link)
                zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
        }
        // Nothing reaches the disk before zip_close, so its result is the one that says whether
        // the archive exists.
        ASSERT_EQ(zip_close(za), 0);
    }
    fs::path root_;
};

TEST(SafeMemberName, KeepsInsideNamesAndRefusesTheRest) {
    // The cases fix these rules: backslashes become slashes, empty and "." parts drop out, and a
    // trailing slash stays. A ".." part is refused even where the result would stay inside, as in
    // a/../b, while "..x" is an ordinary name. A leading slash, a drive letter, and a name with
    // nothing left, such as "./", are refused too.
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
    // Each pass uses a new writer, so names stored in the first pass do not count as repeated in
    // the second.
    for (const bool recurse : {false, true}) {
        ArchiveWriter w;
        // open and write return an ArchiveError that converts to true on failure, so ASSERT_FALSE
        // means success here, whereas addFile returns true for a file taken.
        ASSERT_FALSE(w.open(archive, true));
        w.setBaseFolder(data());
        w.setRecurse(recurse);
        std::vector<std::string> failures;
        w.setEvents({.itemProgress = {}, .archiveProgress = {},
                     .itemFailure = [&](const std::string& m, const ArchiveError&) { failures.push_back(m); },
                     .leftOut = {}});
        EXPECT_TRUE(w.addFile("Kunde\\Kunde.trx"));
        EXPECT_FALSE(w.addFile("Kunde\\Kunde.trx"));  // already stored: silent
        // The mask *.* also matches a name without a dot, as on Windows: a.wav and noext make 2,
        // and recursion adds deep/b.wav for 3. The same mask again yields 0 because those names
        // are already stored.
        EXPECT_EQ(w.addMask("Kunde\\wave\\*.*"), recurse ? 3 : 2);
        EXPECT_EQ(w.addMask("Kunde\\wave\\*.*"), 0);
        EXPECT_EQ(w.addMask("Kunde\\misc\\*.wav"), 0);
        ASSERT_FALSE(w.write());
        EXPECT_TRUE(failures.empty());
        std::set<std::string> expected{"Kunde/Kunde.trx", "Kunde/wave/a.wav", "Kunde/wave/noext"};
        if (recurse) expected.insert("Kunde/wave/deep/b.wav");
        EXPECT_EQ(listed(archive), expected) << "recurse " << recurse;
    }
}

// A project folder that anyone of the operators' group may write: links out of it, into a loop
// and to a pipe are left out and named; a link inside the project is taken as the file it is.
TEST_F(ArchiveTest, OnlyWhatLiesInsideTheTopFolderIsTaken) {
    put(root_ / "home/.ssh/id_rsa", "SECRET");
    // The owner can still read this file, so only the link check, not a permission error, keeps
    // its content out of the archive.
    fs::permissions(root_ / "home/.ssh/id_rsa", fs::perms::owner_read | fs::perms::owner_write);
    put(data() / "Kunde/Kunde.trx", "p");
    put(data() / "Kunde/wave/a.wav", "a");
    put(data() / "Kunde/wave/sub/b.wav", "b");
    put(data() / "Other/wave/o.wav", "o");
    put(data() / "comwave/c.wav", "c");
    fs::create_symlink(root_ / "home/.ssh/id_rsa", data() / "Kunde/wave/key.wav");
    fs::create_symlink("../../Other/wave/o.wav", data() / "Kunde/wave/other.wav");  // in the data folder, not the project
    // Both links name the folder they lie in, so a recursive walk that simply followed them would
    // go round through wave again and again.
    fs::create_symlink(".", data() / "Kunde/wave/loop1");
    fs::create_symlink(".", data() / "Kunde/wave/loop2");
    fs::create_symlink("a.wav", data() / "Kunde/wave/same.wav");
    fs::create_symlink("nowhere", data() / "Kunde/wave/dangling.wav");
    // Opening a pipe without a writer for reading normally waits, so it has to be recognised by
    // its type and not by trying to read it.
    ASSERT_EQ(::mkfifo((data() / "Kunde/wave/pipe.wav").c_str(), 0600), 0);
    fs::create_symlink(root_ / "home/.ssh/id_rsa", data() / "comwave/key.wav");
    fs::create_symlink(root_ / "home", data() / "Evil");  // a project folder that is a link
    for (const bool recurse : {false, true}) {
        const fs::path archive = root_ / "x.PRJ";
        ArchiveWriter w;
        ASSERT_FALSE(w.open(archive, true));
        w.setBaseFolder(data());
        w.setRecurse(recurse);
        // A set, because addFile and addMask both run into the linked folder Evil below and the
        // text is expected once, however often it is reported.
        std::set<std::string> left;
        std::vector<std::string> failures;
        w.setEvents({.itemProgress = {}, .archiveProgress = {},
                     .itemFailure = [&](const std::string& m, const ArchiveError&) { failures.push_back(m); },
                     .leftOut = [&](const WalkProblem& p) { left.insert(WalkProblemText(p)); }});
        EXPECT_TRUE(w.addFile("Kunde/Kunde.trx"));
        // One level gives a.wav and same.wav, which is stored under the link's own name; recursion
        // adds sub/b.wav. The other links and the pipe do not count.
        EXPECT_EQ(w.addMask("Kunde/wave/*.*"), recurse ? 3 : 2);
        EXPECT_EQ(w.addMask("Kunde/misc/*.*"), 0);  // missing: no fault
        EXPECT_FALSE(w.addFile("comwave/key.wav"));
        EXPECT_TRUE(w.addFile("comwave/c.wav"));
        EXPECT_FALSE(w.addFile("Evil/.ssh/id_rsa"));
        EXPECT_EQ(w.addMask("Evil/.ssh/*.*"), 0);
        ASSERT_FALSE(w.write());
        // Items left out arrive through leftOut alone; itemFailure stays silent and the write
        // still succeeds.
        EXPECT_TRUE(failures.empty()) << failures.size();
        std::set<std::string> expected{"Kunde/Kunde.trx", "Kunde/wave/a.wav", "Kunde/wave/same.wav", "comwave/c.wav"};
        if (recurse) expected.insert("Kunde/wave/sub/b.wav");
        EXPECT_EQ(listed(archive), expected) << "recurse " << recurse;
        std::set<std::string> expectedLeft{
            "Kunde/wave/key.wav: a link leading out of the folder",
            "Kunde/wave/other.wav: a link leading out of the folder",
            "Kunde/wave/dangling.wav: a link leading out of the folder",
            "Kunde/wave/pipe.wav: not a regular file",
            "comwave/key.wav: a link leading out of the folder",
            "Evil: a link leading out of the folder"};
        // The loop links are folders, so they are met, and named, only when the walk goes into
        // subfolders.
        if (recurse) {
            expectedLeft.insert("Kunde/wave/loop1: a link into a loop or to a folder taken already");
            expectedLeft.insert("Kunde/wave/loop2: a link into a loop or to a folder taken already");
        }
        EXPECT_EQ(left, expectedLeft) << "recurse " << recurse;
    }
}

// The file read when the archive is written is the one looked at when it was added.
TEST_F(ArchiveTest, AFileSwappedForALinkAfterItWasAddedFailsTheWrite) {
    put(root_ / "secret", "SECRET");
    put(data() / "Kunde/wave/a.wav", "a");
    const fs::path archive = root_ / "x.PRJ";
    ArchiveWriter w;
    ASSERT_FALSE(w.open(archive, true));
    w.setBaseFolder(data());
    // The file must still be a plain one here, so that the mask counts it; the swap below has to
    // fall between adding and writing.
    ASSERT_EQ(w.addMask("Kunde/wave/*.*"), 1);
    fs::remove(data() / "Kunde/wave/a.wav");
    fs::create_symlink(root_ / "secret", data() / "Kunde/wave/a.wav");
    EXPECT_EQ(w.write().code, ZIP_ER_CHANGED);
    // No archive existed before, so its absence shows that the failed write left no partial file
    // under the final name.
    EXPECT_FALSE(fs::exists(archive));
}

TEST_F(ArchiveTest, TruncateReplacesContentAndProgressNamesEachItem) {
    put(data() / "old.txt", "old");
    put(data() / "a.txt", std::string(200000, 'a'));
    put(data() / "b.txt", "b");
    const fs::path archive = root_ / "x.zip";
    {
        // The first writer is gone at the end of this block, before the second one opens the same
        // path.
        ArchiveWriter w;
        ASSERT_FALSE(w.open(archive, true));
        w.setBaseFolder(data());
        ASSERT_TRUE(w.addFile("old.txt"));
        ASSERT_FALSE(w.write());
    }
    ArchiveWriter w;
    ASSERT_FALSE(w.open(archive, true));
    w.setBaseFolder(data());
    std::set<std::string> items;
    // Starting at -1 means the final check for 100 also fails if the progress callback is never
    // called. The callback returns true to let the write go on.
    int last = -1;
    w.setEvents({.itemProgress = [&](const std::string& m, int) { items.insert(m); },
                 .archiveProgress = [&](int p) { last = p; return true; },
                 .itemFailure = {}, .leftOut = {}});
    ASSERT_TRUE(w.addFile("a.txt"));
    ASSERT_TRUE(w.addFile("b.txt"));
    ASSERT_FALSE(w.write());
    EXPECT_EQ(listed(archive), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(items, (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(last, 100);
}

TEST_F(ArchiveTest, AbortKeepsTheOldArchive) {
    put(data() / "a.txt", std::string(300000, 'a'));
    const fs::path archive = root_ / "x.zip";
    // The old content is not even a zip, yet open with true accepts it, since it is to be replaced
    // and not read.
    put(archive, "previous");
    ArchiveWriter w;
    ASSERT_FALSE(w.open(archive, true));
    w.setBaseFolder(data());
    // Returning false from archiveProgress cancels the write. The previous file must keep its
    // bytes, so it may be replaced only once the new archive is complete.
    w.setEvents({.itemProgress = {}, .archiveProgress = [](int) { return false; }, .itemFailure = {}, .leftOut = {}});
    ASSERT_TRUE(w.addFile("a.txt"));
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
                 .itemFailure = [&](const std::string&, const ArchiveError& e) { failures.push_back(e); },
                 .leftOut = {}});
    const bool added = w.addFile("gone.txt");
    fs::remove(data() / "gone.txt");
    // Either moment of failure is accepted: write() returns the error if the file was taken,
    // otherwise the event must have delivered it. at(0) throws, and so fails the test, if addFile
    // refused without an event.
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
    // The archive name out/x.txt is harmless in itself; only this link on disk would carry it to
    // the outside folder, which needs a check apart from the one on names.
    fs::create_symlink(root_ / "outside", data() / "out");
    rawArchive(root_ / "evil2.zip", {{"out/x.txt", "e"}});

    const auto before = [&] {
        std::set<std::string> s;
        for (const auto& e : fs::recursive_directory_iterator(root_)) s.insert(e.path().string());
        return s;
    };
    // Taken after both archives and the outside folder exist, so these do not count as new later.
    const std::set<std::string> parentBefore = before();

    for (const fs::path& a : {archive, root_ / "evil2.zip"}) {
        ArchiveReader r;
        ASSERT_FALSE(r.open(a));
        std::vector<std::string> refused;
        std::vector<ArchiveRefusal::Kind> kinds;
        r.setEvents({.confirm = {}, .itemProgress = {}, .cancelled = {},
                     .refused = [&](const std::string& m, const ArchiveRefusal& why) {
                         refused.push_back(m);
                         kinds.push_back(why.kind);
                     }});
        // Refused members do not make extractAll fail; they are told only through the refused
        // event, with the name as stored, backslashes included.
        ASSERT_FALSE(r.extractAll(data()));
        if (a == archive) {
            EXPECT_EQ(refused, (std::vector<std::string>{"../evil.txt", "/abs/x", "a\\..\\..\\b", "sub/../../c",
                                                         "lnk"}));
            using K = ArchiveRefusal::Kind;
            // The kinds stand in the same order as the names above, which is the order of the
            // members in the archive.
            EXPECT_EQ(kinds, (std::vector<K>{K::LeavesFolder, K::LeavesFolder, K::LeavesFolder, K::LeavesFolder,
                                             K::Link}));
        } else {
            EXPECT_EQ(refused, (std::vector<std::string>{"out/x.txt"}));
            EXPECT_EQ(kinds, std::vector<ArchiveRefusal::Kind>{ArchiveRefusal::Kind::Link});
        }
    }
    EXPECT_EQ(read(data() / "Kunde/wave/ok.wav"), "w");
    EXPECT_EQ(read(data() / "old/inside.txt"), "i");
    // Outside the data folder nothing is new.
    std::set<std::string> after;
    // Only the top level of root_ and the outside folder are listed, because the data folder
    // itself is expected to gain files.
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
                         // Setting the flag during the question for b.txt makes cancelled() true
                         // before c.txt, which is then neither asked about nor written.
                         if (m == "b.txt") stop = true;
                         return m == "a.txt" ? ArchiveReader::Decision::Write : ArchiveReader::Decision::Skip;
                     },
                 .itemProgress = [&](const std::string& m, int p) { if (p == 100) progressed.push_back(m); },
                 .cancelled = [&] { return stop; },
                 .refused = {}});
    // A cancelled extraction still returns success, and a.txt, finished before the stop, keeps its
    // new content.
    ASSERT_FALSE(r.extractAll(data()));
    EXPECT_EQ(asked, (std::vector<std::string>{(data() / "a.txt").string(), (data() / "b.txt").string()}));
    EXPECT_EQ(read(data() / "a.txt"), "new a");
    EXPECT_EQ(read(data() / "b.txt"), "old b");
    EXPECT_FALSE(fs::exists(data() / "c.txt"));
    // The skipped b.txt never reports 100, so a caller can count finished members by that value.
    EXPECT_EQ(progressed, (std::vector<std::string>{"a.txt"}));
    // No temporary file is left beside the targets.
    for (const auto& e : fs::directory_iterator(data())) EXPECT_NE(e.path().filename().string()[0], '.');
}

// Whatever a member's name or the disk holds, each refusal says its own reason and the
// extraction goes on with the next member.
TEST_F(ArchiveTest, EachRefusalSaysItsReason) {
    using K = ArchiveRefusal::Kind;
    const std::string longName(256, 'n');      // one byte over NAME_MAX
    const std::string nearName(250, 'm');      // fits, with room for no temporary suffix
    std::string deep;                          // every component fits, the path does not
    // Twenty folders of 250 letters and a slash make 5020 characters, and x.txt brings it to 5025,
    // beyond Linux's PATH_MAX of 4096, though each part is below the 255 allowed for a name.
    for (int i = 0; i < 20; ++i) deep += std::string(250, static_cast<char>('a' + i)) + "/";
    deep += "x.txt";
    ASSERT_EQ(::mkfifo((data() / "pipe.txt").c_str(), 0600), 0);
    fs::create_directories(data() / "folder.txt");
    rawArchive(root_ / "x.zip", {{longName, "l"},
                                 {"sub/" + longName + "/x", "l"},
                                 {deep, "d"},
                                 {nearName, "fits"},
                                 {"pipe.txt", "p"},
                                 {"folder.txt", "f"},
                                 {"last.txt", "ok"}});
    ArchiveReader r;
    ASSERT_FALSE(r.open(root_ / "x.zip"));
    std::vector<std::pair<std::string, K>> refused;
    r.setEvents({.confirm = {}, .itemProgress = {}, .cancelled = {},
                 .refused = [&](const std::string& m, const ArchiveRefusal& why) { refused.emplace_back(m, why.kind); }});
    ASSERT_FALSE(r.extractAll(data()));
    // nearName and last.txt are absent: a name too long for a temporary suffix is still written,
    // and the refusals before last.txt do not stop it.
    EXPECT_EQ(refused, (std::vector<std::pair<std::string, K>>{{longName, K::NameTooLong},
                                                                {"sub/" + longName + "/x", K::NameTooLong},
                                                                {deep, K::NameTooLong},
                                                                {"pipe.txt", K::NotPlainFile},
                                                                {"folder.txt", K::NotPlainFile}}));
    EXPECT_EQ(read(data() / nearName), "fits");
    EXPECT_EQ(read(data() / "last.txt"), "ok");
    // lstat shows that the pipe itself is still there, neither written to nor replaced by a
    // regular file.
    struct stat st {};
    ASSERT_EQ(::lstat((data() / "pipe.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A full disk: the write fails with its errno, the old file stays whole, no temporary is left.
    const fs::path full = data() / "full";
    fs::create_directories(full);
    testsupport::SmallFileSystem disk(full, 64);
    // The skip ends the test at this point, so the full-disk part comes last and the checks above
    // have already run.
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason << ": full disk not tried";
    // keep.txt has to be stored before Fill() uses up the room, or there would be no old content
    // to preserve.
    put(full / "keep.txt", "old");
    disk.Fill();
    // after.txt lies outside the full folder and so still has room; its arrival shows that a
    // failed write does not end the run.
    rawArchive(root_ / "big.zip", {{"full/keep.txt", std::string(200000, 'z')}, {"after.txt", "a"}});
    ArchiveReader big;
    ASSERT_FALSE(big.open(root_ / "big.zip"));
    std::vector<ArchiveRefusal> why;
    big.setEvents({.confirm = {}, .itemProgress = {}, .cancelled = {},
                   .refused = [&](const std::string&, const ArchiveRefusal& w) { why.push_back(w); }});
    ASSERT_FALSE(big.extractAll(data()));
    ASSERT_EQ(why.size(), 1u);
    EXPECT_EQ(why[0].kind, K::WriteFailed);
    EXPECT_EQ(why[0].err, ENOSPC) << why[0].detail;
    EXPECT_EQ(read(full / "keep.txt"), "old");
    EXPECT_EQ(read(data() / "after.txt"), "a");
    // Any name other than keep.txt and the .ballast files would be a temporary left behind by the
    // failed write.
    for (const auto& e : fs::directory_iterator(full))
        EXPECT_TRUE(e.path().filename() == "keep.txt" || e.path().filename().string().starts_with(".ballast")) << e.path();
}

// A folder swapped for a link while the user is asked about a member (anyone of the operators'
// group may write the data folder): the member never lands where the link leads.
TEST_F(ArchiveTest, AFolderSwappedForALinkDuringTheQuestionLeadsNowhere) {
    fs::create_directories(root_ / "outside");
    put(data() / "sub/a.txt", "old");
    rawArchive(root_ / "x.zip", {{"sub/a.txt", "new"}});
    ArchiveReader r;
    ASSERT_FALSE(r.open(root_ / "x.zip"));
    r.setEvents({.confirm =
                     [&](const std::string&, const fs::path&) {
                         // The folder is moved and a link put in its place before the answer is
                         // given. A reader that looked up sub/a.txt by path again would write into
                         // outside; one that holds on to the folder it opened writes into sub.old.
                         fs::rename(data() / "sub", data() / "sub.old");
                         fs::create_directory_symlink(root_ / "outside", data() / "sub");
                         return ArchiveReader::Decision::Write;
                     },
                 .itemProgress = {}, .cancelled = {}, .refused = {}});
    ASSERT_FALSE(r.extractAll(data()));
    EXPECT_TRUE(fs::is_empty(root_ / "outside"));
    EXPECT_EQ(read(data() / "sub.old/a.txt"), "new");  // the folder that was looked at
}

TEST_F(ArchiveTest, NotAZipGivesLibzipsCode) {
    put(root_ / "no.zip", "this is not a zip archive at all");
    ArchiveReader r;
    const ArchiveError err = r.open(root_ / "no.zip");
    EXPECT_EQ(err.code, ZIP_ER_NOZIP);
    EXPECT_FALSE(err.text.empty());
    // The same reader is opened again after each failure, so a failed open must leave it usable. A
    // missing file has its own code, apart from one that exists but is refused.
    EXPECT_EQ(r.open(root_ / "missing.zip").code, ZIP_ER_NOENT);
    // A pipe without a writer and a device are refused at once, never waited on or read.
    ASSERT_EQ(::mkfifo((root_ / "pipe.zip").c_str(), 0600), 0);
    EXPECT_EQ(r.open(root_ / "pipe.zip").code, ZIP_ER_OPEN);
    EXPECT_EQ(r.open("/dev/zero").code, ZIP_ER_OPEN);
}

}  // namespace
}  // namespace tavrix::platform
