// The element kit where it lives: results in hexadecimal, the type octet of a signalled number,
// target variables, list-or-expression sources, the unknown-action rule, the tolerance of
// requests after the call is gone, and the hand-over of blocking work to a thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "COLanguage.h"
#include "oisdn32_fixture.h"
#include "projects_line_standin.h"
#include "txElementKit.h"
#include "txElementsCore.h"

namespace tavrix::service {
namespace {

using namespace std::chrono_literals;
namespace rt = tavrix::runtime;

// A message target other threads may post to; the test waits for a post.
class SafeTarget : public rt::MessageTarget {
public:
    void post(uint32_t id, uintptr_t wParam, intptr_t lParam) override {
        std::lock_guard lock(mu_);
        posted_.push_back({id, wParam, lParam});
        cv_.notify_all();
    }
    bool WaitFor(size_t count, std::chrono::seconds limit = 10s) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return posted_.size() >= count; });
    }
    rt::Message At(size_t i) {
        std::lock_guard lock(mu_);
        return posted_.at(i);
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<rt::Message> posted_;
};

class KitTest : public rt::test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        int32_t status = -1;
        ASSERT_EQ(rt::BindTelephonyLibrary("", 0, status), 0);
        line_ = std::make_unique<testing::TestLine>();
        ASSERT_EQ(line_->Create(line_->engine, 1, "tavrix", "Line 1"), 0);
        std::vector<std::string> texts;
        for (int i = 0; i < 1300; ++i) texts.push_back("<" + std::to_string(i) + ">");
        language_.SetItems(texts);
        line_->Language = &language_;
        line_->AddInt("errWrongInput", 21, true);
        line_->AddInt("errOverwriteConst", 22, true);
        line_->AddInt("C", 5, true);
        line_->SetProjectState(psRunning, "test");
        element_.Name = "E";
        element_.Line = line_.get();
        element_.OnStatus = [this](const std::string& t) { line_->StatusOutput(t); };
    }
    void TearDown() override {
        line_.reset();
        BindingFixture::TearDown();
    }
    int64_t Error() { return line_->IntValue("QX_Error"); }

    rt::TAnyLanguage language_;
    std::unique_ptr<testing::TestLine> line_;
    tStuetzElement element_;
};

TEST(KitHex, PadsToTheDigitsAskedAndNeverCuts) {
    const struct {
        int32_t value;
        int digits;
        const char* text;
    } cases[] = {{0, 4, "$0000"},          {0xAB, 4, "$00AB"},        {0x3301, 6, "$003301"},
                 {0x12345, 4, "$12345"},   {-1, 4, "$FFFFFFFF"},      {0x34a2, 4, "$34A2"}};
    for (const auto& c : cases) {
        EXPECT_EQ(kit::Hex(c.value, c.digits), c.text) << c.value;
        EXPECT_EQ(kit::HexDigits(c.value, c.digits), std::string(c.text).substr(1)) << c.value;
    }
}

TEST(KitNumberType, OnlyAGivenWordMakesAnOctetOfTypeAndPlan) {
    const struct {
        uint32_t word;
        uint32_t octet;
    } cases[] = {
        {0x00000111u, 0},                   // not given
        {0x80000000u, 0x80},                // given, unknown type and plan
        {0x80000101u, 0x91},                // international, ISDN plan
        {0x80000904u, 0xC9},                // subscriber, private plan
        {0xFFFFFFFFu, 0xFF},                // the other bits do not leak
        {0x8000F0F8u, 0x80},                // bits outside type and plan are ignored
    };
    for (const auto& c : cases)
        EXPECT_EQ(kit::NumberTypeOctet(static_cast<int32_t>(c.word)), c.octet) << std::hex << c.word;
}

