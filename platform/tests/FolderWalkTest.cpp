/*
 * Runs folder walks, single name lookups, listings and tree removal over a real tree full of
 * awkward links. SetUp builds the tree with a secret beside the root, so a link that escapes has
 * something to reach. The walk helper gathers what was reported and what was refused into two
 * maps, which the tests compare by path relative to the root. One test also mounts the root inside
 * itself, where the system permits it.
 */
#include "tavrix/platform/FolderWalk.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include "TempPath.h"

namespace tavrix::platform {
namespace {
namespace fs = std::filesystem;

// A real folder tree with the links a user of the operators' group can plant.
class FolderWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmplPath = tavrix::testsupport::TempPath("tavrix-walk-XXXXXX");
        char* tmpl = tmplPath.data();
        // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of tmplPath; top_
        // then copies the finished name.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        top_ = tmpl;
        put(top_ / "outside/secret", "S");
        put(root() / "a.txt", "a");
        put(root() / "wave/w.wav", "w");
        put(root() / "wave/deep/d.wav", "d");
        put(root() / "other/o.txt", "o");
        fs::create_symlink(top_ / "outside/secret", root() / "wave/key.wav");
        fs::create_symlink(top_ / "outside", root() / "wave/out");
        // Relative targets count from the folder holding the link. So "." is wave itself, ".." is
        // the root, and "../other" below is a sibling folder still inside the root.
        fs::create_symlink(".", root() / "wave/loop1");
        fs::create_symlink("..", root() / "wave/loop2");
        fs::create_symlink("w.wav", root() / "wave/same.wav");
        fs::create_symlink("../other", root() / "wave/sideways");
        fs::create_symlink("missing", root() / "wave/dangling");
        // The two links point at each other, so neither resolves to a file.
        fs::create_symlink("chain2", root() / "wave/chain1");
        fs::create_symlink("chain1", root() / "wave/chain2");
        ASSERT_EQ(::mkfifo((root() / "wave/pipe").c_str(), 0600), 0);
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing, and accepts a tree that
        // RemoveTree has already deleted.
        std::error_code ec;
        fs::remove_all(top_, ec);
    }
    fs::path root() const { return top_ / "root"; }
    static void put(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    struct Result {
        std::map<std::string, WalkKind> seen;
        std::map<std::string, WalkRefusal> refused;
    };
    // Collects one walk. A path reported twice fails the test, because emplace refuses a key it
    // already holds; for refusals a repeated path keeps its first reason.
    Result walk(std::string_view start, WalkOptions o) const {
        Result r;
        WalkFolder(
            root(), start, o,
            [&](const WalkEntry& e) {
                EXPECT_TRUE(r.seen.emplace(e.rel, e.kind).second) << "twice: " << e.rel;
                return true;
            },
            [&](const WalkProblem& p) { r.refused.emplace(p.rel, p.why); });
        return r;
    }
    fs::path top_;
};

TEST_F(FolderWalkTest, StaysInsideTheRootAndEnds) {
    using K = WalkKind;
    using R = WalkRefusal;
    // The boundary is the root, not the start folder: wave/sideways leads out of wave but stays in
    // the root, so it is followed. Both maps are compared whole, so an extra entry fails as surely
    // as a missing one.
    const Result r = walk("wave", {.recurse = true, .followLinks = true});
    EXPECT_EQ(r.seen, (std::map<std::string, K>{{"wave/w.wav", K::File},
                                                 {"wave/deep", K::Folder},
                                                 {"wave/deep/d.wav", K::File},
                                                 {"wave/same.wav", K::File},
                                                 {"wave/pipe", K::Other},
                                                 {"wave/sideways", K::Folder},  // inside the root, not walked yet
                                                 {"wave/sideways/o.txt", K::File}}));
    EXPECT_EQ(r.refused, (std::map<std::string, R>{{"wave/key.wav", R::LeavesRoot},
                                                    {"wave/out", R::LeavesRoot},
                                                    {"wave/dangling", R::LeavesRoot},
                                                    {"wave/loop1", R::Loop},
                                                    {"wave/loop2", R::Loop},
                                                    {"wave/chain1", R::Loop},
                                                    {"wave/chain2", R::Loop}}));

    // From the root, the folder a link repeats is walked under its own name only.
    const Result all = walk("", {.recurse = true, .followLinks = true});
    // Here other is a folder of the walk in its own right, so the link to it is the repeat and
    // gets refused as a loop.
    EXPECT_TRUE(all.seen.count("other/o.txt"));
    EXPECT_FALSE(all.seen.count("wave/sideways/o.txt"));
    EXPECT_EQ(all.refused.at("wave/sideways"), R::Loop);

    // Without following, links are reported as themselves and nothing is refused but loops of
    // the file system itself (none here).
    const Result plain = walk("wave", {.recurse = true, .followLinks = false});
    // Unfollowed links are not judged by their target: key.wav points outside the root and is
    // still listed as a link.
    EXPECT_EQ(plain.seen.at("wave/key.wav"), K::Link);
    EXPECT_EQ(plain.seen.at("wave/loop1"), K::Link);
    EXPECT_FALSE(plain.seen.count("wave/sideways/o.txt"));
    EXPECT_TRUE(plain.refused.empty());
}

TEST_F(FolderWalkTest, TheStartAndSingleNamesAreResolvedTheSameWay) {
    // The start folder is itself a link out of the root, so the walk must refuse it before
    // reporting anything.
    fs::create_symlink(top_ / "outside", root() / "gone");
    const Result r = walk("gone", {.recurse = true});
    EXPECT_TRUE(r.seen.empty());
    EXPECT_EQ(r.refused, (std::map<std::string, WalkRefusal>{{"gone", WalkRefusal::LeavesRoot}}));

    // The empty reason of the accepted names is never compared. A missing plain name is
    // Unreadable, while the walk above reports a link with a missing target as LeavesRoot.
    const struct {
        const char* rel;
        bool inside;
        WalkRefusal why;
    } cases[] = {
        {"a.txt", true, {}},
        {"wave/same.wav", true, {}},
        {"wave/sideways/o.txt", true, {}},
        {"wave/key.wav", false, WalkRefusal::LeavesRoot},
        {"wave/out/secret", false, WalkRefusal::LeavesRoot},
        {"wave/chain1", false, WalkRefusal::Loop},
        {"missing.txt", false, WalkRefusal::Unreadable},
    };
    for (const auto& c : cases) {
        WalkProblem why;
        const auto e = ResolveInside(root(), c.rel, &why);
        EXPECT_EQ(e.has_value(), c.inside) << c.rel;
        if (!c.inside) {
            EXPECT_EQ(why.why, c.why) << c.rel;
        }
    }
    // real holds the resolved target, while viaLink records that a link was passed on the way.
    EXPECT_EQ(ResolveInside(root(), "wave/same.wav")->real, fs::canonical(root() / "wave/w.wav"));
    EXPECT_TRUE(ResolveInside(root(), "wave/same.wav")->viaLink);
    EXPECT_FALSE(ResolveInside(root(), "wave/w.wav")->viaLink);

    // Links are listed by what they lead to, so same.wav counts as a file. key.wav, the loops and
    // the pipe are left out, and so is the link gone in the folder listing below. Names come
    // sorted.
    EXPECT_EQ(ListFolder(root() / "wave", WalkKind::File), (std::vector<std::string>{"same.wav", "w.wav"}));
    EXPECT_EQ(ListFolder(root(), WalkKind::Folder), (std::vector<std::string>{"other", "wave"}));
}

TEST_F(FolderWalkTest, RemoveTreeNeverFollowsALinkAndEndsOnAMountLoop) {
    // A folder mounted inside itself: a walk by path alone would never end.
    fs::create_directories(root() / "wave/deep/mnt");
    // Mounting needs privileges that a normal test run may lack, so failure is remembered instead
    // of failing the test.
    const bool bound = ::mount(root().c_str(), (root() / "wave/deep/mnt").c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (bound) {
        // Links are not followed here, so the loop reported can come only from the mount.
        const Result r = walk("", {.recurse = true, .followLinks = false});
        EXPECT_EQ(r.refused.at("wave/deep/mnt"), WalkRefusal::Loop);
        ::umount2((root() / "wave/deep/mnt").c_str(), MNT_DETACH);
    }
    std::vector<WalkProblem> left;
    RemoveTree(root(), [&](const WalkProblem& p) { left.push_back(p); });
    // The message is built only when the check fails, so at(0) is not reached on an empty list,
    // where it would throw.
    EXPECT_TRUE(left.empty()) << WalkProblemText(left.at(0));
    EXPECT_FALSE(fs::exists(root()));
    // wave/key.wav and wave/out both lead to this file. Reading its text back shows that removal
    // took the links and neither deleted nor emptied their target.
    std::ifstream secret(top_ / "outside/secret");
    std::string s;
    secret >> s;
    EXPECT_EQ(s, "S");
    // GTEST_SKIP returns from the test, so it comes last, after the removal checks that need no
    // mount.
    if (!bound) GTEST_SKIP() << "no bind mount here: the mount loop was not tried";
}

}  // namespace
}  // namespace tavrix::platform
