#pragma once
// The file and registry/ini elements on a line over the library stand-in: a temporary data
// folder as the path mapper's base, the test's own registry stores and trash, and worker
// completions handed to the line as the engine would.
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "EngineLoop.h"
#include "TxparseVars.h"
#include "elements_call_fixture.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::service::testing {

namespace fs = std::filesystem;

// Counts the completions workers post (from their own threads).
class CompletionTarget : public runtime::MessageTarget {
public:
    void post(uint32_t id, uintptr_t wParam, intptr_t) override {
        std::lock_guard lock(mu_);
        if (id == runtime::msg::ZELO32MSG && wParam == 256) ++count_;
        cv_.notify_all();
    }
    // Waits until at least n completions were posted.
    bool Wait(int n) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= n; });
    }
    int Count() {
        std::lock_guard lock(mu_);
        return count_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int count_ = 0;
};

class FileElementTest : public CallTest {
protected:
    void SetUp() override {
        CallTest::SetUp();
        ::setenv("TAVRIX_SECRETS", (dir_ / "secrets.db").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
        platform::Registry::reset();
        root_ = dir_.path() / "data";
        fs::create_directories(root_);
        mapper_ = std::make_unique<platform::PathMapper>(root_.string());
        runtime::SetScriptPathMapper(mapper_.get());
        line_->Window = &completions_;
        line_->AddInt("errMiscWin32", 40, true);
    }
    void TearDown() override {
        line_->Window = nullptr;
        runtime::SetScriptPathMapper(nullptr);
        ::unsetenv("XDG_DATA_HOME");
        CallTest::TearDown();
    }

    // Runs the element, and every worker it starts to its completion.
    void RunAll(tElement& e) {
        Run(e);
        while (line_->ThreadActive) {
            ASSERT_TRUE(completions_.Wait(++handled_)) << "no completion";
            {
                runtime::ScriptStateLock lock;
                line_->HandleEvent(256);
            }
            if (line_->PendingElement) Steps();
        }
    }

    static std::string Bytes(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static void Write(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::vector<std::string> ListAt(const std::string& name, int level = 2) {
        runtime::ScriptStateLock lock;
        for (runtime::tVar& v : line_->Variables)
            if (runtime::EqualsIgnoringCase(v.Name, name) && v.Level == level)
                if (auto* l = runtime::AsListVar(&v)) return l->Value;
        return {"<none>"};
    }
    void SetList(const std::string& name, std::vector<std::string> items) {
        runtime::ScriptStateLock lock;
        bool isConst = false;
        EXPECT_TRUE(runtime::AsListVar(line_->Variables.GetVar(name, 2, isConst))->Value.Assign(std::move(items)));
    }
    void SetStr(const std::string& name, const std::string& value) {
        runtime::ScriptStateLock lock;
        bool isConst = false;
        EXPECT_TRUE(runtime::AsStrVar(line_->Variables.GetVar(name, 2, isConst))->Value.Set(value));
    }
    // A parameter line of one key and a string literal.
    static std::string Lit(const std::string& key, const std::string& value) {
        return key + " \"" + value + "\"";
    }

    // The secrets store with one secret, and stored paths that all lead to it: its own path,
    // its companion files, ".." past the data folder, a symbolic link, a link to its folder,
    // and a hard link when the file system allows one.
    std::vector<std::string> SecretsWaysIn() {
        EXPECT_TRUE(platform::Registry::instance().setString(platform::RegRoot::Secrets, "Acc", "pw", "geheim").ok());
        const fs::path store = dir_.path() / "secrets.db";
        fs::create_directories(root_);
        fs::create_symlink(store, root_ / "link.db");
        fs::create_symlink(dir_.path(), root_ / "up");
        std::vector<std::string> ways = {store.string(), store.string() + "-wal", (root_ / ".." / "secrets.db-shm").string(),
                                         "sub\\..\\..\\secrets.db", "link.db", "UP\\Secrets.db"};
        std::error_code ec;
        fs::create_hard_link(store, root_ / "hard.db", ec);
        if (!ec) ways.push_back("hard.db");
        return ways;
    }
    // The store with its write-ahead log (where a fresh secret lives until a checkpoint).
    std::string SecretsBytes() { return Bytes(dir_.path() / "secrets.db") + Bytes(dir_.path() / "secrets.db-wal"); }
    std::string RunningLog() { return Bytes(dir_.path() / "TavrixService.log"); }

    fs::path root_;
    std::unique_ptr<platform::PathMapper> mapper_;
    CompletionTarget completions_;
    int handled_ = 0;
};

}  // namespace tavrix::service::testing