TEST_F(KitTest, TargetVariablesAreFoundOrCreatedAtTheRunningLevel) {
    EXPECT_TRUE(rt::AsStrVar(line_->Variables.NewVar("S$", 2, false))->Value.Set("x"));
    rt::AsListVar(line_->Variables.NewVar("L!", 2, false));
    const struct {
        const char* name;
        kit::tVarKind kind;
        int32_t code;
    } cases[] = {
        {"N", kit::tVarKind::Int, 0},           {"T$", kit::tVarKind::Str, 0},
        {"M!", kit::tVarKind::List, 0},         {"1x", kit::tVarKind::Int, kit::VarMissing},
        {"", kit::tVarKind::Str, kit::VarMissing}, {"C", kit::tVarKind::Int, kit::VarConstant},
        {"S$", kit::tVarKind::Int, kit::VarOtherKind}, {"L!", kit::tVarKind::Str, kit::VarOtherKind},
        {"N", kit::tVarKind::Str, kit::VarOtherKind},
    };
    for (const auto& c : cases) {
        rt::tVar* v = nullptr;
        EXPECT_EQ(kit::FindTargetVar(*line_, c.name, c.kind, v), c.code) << c.name;
    }
    rt::tVar* n = line_->Variables.FindVar("N");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Level, 2);
    // One more open sub-project call: a new name lives one level deeper.
    line_->CallStack.Add(std::make_unique<tCallFrame>());
    rt::tVar* deeper = nullptr;
    EXPECT_EQ(kit::FindTargetVar(*line_, "D", kit::tVarKind::Int, deeper), 0);
    EXPECT_EQ(deeper->Level, 3);
}

TEST_F(KitTest, AFailedFetchFailsTheElementWithNameAndCode) {
    rt::AsStrVar(line_->Variables.NewVar("S$", 2, false));
    EXPECT_FALSE(kit::StoreInt(element_, "S$", 4));
    EXPECT_EQ(Error(), 7);  // errWrongExpr
    EXPECT_EQ(line_->ProjectStateReason(), "error/S$: 11");
    line_->SetProjectState(psRunning, "test");
    EXPECT_FALSE(kit::StoreInt(element_, "C", 4));
    EXPECT_EQ(Error(), 22);
    EXPECT_EQ(line_->IntValue("C"), 5);
    EXPECT_EQ(line_->ProjectStateReason(), "error/C: 10");
    EXPECT_TRUE(kit::StoreStr(element_, "S$", "neu"));
    EXPECT_EQ(line_->StrValue("S$"), "neu");
}

