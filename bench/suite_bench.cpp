// How long the four programs take between them, on the simulated exchange with tavrix-service
// as a process of its own:
//  - reload: from Ctrl+S in the designer (whose save asks the running service to reload its
//    projects) to the service answering a call with the changed project; each round changes
//    the announcement and checks by its tone that the call heard the new one;
//  - live view: calls without the administration program and with it attached (offscreen) in
//    turn: the set-up of each call on the exchange's clock (offer to the first audio block, as
//    in load_bench) and, with the program, from the offer to the first status line in its view.
// Medians of --runs rounds (default 20). A benchmark, never a test: it asserts no time.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "AdminHarness.h"
#include "SuiteDesigner.h"
#include "DiagrammWidget.h"
#include "Txneu.h"
#include "Txplay.h"
#include "Txprot.h"
#include "TxMdi.h"
#include "elements_e2e_fixture.h"
#include "txdeveloForm.h"
#include "txelemenCore.h"
#include "LoopbackProcess.h"

extern char** environ;

namespace tavrix::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace dz = tavrix::designer;
namespace sv = tavrix::service;
using test::suite::Canvas;
using test::suite::Designer;
using test::suite::Save;
using Clock = std::chrono::steady_clock;

int g_runs = 20;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

void Row(const char* what, const std::vector<double>& v) {
    std::printf("| %s | %zu | %.2f | %.2f | %.2f |\n", what, v.size(), Median(v), Mean(v), Max(v));
}

