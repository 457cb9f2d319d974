/*
 * Lets tests run the project load and save code against real files in a throwaway folder. SetUp
 * creates the folder, maps drive D to it and hands the mapper and the recorded prompts to the main
 * window model, so the stored path D:\p\p.trx means p/p.trx below that folder. Tests write files
 * with the helpers, call the model, then compare files and message texts; TearDown deletes the
 * folder.
 */
#pragma once
// A data folder in a temporary directory (stored as "D:\"), the message boxes recorded and
// answered, and helpers to write and read its files.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ModelTestSupport.h"
#include "tavrix/platform/PathMap.h"
#include "TempPath.h"

namespace tavrix::designer::test {

class RecordedPrompts : public PromptProvider {
public:
    struct Shown {
        std::string text, caption;
        tPromptIcon icon;
        bool withCancel;
    };
    tPromptAnswer Show(const std::string& Text, const std::string& Caption, tPromptIcon Icon,
                       bool WithCancel) override {
        shown.push_back({Text, Caption, Icon, WithCancel});
        return answer;
    }
    std::vector<Shown> shown;
    // Ask is not overridden, so a yes or no question also arrives in Show, and the base class
    // turns this OK into Yes.
    tPromptAnswer answer = tPromptAnswer::OK;
};

class ProjectFileTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        std::string tmplPath = tavrix::testsupport::TempPath("tavrix-designer-XXXXXX");
        // mkdtemp overwrites the X characters in place and so needs a writable buffer; dir_ then
        // keeps the finished name.
        char* tmpl = tmplPath.data();
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        mapper_ = std::make_unique<platform::PathMapper>(dir_);
        mapper_->setDriveRoot('D', dir_);
        main.DataFolder = "D:\\";
        // main gets a plain pointer; mapper_ keeps ownership and has to live as long as paths are
        // mapped.
        main.Paths = mapper_.get();
        main.Prompts = &prompts;
        main.NewWindowWidth = 800;
        main.NewWindowHeight = 600;
    }
    void TearDown() override {
        // With an error code, a failed delete does not throw out of the test.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string Native(const std::string& relative) const { return dir_ + "/" + relative; }
    void WriteFile(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(Native(relative)).parent_path());
        // Binary mode leaves line ends as given, and the temporary stream closes the file at the
        // end of this statement, so it can be read at once.
        std::ofstream(Native(relative), std::ios::binary) << text;
    }
    std::string ReadFile(const std::string& relative) const {
        // A file that cannot be opened reads as an empty string; Exists tells the two cases apart.
        std::ifstream in(Native(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(Native(relative)); }

    static std::string Fixture(const std::string& name) {
        std::ifstream in(std::string(TAVRIX_DESIGNER_FIXTURES) + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Writes text as p/p.trx and loads it.
    tProjectModel* LoadText(const std::string& text) {
        WriteFile("p/p.trx", text);
        return main.LoadProject("p\\p.trx", false);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& s : prompts.shown) t.push_back(s.text);
        return t;
    }

    std::string dir_;
    std::unique_ptr<platform::PathMapper> mapper_;
    RecordedPrompts prompts;
};

// "\r\n" after every line.
inline std::string Lines(std::initializer_list<std::string_view> lines) {
    std::string s;
    for (std::string_view l : lines) (s += l) += "\r\n";
    return s;
}

}  // namespace tavrix::designer::test
