// A paste into another project takes the announcements its elements refer to along.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "UndoTestSupport.h"
#include "tavrix/platform/PathMap.h"
#include "txelemenCore.h"
#include "TempPath.h"

namespace tavrix::designer::test {
namespace {

namespace fs = std::filesystem;

class PasteFilesTest : public UndoTest {
protected:
    void SetUp() override {
        UndoTest::SetUp();
        std::string tmplPath = tavrix::testsupport::TempPath("tavrix-paste-XXXXXX");
        char* tmpl = tmplPath.data();
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        paths = std::make_unique<platform::PathMapper>(root.string());
        paths->setDriveRoot('D', root.string());
        for (const char* dir : {"\xC3\x84rger/wave", "\xC3\x84rger/wavein", "b/wave", "b/wavein", "comwave"})
            fs::create_directories(root / dir);
        // The source project's folder name is CP1252 in the stored paths, UTF-8 on disk.
        Project(*a, "D:\\\xC4rger");
        Project(*b, "D:\\b");
        for (const char* f : {"\xC3\x84rger/wave/gr\xC3\xBC\xC3\x9F.wav", "comwave/common.wav", "secret.wav"})
            std::ofstream(root / f) << f;
    }
    void TearDown() override { fs::remove_all(root); }

    void Project(Window& w, const std::string& folder) {
        w.project.BuildFolderLists(folder, "D:\\");
        w.project.ProjectFile = folder + "\\p.trx";
        w.project.Paths = paths.get();
    }
    // Copies a play element with this announcement in window a.
    void CopyPlay(const tFileRef& speech) {
        auto& play = static_cast<tWaveOutElement&>(Add(Play));
        play.Speech = speech;
        SelectOnly(List(), {&play});
        D().CopySelection();
    }
    std::vector<std::string> AllFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
        std::sort(files.begin(), files.end());
        return files;
    }

    fs::path root;
    std::unique_ptr<platform::PathMapper> paths;
};

TEST_F(PasteFilesTest, AProjectAnnouncementIsCopiedUnderItsWaveName) {
    CopyPlay({"gr\xFC\xDF.mp3", 0});
    b->diagram.Paste(false);
    std::ifstream in(root / "b/wave/gr\xC3\xBC\xC3\x9F.wav");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "\xC3\x84rger/wave/gr\xC3\xBC\xC3\x9F.wav");
    auto& pasted = static_cast<tWaveOutElement&>(b->project.Elements()[0]);
    EXPECT_EQ(pasted.Speech, (tFileRef{"gr\xFC\xDF.mp3", 0}));
    EXPECT_EQ(pasted.Project, &b->project);
}

TEST_F(PasteFilesTest, NothingIsWrittenWhereNoCopyBelongs) {
    const std::vector<std::string> before = AllFiles();
    const tFileRef refs[] = {
        {"common", 2},                    // the common folder is the same for both
        {"D:\\secret.wav", 3},            // explicit path
        {"..\\..\\secret", 0},           // climbs out of the folder
        {"..\\wavein\\gr\xFC\xDF", 0},  // into another folder of the project
    };
    for (const tFileRef& ref : refs) {
        CopyPlay(ref);
        b->diagram.Paste(false);
    }
    CopyPlay({"gr\xFC\xDF", 0});
    D().Paste(false);  // within one project
    EXPECT_EQ(AllFiles(), before);
}

TEST_F(PasteFilesTest, TheClosedSourceProjectsFoldersStillServe) {
    CopyPlay({"gr\xFC\xDF", 0});
    a.reset();
    main.Undo = nullptr;
    b->diagram.Paste(false);
    EXPECT_TRUE(fs::exists(root / "b/wave/gr\xC3\xBC\xC3\x9F.wav"));
    // Nothing of the pasted element refers to the closed window.
    tFileElement& pasted = b->project.Elements()[0];
    EXPECT_EQ(pasted.Project, &b->project);
    EXPECT_EQ(pasted.ZoomRef, &b->project.Zoom);
    EXPECT_EQ(pasted.PrintScaleRef, &b->project.PrintScale);
    EXPECT_EQ(pasted.Elements, &b->project.Elements());
}

}  // namespace
}  // namespace tavrix::designer::test