TEST_F(KitTest, AListVariableGivesItsItemsAndAnythingElseIsAStringExpression) {
    auto* list = rt::AsListVar(line_->Variables.NewVar("L!", 2, false));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(list->Value.Append("f" + std::to_string(i)));
    std::vector<std::string> out;
    size_t count = 0;
    EXPECT_EQ(kit::ListOrExpression(*line_, "L!", 128, out, count), 0);
    EXPECT_EQ(out, (std::vector<std::string>{"f0", "f1", "f2"}));
    EXPECT_EQ(kit::ListOrExpression(*line_, "\"ab\"", 128, out, count), 0);
    EXPECT_EQ(out, std::vector<std::string>{"ab"});
    EXPECT_EQ(kit::ListOrExpression(*line_, "\"\"", 128, out, count), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(kit::ListOrExpression(*line_, "(", 128, out, count), kit::ListExprError);
    while (list->Value.size() < 129) EXPECT_TRUE(list->Value.Append("x"));
    EXPECT_EQ(kit::ListOrExpression(*line_, "L!", 128, out, count), kit::ListTooLong);
    EXPECT_EQ(count, 129u);
    EXPECT_TRUE(out.empty());
}

TEST_F(KitTest, AnUnknownActionFailsWithWrongInput) {
    EXPECT_FALSE(kit::WrongAction(element_, 17));
    EXPECT_EQ(Error(), 21);
    EXPECT_EQ(line_->ProjectStateReason(), "error/action=17");
    EXPECT_EQ(line_->status.back(), "E<66>action=17");
}

TEST_F(KitTest, OnlyWrongStateOrASeenDisconnectExcuseAFailedRequest) {
    EXPECT_TRUE(kit::CallGone(*line_, 10));
    EXPECT_FALSE(kit::CallGone(*line_, 0x3301));
    line_->DisconnectArrived = true;
    EXPECT_TRUE(kit::CallGone(*line_, 0x3301));
    line_->DisconnectArrived = false;
}

TEST_F(KitTest, GoingOnEndsWithTheReasonWithoutATarget) {
    kit::GoOn(element_, "kit/start/noout");
    EXPECT_EQ(line_->ProjectState(), psEnd);
    EXPECT_EQ(line_->ProjectStateReason(), "kit/start/noout");
    tStuetzElement next;
    element_.NextElement = &next;
    line_->SetProjectState(psRunning, "test");
    kit::GoOn(element_, "unused");
    EXPECT_EQ(line_->PendingElement, &next);
}

TEST_F(KitTest, AWorkerHandsItsValuesBackThroughEvent256AndTheEngineThreadWritesThem) {
    SafeTarget target;
    line_->Window = &target;
    kit::tWorkerHandOff worker;
    const std::thread::id engineThread = std::this_thread::get_id();
    std::thread::id workerThread;
    ASSERT_TRUE(worker.Start(element_, "E: working", [&](kit::tWorkerResult& r) {
        workerThread = std::this_thread::get_id();
        r.Result = 42;
        r.IntValues.push_back({"Count", 7});
        r.StrValues.push_back({"Answer$", "done"});
        r.StatusLines.push_back(": finished");
    }));
    EXPECT_TRUE(line_->ThreadActive);
    EXPECT_EQ(line_->CurrentElement, &element_);
    ASSERT_TRUE(target.WaitFor(1));
    const rt::Message m = target.At(0);
    EXPECT_EQ(m.id, rt::msg::ZELO32MSG);
    EXPECT_EQ(m.wParam, 256u);
    EXPECT_EQ(m.lParam, line_->Handle);
    kit::tWorkerResult r;
    ASSERT_TRUE(worker.Finish(element_, r));
    EXPECT_NE(workerThread, engineThread);
    EXPECT_EQ(r.Result, 42);
    EXPECT_FALSE(line_->ThreadActive);
    EXPECT_EQ(line_->CurrentElement, nullptr);
    EXPECT_EQ(line_->IntValue("Count"), 7);
    EXPECT_EQ(line_->StrValue("Answer$"), "done");
    EXPECT_EQ(line_->status.back(), "E: finished");
    // A second completion of the same job is not taken twice.
    EXPECT_FALSE(worker.Finish(element_, r));
    line_->Window = &line_->engine;
}

// An element that goes while its worker still runs (a project stopped, the service ending):
// the worker must not post to the engine afterwards, which may be gone by then.
TEST_F(KitTest, AWorkerThatEndsAfterItsElementIsGonePostsNothing) {
    SafeTarget target;
    line_->Window = &target;
    auto worker = std::make_unique<kit::tWorkerHandOff>();
    std::promise<void> release, ended;
    std::shared_future<void> go = release.get_future().share();
    // Freed with the job, once the worker thread is done with it (its post included).
    std::shared_ptr<void> endOfJob(nullptr, [&](void*) { ended.set_value(); });
    ASSERT_TRUE(worker->Start(element_, "", [go, endOfJob](kit::tWorkerResult& r) {
        go.wait();
        r.Result = 1;
    }));
    endOfJob.reset();
    worker.reset();
    release.set_value();
    ASSERT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(target.WaitFor(1, 0s));
    line_->ThreadActive = false;
    line_->CurrentElement = nullptr;
    line_->Window = &line_->engine;
}

TEST_F(KitTest, AWorkerThatThrowsStillCompletes) {
    SafeTarget target;
    line_->Window = &target;
    kit::tWorkerHandOff worker;
    ASSERT_TRUE(worker.Start(element_, "", [](kit::tWorkerResult&) { throw std::runtime_error("boom"); }));
    ASSERT_TRUE(target.WaitFor(1));
    kit::tWorkerResult r;
    ASSERT_TRUE(worker.Finish(element_, r));
    EXPECT_EQ(r.Result, -1);
    EXPECT_EQ(r.Text, "boom");
    line_->Window = &line_->engine;
}

// A job that blocks until the test opens the gate, and tells when its thread let go of it.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> go = open.get_future().share();
    std::atomic<int> ended{0};
    std::mutex mu;
    std::condition_variable cv;
    kit::tWorkerJob Job() {
        std::shared_ptr<void> mark(nullptr, [this](void*) {
            std::lock_guard lock(mu);
            ++ended;
            cv.notify_all();
        });
        return [f = go, mark](kit::tWorkerResult& r) {
            f.wait();
            r.Result = 5;
        };
    }
    bool WaitEnded(int count) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, 10s, [&] { return ended >= count; });
    }
};