class SuiteBench : public sv::test::ElementsE2e {
protected:
    void SetUp() override {
        ElementsE2e::SetUp();
        admin::test::App();
        RegText("SOFTWARE\\Morvane\\TavrixSDK", "path", data_);
        ASSERT_TRUE(platform::Registry::instance()
                        .setDword(platform::RegRoot::CurrentUser, "SOFTWARE\\Morvane\\TavrixSDK", "tips", 0)
                        .ok());
        // Answered at once (the entry's default waits 3 s), as the operator binds it in the suite.
        Number(1, "700", "Hotline\\Hotline.trx", {{"waittime", "0"}});
    }
    void TearDown() override {
        // SUITE_BENCH_LOG: the service's own log beside the figures, when a round went wrong.
        if (std::getenv("SUITE_BENCH_LOG"))
            (void)std::system(("tail -n 40 '" + dir_ + "/service-stderr.txt' '" + log_ + "'/*").c_str());
        admin_.reset();
        StopService();
        ElementsE2e::TearDown();
    }
    void StartService() {
        // Blocks leave at the line's own pace, as on a real B channel.
        ASSERT_TRUE(Sim().Set({{"pacing", "realtime"}}));
        const std::string err = dir_ + "/service-stderr.txt";
        const size_t listens = Sim().Log(0, "LISTEN_REQ").size();
        service_ = tavrix::testsupport::SpawnWithErrorFile(TAVRIX_SERVICE_BINARY, err);
        ASSERT_GT(service_, 0);
        ASSERT_TRUE(Eventually(
            [&] { return fs::exists(run_ + "/service.sock") && Sim().Log(0, "LISTEN_REQ").size() > listens; }, 60s));
    }
    void StopService() {
        if (service_ <= 0) return;
        ::kill(service_, SIGTERM);
        int status = 0;
        if (!Eventually([&] { return ::waitpid(service_, &status, WNOHANG) == service_; }, 30s)) {
            ::kill(service_, SIGKILL);
            ::waitpid(service_, &status, 0);
        }
        service_ = -1;
    }
    uint64_t LastSeq() {
        uint64_t since = 0;
        for (const auto& e : Sim().Log(0)) since = std::max(since, e.value("seq", uint64_t{0}));
        return since;
    }
    // The exchange's own time from the offer to the line's first audio block (the one call
    // offered after since); -1 when either is missing.
    double SetUpMs(uint64_t since) {
        double offered = -1, block = -1;
        for (const auto& e : Sim().Log(since)) {
            const std::string cmd = e.value("cmd", std::string());
            if (offered < 0 && cmd.rfind("CONNECT_IND", 0) == 0) offered = e.value("t_ms", -1.0);
            if (block < 0 && cmd.rfind("DATA_B3_REQ", 0) == 0) block = e.value("t_ms", -1.0);
        }
        return offered < 0 || block < 0 ? -1 : block - offered;
    }
    // Runs the Qt loop until pred holds (the admin's answers arrive as events) or 20 s pass.
    // pred is asked every `every` (a question to the exchange costs a round trip).
    static bool Until(const std::function<bool()>& pred, Clock::duration every = {}) {
        const auto end = Clock::now() + 20s;
        auto ask = Clock::now();
        for (;;) {
            if (Clock::now() >= ask) {
                if (pred()) return true;
                ask = Clock::now() + every;
            }
            if (Clock::now() > end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            std::this_thread::sleep_for(200us);
        }
    }
    // The project "Hotline" as a user draws it: start -> play -> hang-up, saved.
    dz::tFileElement& Draw(Designer& d, dz::TMDIChild*& c) {
        dz::TtxMainForm& f = *d.form;
        d.Drive<dz::TNeuDlg>([](dz::TNeuDlg& n) {
            QTest::keyClicks(n.NameEdit, "Hotline");
            n.OKBtnClick();
        });
        f.Neu1Click();
        c = f.ActiveChild();
        if (c == nullptr) throw std::runtime_error("no project window");
        f.ZoomComboBoxChange(dz::TtxMainForm::ZoomItem100);
        c->Canvas->resize(1200, 1200);
        dz::tFileElement* start = nullptr;
        for (dz::tFileElement& e : c->Model().Elements())
            if (e.ElementType == 4) start = &e;
        if (start == nullptr) throw std::runtime_error("no start element");
        const int x = start->XPos, y = start->YPos;
        Canvas canvas(*c);
        dz::tFileElement& play = canvas.Place(f, dz::tWaveOutElement::Type, QPoint(x - 200, y + 130));
        dz::tFileElement& bye = canvas.Place(f, dz::tRufBeendenElement::Type, QPoint(x - 200, y + 300));
        Announce(d, "tona");
        canvas.Open(play);
        canvas.Connect(*start, play);
        canvas.Connect(play, bye);
        for (const auto& [name, hz] : kTones) Recording(data_ + "Hotline/wave/" + name + ".wav", hz, 1.0);
        Save(f, *c);
        return play;
    }
    void Announce(Designer& d, const std::string& wave) {
        d.Drive<dz::dialogs::TPlayDlg>([wave](dz::dialogs::TPlayDlg& dlg) {
            dlg.WaveFileEdit->clear();
            QTest::keyClicks(dlg.WaveFileEdit, QString::fromStdString("\"" + wave + "\""));
            QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
        });
    }
    // A 16-bit PCM wave file as a sound recorder leaves it.
    void Recording(const std::string& file, int hz, double seconds) {
        fs::create_directories(fs::path(file).parent_path());
        const std::string cmd = "sox -D -n -r 8000 -c 1 -b 16 -e signed-integer '" + file + "' synth " +
                                std::to_string(seconds) + " sine " + std::to_string(hz) + " vol 0.5";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // The tones the caller heard until the project hung up. The Qt loop keeps running all the
    // while, as in the program: the service's calls to the live view are answered from it.
    std::vector<int> Heard(int call, uint64_t since) {
        // The capture goes with the call: taken while the announcement still plays.
        if (!Until([&] { return CapturedBytes(call) >= 4400; }, 5ms)) return {};
        const std::string wav = dir_ + "/heard" + std::to_string(call) + ".wav";
        Sim().Captured(call, wav);
        if (!Until([&] { return !Sim().Log(since, "DISCONNECT_IND").empty(); }, 5ms)) return {};
        return sv::test::TonesHeard(sv::test::WaveSamples(wav), {kTones[0].second, kTones[1].second});
    }
    // Offers one call to 700; with the admin program attached its live view is watched.
    void Call(std::vector<double>& setUp, std::vector<double>* firstLine) {
        if (admin_)
            for (auto& r : admin_->form->Rows) r.window->Clear();
        const uint64_t since = LastSeq();
        const auto t0 = Clock::now();
        const int call = Sim().Offer({{"ctrl", 1}, {"called", "700"}, {"calling", "0301234"}});
        ASSERT_GE(call, 0);
        if (admin_) {
            ASSERT_TRUE(Until([&] {
                for (auto& r : admin_->form->Rows)
                    if (r.window->ProtokollListBox->count() > 0) return true;
                return false;
            }));
            firstLine->push_back(Ms(Clock::now() - t0));
        }
        ASSERT_FALSE(Heard(call, since).empty());
        if (admin_) {
            ASSERT_TRUE(Until([&] { return admin_->form->TrayHint == QStringLiteral("Tavrix III (0)"); }));
        }
        setUp.push_back(SetUpMs(since));
    }
    static constexpr std::pair<const char*, int> kTones[] = {{"tona", 660}, {"tonb", 880}};
    pid_t service_ = -1;
    std::unique_ptr<admin::test::Harness> admin_;
};

TEST_F(SuiteBench, SaveToAnsweredCall) {
    Designer d(data_, false);
    dz::TMDIChild* c = nullptr;
    dz::tFileElement& play = Draw(d, c);
    ASSERT_TRUE(fs::exists(data_ + "Hotline/Hotline.trx"));
    StartService();
    std::vector<double> reload, answered, total;
    int wrong = 0;
    for (int i = 0; i < g_runs; ++i) {
        const int next = (i + 1) % 2;
        Announce(d, kTones[next].first);
        Canvas(*c).Open(play);
        const auto t0 = Clock::now();
        Save(*d.form, *c);
        d.form->WaitForReloads();
        const auto t1 = Clock::now();
        const uint64_t since = LastSeq();
        const int call = Sim().Offer({{"ctrl", 1}, {"called", "700"}, {"calling", "0301234"}});
        ASSERT_GE(call, 0);
        ASSERT_TRUE(Sim().WaitFor("connected", call, 20s).has_value());
        const auto t2 = Clock::now();
        reload.push_back(Ms(t1 - t0));
        answered.push_back(Ms(t2 - t1));
        total.push_back(Ms(t2 - t0));
        if (Heard(call, since) != std::vector<int>{kTones[next].second}) ++wrong;
    }
    std::printf("\nsave to answered call (ms)\n\n| path | rounds | median | mean | max |\n|---|---|---|---|---|\n");
    Row("Ctrl+S to the service's reload answer", reload);
    Row("reload answer to the call connected", answered);
    Row("Ctrl+S to the call connected", total);
    std::printf("\ncalls that heard the old announcement: %d of %d\n", wrong, g_runs);
    EXPECT_EQ(wrong, 0);
}

// The calls without the program and those with it alternate, so a change of the machine's load
// falls on both alike. Each round: a call without the program; the program connects; two calls
// with its live view (the first call after a connect kept apart from the next); the program logs
// off (its log-off answered before the next round's call is offered).
TEST_F(SuiteBench, LiveViewBesideNone) {
    {
        Designer d(data_, false);
        dz::TMDIChild* c = nullptr;
        (void)Draw(d, c);
    }
    StartService();
    std::vector<double> without, withFirst, withNext, firstLine;
    for (int i = 0; i < g_runs; ++i) {
        ASSERT_NO_FATAL_FAILURE(Call(without, nullptr));
        admin_ = std::make_unique<admin::test::Harness>();
        ASSERT_TRUE(admin_->Connect());
        ASSERT_NO_FATAL_FAILURE(Call(withFirst, &firstLine));
        ASSERT_NO_FATAL_FAILURE(Call(withNext, &firstLine));
        admin_->form->EndSession();
        ASSERT_TRUE(admin_->WaitEnded());
        admin_.reset();
    }
    std::printf("\ncall set-up with and without the live view, alternating (ms)\n\n"
                "| path | rounds | median | mean | max |\n|---|---|---|---|---|\n");
    Row("set-up, no administration program", without);
    Row("set-up, live view attached, first call after the connect", withFirst);
    Row("set-up, live view attached, second call", withNext);
    Row("offer to the first status line in the live view", firstLine);
    for (const auto& [what, with] : {std::pair{"first call", &withFirst}, std::pair{"second call", &withNext}}) {
        const double ratio = Median(*with) / Median(without);
        std::printf("\nset-up median with (%s) / without: %.3f (%s); means %.3f", what, ratio,
                    ratio <= 1.10 ? "within 10 %" : "ABOVE 10 %", Mean(*with) / Mean(without));
    }
    std::printf("\n");
}

}  // namespace
}  // namespace tavrix::bench

int main(int argc, char** argv) {
    bool ctest = false;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ctest") == 0)
            ctest = true;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            tavrix::bench::g_runs = std::max(1, std::atoi(argv[++i]));
        else
            rest.push_back(argv[i]);
    }
    if (ctest && std::getenv("TAVRIX_BENCH") == nullptr) {
        std::puts("suite_bench: set TAVRIX_BENCH=1 to run it");
        return 77;
    }
    int n = static_cast<int>(rest.size());
    ::testing::InitGoogleTest(&n, rest.data());
    // The figures hold for the load they were taken at.
    double load[3] = {};
    if (getloadavg(load, 3) >= 0) std::printf("suite_bench: load average at the start %.2f\n", load[0]);
    const int rc = RUN_ALL_TESTS();
    if (getloadavg(load, 3) >= 0) std::printf("suite_bench: load average at the end %.2f\n", load[0]);
    return rc;
}