// Busy workers of calls that still wait for them are never refused, however many run at once;
// only threads whose work was given up count, and they stop counting when they return.
TEST_F(KitTest, TheBoundCountsOnlyThreadsLeftBehindAndRefusesNewWorkPastIt) {
    SafeTarget target;
    line_->Window = &target;
    kit::tLeftBehind& bound = kit::LeftBehindWorkers();
    ASSERT_EQ(bound.Count(), 0);
    const int limit = bound.Limit();
    Gate running;
    std::vector<std::unique_ptr<kit::tWorkerHandOff>> live;
    for (int i = 0; i < limit + 8; ++i) {
        live.push_back(std::make_unique<kit::tWorkerHandOff>());
        ASSERT_TRUE(live.back()->Start(element_, "", running.Job())) << i;
    }
    EXPECT_EQ(bound.Count(), 0);
    // The elements go while their workers block: every one of them is left behind.
    live.clear();
    EXPECT_EQ(bound.Count(), limit + 8);
    EXPECT_TRUE(bound.Full());

    kit::tWorkerHandOff refused;
    EXPECT_FALSE(refused.Start(element_, "", [](kit::tWorkerResult&) {}));
    EXPECT_TRUE(refused.Refused());
    line_->SetProjectState(psRunning, "test");
    line_->Window = &line_->engine;  // the error exit's own messages
    EXPECT_FALSE(kit::FailStart(element_, refused, "errWrongInput", "unused"));
    line_->Window = &target;
    EXPECT_EQ(Error(), 21);
    EXPECT_EQ(line_->ProjectStateReason(),
              "error/Hintergrundarbeiten abgelehnt: " + std::to_string(limit + 8) + " von h\xF6" "chstens " +
                  std::to_string(limit) + " laufen noch f\xFC" "r aufgegebene Anrufe");

    running.open.set_value();
    ASSERT_TRUE(running.WaitEnded(limit + 8));
    EXPECT_EQ(bound.Count(), 0);
    EXPECT_FALSE(target.WaitFor(1, 0s));  // none of them reached the engine
    kit::tWorkerHandOff again;
    ASSERT_TRUE(again.Start(element_, "", [](kit::tWorkerResult& r) { r.Result = 9; }));
    EXPECT_FALSE(again.Refused());
    ASSERT_TRUE(target.WaitFor(1));
    kit::tWorkerResult r;
    ASSERT_TRUE(again.Finish(element_, r));
    EXPECT_EQ(r.Result, 9);
    line_->Window = &line_->engine;
}

// An element that starts its work again while the earlier job still runs: the earlier job's
// late result never stands in for the later one, and it is counted until it returns.
TEST_F(KitTest, ALateResultOfAnEarlierJobIsDropped) {
    SafeTarget target;
    line_->Window = &target;
    kit::tWorkerHandOff worker;
    Gate earlier;
    ASSERT_TRUE(worker.Start(element_, "", earlier.Job()));
    ASSERT_TRUE(worker.Start(element_, "", [](kit::tWorkerResult& r) {
        r.Result = 2;
        r.IntValues.push_back({"Count", 2});
    }));
    EXPECT_EQ(kit::LeftBehindWorkers().Count(), 1);
    ASSERT_TRUE(target.WaitFor(1));
    kit::tWorkerResult r;
    ASSERT_TRUE(worker.Finish(element_, r));
    EXPECT_EQ(r.Result, 2);
    earlier.open.set_value();
    ASSERT_TRUE(earlier.WaitEnded(1));
    EXPECT_EQ(kit::LeftBehindWorkers().Count(), 0);
    EXPECT_FALSE(target.WaitFor(2, 0s));
    EXPECT_FALSE(worker.Finish(element_, r));
    EXPECT_EQ(line_->IntValue("Count"), 2);
    line_->Window = &line_->engine;
}

}  // namespace
}  // namespace tavrix::service
