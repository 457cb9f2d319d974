// The DLL call element against a library built for the tests: every parameter kind and result
// type on the engine thread and in a worker, argument order, failures, and a worker call that
// outlives its call.
#include <sys/stat.h>
#include <dlfcn.h>

#include <filesystem>
#include <fstream>

#include "EngineLoop.h"
#include "TxparseFuncs.h"
#include "elements_dll_fixture.h"
#include "txElementKit.h"
#include "txElementStart.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::service::testing {
namespace {

namespace rt = tavrix::runtime;

class DllTest : public ElementsDllTest {
protected:
    void SetUp() override {
        ElementsDllTest::SetUp();
        lib_ = platform::SharedLibrary::open(DLL_TESTLIB_PATH);
        ASSERT_TRUE(lib_);
        SetInt("N", 5);
        SetStr("S$", "abc");
        SetList("L!", {"eins", "zwei"});
        SetInt("I64", 7);
        SetInt("X", 1);
    }
    void TearDown() override {
        main_->Elements.FreeAll();
        ElementsDllTest::TearDown();
    }

    tDLLElement& Dll(std::vector<std::string> lines, bool inThread) {
        main_->Elements.FreeAll();
        lines.push_back("dllname = TEST.DLL");
        lines.push_back("goto 2");
        if (inThread) lines.push_back("thread_execute");
        auto& d = Add<tDLLElement>(lines);
        Add<tStuetzElement>();
        Link();
        d.ModuleRef = lib_;
        d.Module = lib_.get();
        line_->SetProjectState(psRunning, "test");
        line_->SetIntValue("QX_Error", 0);
        line_->PendingElement = nullptr;
        return d;
    }
    // Start, and in worker mode the completion as the line hands it over.
    void Run(tDLLElement& d) {
        d.Start();
        if (!d.InThread) return;
        EXPECT_TRUE(line_->ThreadActive);
        ASSERT_TRUE(target_.WaitForCompletion());
        d.OnLineEvent(256);
        EXPECT_FALSE(line_->ThreadActive);
    }
    bool WentOn() { return line_->PendingElement == &main_->Elements.Items(1); }

    std::shared_ptr<platform::SharedLibrary> lib_;
};

struct KindCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::pair<const char*, std::string>> expected;
};

const KindCase kKindCases[] = {
    {"int", {"function = k0", "param1 = N 0", "return = R"}, {{"R", "6"}}},
    {"int_ref", {"function = k1", "param1 = N 1", "return = R"}, {{"N", "-1"}, {"R", "0"}}},
    {"short", {"function = k2", "param1 = S$ 2", "return = R"}, {{"R", "3097"}}},
    {"short_ref", {"function = k3", "param1 = S$ 3"}, {{"S$", "abc!"}}},
    {"long", {"function = k4", "param1 = S$ 4", "return = R"}, {{"R", "3"}}},
    {"long_ref", {"function = k5", "param1 = S$ 5", "return = R"}, {{"S$", "<abc>"}, {"R", "5"}}},
    {"list", {"function = k6", "param1 = L! 6", "return = R"}, {{"R", "204"}}},
    {"list_ref", {"function = k7", "param1 = L! 7", "return = R"}, {{"L!", "eins|zwei|EINS"}, {"R", "3"}}},
    {"cstr", {"function = k8", "param1 = S$ 8", "return = R"}, {{"R", "3"}}},
    {"cstr_ref", {"function = k9", "param1 = S$ 9 1000"}, {{"S$", std::string(999, 'a')}}},
    {"cstrlist", {"function = k10", "param1 = L! 10", "return = R"}, {{"R", "2"}}},
    {"cstrlist_ref", {"function = k11", "param1 = L! 11 50"}, {{"L!", "x|yy"}}},
    {"int64", {"function = k12", "param1 = I64 12", "return = R", "return_type 6"}, {{"R", "14"}}},
    {"int64_ref", {"function = k13", "param1 = I64 13"}, {{"I64", "21"}}},
    {"res_int", {"function = k0", "param1 = 41 0", "return = R", "return_type 0"}, {{"R", "42"}}},
    {"res_short", {"function = r1", "return = T$", "return_type 1"}, {{"T$", "kurz"}}},
    {"res_long", {"function = r2", "return = T$", "return_type 2"}, {{"T$", "lang"}}},
    {"res_list", {"function = r3", "return = M!", "return_type 3"}, {{"M!", "a|b|c"}}},
    {"res_cstr", {"function = r4", "return = T$", "return_type 4"}, {{"T$", "ctext"}}},
    {"res_cstrlist", {"function = r5", "return = M!", "return_type 5"}, {{"M!", "p|q"}}},
    {"res_int64", {"function = r6", "return = R", "return_type 6"}, {{"R", "6442450944"}}},
    // Parameter 1 empty: two arguments; call type 1 keeps the order, 0 reverses it.
    {"stdcall", {"function = two", "param2 = 2 0", "param3 = 3 0", "return = R", "call_type 1"}, {{"R", "23"}}},
    {"pascal", {"function = two", "param2 = 2 0", "param3 = 3 0", "return = R", "call_type 0"}, {{"R", "32"}}},
};

class DllKindTest : public DllTest, public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(DllKindTest, ValuesReachTheFunctionAndComeBackExactly) {
    const auto [index, inThread] = GetParam();
    const KindCase& c = kKindCases[index];
    SCOPED_TRACE(c.name);
    auto& d = Dll(c.lines, inThread);
    Run(d);
    EXPECT_EQ(Error(), "0") << Reason();
    EXPECT_TRUE(WentOn());
    for (const auto& [name, value] : c.expected) EXPECT_EQ(Value(name), value) << name;
}

INSTANTIATE_TEST_SUITE_P(EveryKindBothWays, DllKindTest,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kKindCases)),
                                            ::testing::Bool()));

TEST_F(DllTest, AShortStringNamedLikeAFolderVariableMovesThatFolder) {
    SetStr("qx_wavedir$", "neu\\");
    auto& d = Dll({"function = k3", "param1 = qx_wavedir$ 3"}, false);
    Run(d);
    EXPECT_EQ(main_->WaveDirs[0], "neu\\!");
    EXPECT_EQ(line_->WaveFileName(tFileRef{"ansage", 0}), "neu\\!ansage.wav");
}

TEST_F(DllTest, FailuresLeaveWithTheirReasons) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        bool unloaded;
        const char* error;
        const char* reason;
    } cases[] = {
        {"not loaded", {"function = k0"}, true, "errDLL", "error/DLL:TEST.DLL, LoadLibrary:126"},
        {"letter case", {"function = K0"}, false, "errDLL", "error/<210>K0"},
        {"bad param", {"function = k0", "param2 = 1+ 0"}, false, "errWrongExpr", "error/[2]=1+: 1+[2]"},
        {"const ref", {"function = k1", "param1 = C 1"}, false, "errWrongExpr", "error/[1]=C: C[10]"},
        {"return kind", {"function = k0", "param1 = 1 0", "return = L!", "return_type 0"}, false,
         "errWrongExpr", "error/L!: 3"},
        {"error value", {"function = k0", "param1 = 4 0", "return = R", "error = R"}, false, "errUser",
         "error/<354>: 5"},
        {"error invalid", {"function = k0", "param1 = 4 0", "error = (("}, false, "errWrongExpr",
         "error/<353>"},
    };
    for (const auto& c : cases) {
        for (bool inThread : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inThread ? " worker" : ""));
            auto& d = Dll(c.lines, inThread);
            if (c.unloaded) {
                d.Module = nullptr;
                d.ModuleRef.reset();
                d.LoadError = 126;
            }
            const bool runs = std::string(c.error) == "errUser" || std::string(c.name) == "error invalid";
            if (runs) Run(d);
            else d.Start();
            EXPECT_EQ(Error(), c.error);
            EXPECT_EQ(Reason(), c.reason);
        }
    }
    EXPECT_EQ(Value("R"), "5");  // written before the "error" expression said no
}

// The error expression reads what the call wrote; one that outgrows the engine's slice goes on
// on the worker, the line waiting, and its outcome follows with the worker's completion.
TEST_F(DllTest, ALongErrorExpressionGoesOnOnTheWorkerAndItsOutcomeFollows) {
    rt::BuildFunctionTable();
    rt::EngineLoop loop;
    loop.AttachToCurrentThread();
    SetStr("Big$", std::string(size_t{8} << 20, 'a'));
    const struct {
        const char* expr;
        const char* error;
        const char* reason;
        bool wentOn;
    } cases[] = {
        {"Length(replaceall(Big$,\"a\",\"bb\"))-16777216", "0", "", true},
        {"Length(replaceall(Big$,\"a\",\"bb\"))-16777216+R", "errUser", "error/<354>: 6", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        line_->SetIntValue("QX_Error", 0);
        auto& d = Dll({"function = k0", "param1 = N 0", "return = R", std::string("error = ") + c.expr}, false);
        d.Start();
        EXPECT_TRUE(line_->ThreadActive) << "evaluated whole on the engine";
        EXPECT_EQ(Value("R"), "6");  // written before the expression
        ASSERT_TRUE(target_.WaitForCompletion());
        EXPECT_TRUE(kit::ResumeStart(d));
        EXPECT_FALSE(line_->ThreadActive);
        EXPECT_EQ(Error(), c.error);
        if (*c.reason) {
            EXPECT_EQ(Reason(), c.reason);
        }
        EXPECT_EQ(WentOn(), c.wentOn);
    }
}

TEST_F(DllTest, AWriteBackThatFailsStopsThereWithNothingAfterIt) {
    EXPECT_TRUE(rt::AsStrVar(line_->Variables.NewVar("K$", 2, true))->Value.Set("fest"));
    // Reversed order: k1 gets parameter 2 (X) and writes -1 into its copy; parameter 1 is
    // written back first and fails, so X keeps its value and "error" is never evaluated.
    auto& d = Dll({"function = k1", "param1 = K$ 9", "param2 = X 1", "error = 1", "call_type 0"},
                  false);
    Run(d);
    EXPECT_EQ(Error(), "errOverwriteConst");
    EXPECT_EQ(Reason(), "error/K$: 10");
    EXPECT_EQ(Value("X"), "1");
    EXPECT_FALSE(WentOn());
}

TEST_F(DllTest, AnExceptionFailsAtOnceOnTheEngineThreadAndAtTheCompletionInAWorker) {
    // The library's own message, or ours in German for an exception that carries none.
    const struct {
        const char* function;
        const char* reason;
    } cases[] = {{"throws", "error/<1042>kaputt"}, {"throws_other", "error/<1042>unbekannte Ausnahme"}};
    for (const auto& c : cases) {
        auto& d = Dll({std::string("function = ") + c.function}, false);
        d.Start();
        EXPECT_EQ(Error(), "errDLL") << c.function;
        EXPECT_EQ(Reason(), c.reason);
        EXPECT_FALSE(line_->ThreadActive);

        auto& w = Dll({std::string("function = ") + c.function}, true);
        w.Start();
        EXPECT_EQ(Error(), "0") << c.function;
        ASSERT_TRUE(target_.WaitForCompletion());
        w.OnLineEvent(256);
        EXPECT_EQ(Error(), "errDLL") << c.function;
        EXPECT_EQ(Reason(), c.reason);
    }
}

std::mutex gUnloadLock;
std::condition_variable gUnloadWake;
bool gUnloaded = false;
bool gWaiting = false;
bool gReleased = false;
void Unloaded() {
    std::lock_guard lock(gUnloadLock);
    gUnloaded = true;
    gUnloadWake.notify_all();
}
void Latch() {
    std::unique_lock lock(gUnloadLock);
    gWaiting = true;
    gUnloadWake.notify_all();
    gUnloadWake.wait(lock, [] { return gReleased; });
}

TEST_F(DllTest, AWorkerThatOutlivesItsCallKeepsTheLibraryAndWritesNothing) {
    lib_->function<void (*)(void (*)())>("set_unload_hook")(Unloaded);
    lib_->function<void (*)(void (*)())>("set_latch")(Latch);
    auto& d = Dll({"function = wait_latch", "param1 = N 1", "return = R"}, true);
    d.Start();
    {
        std::unique_lock lock(gUnloadLock);
        ASSERT_TRUE(gUnloadWake.wait_for(lock, std::chrono::seconds(20), [] { return gWaiting; }));
    }
    // The call ends: the element copies go, and so does every hold of the line and the test.
    main_->Elements.FreeAll();
    lib_.reset();
    void* still = ::dlopen(DLL_TESTLIB_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(still, nullptr);
    ::dlclose(still);
    {
        std::lock_guard lock(gUnloadLock);
        gReleased = true;
        gUnloadWake.notify_all();
    }
    {
        std::unique_lock lock(gUnloadLock);
        ASSERT_TRUE(gUnloadWake.wait_for(lock, std::chrono::seconds(20), [] { return gUnloaded; }));
    }
    EXPECT_EQ(target_.Completions(), 0u);
    EXPECT_EQ(Value("N"), "5");
    EXPECT_EQ(Value("R"), "<none>");

    // The next call on the line runs undisturbed.
    lib_ = platform::SharedLibrary::open(DLL_TESTLIB_PATH);
    auto& next = Dll({"function = k0", "param1 = N 0", "return = R"}, true);
    Run(next);
    EXPECT_EQ(Value("R"), "6");
    EXPECT_TRUE(WentOn());
}


// Calls left behind by given-up calls are bounded: past the bound a call for a thread of its own
// is refused with the reason and starts nothing; a call on the engine thread is no such work.
TEST_F(DllTest, PastTheBoundOnCallsLeftBehindAWorkerCallIsRefused) {
    kit::tLeftBehind& bound = kit::LeftBehindDllCalls();
    int filled = 0;
    for (; !bound.Full(); ++filled) bound.Leave();
    auto& w = Dll({"function = k0", "param1 = N 0", "return = R"}, true);
    w.Start();
    EXPECT_FALSE(line_->ThreadActive);
    EXPECT_EQ(Error(), "errDLL");
    // The count may fall meanwhile: another test's worker that outlived its call may end now.
    EXPECT_EQ(Reason().rfind("error/DLL-Aufrufe abgelehnt: ", 0), 0u) << Reason();
    const std::string tail = " von h\xF6" "chstens " + std::to_string(bound.Limit()) + " laufen noch f\xFC" "r aufgegebene Anrufe";
    EXPECT_TRUE(Reason().ends_with(tail)) << Reason();
    EXPECT_EQ(Value("R"), "<none>");
    EXPECT_EQ(target_.Completions(), 0u);

    auto& d = Dll({"function = k0", "param1 = N 0", "return = R"}, false);
    Run(d);
    EXPECT_EQ(Value("R"), "6");
    for (; filled > 0; --filled) bound.Ended();
}

// The line's loading of its projects' libraries, from a project file: one load per library
// name, and every element naming a library that is missing carries the system's code.
TEST_F(ElementsDllTest, TheLineLoadsEachLibraryOfItsProjectsOnceAndEveryElementOfAMissingOneHas126) {
    ASSERT_TRUE(platform::Registry::instance().setString(platform::RegRoot::LocalMachine,
                                                         "Software\\Morvane\\Tavrix\\Libraries",
                                                         "TEST.DLL", DLL_TESTLIB_PATH));
    const std::string data = dir_ / "data";
    std::filesystem::create_directories(data + "/f");
    std::string text = "project 'f'\r\nelement 1 of start_type\r\nend\r\n";
    int number = 2;
    // A file in the project's folder that is no library, and a pipe in that place.
    std::filesystem::create_directories(data + "/f/misc");
    std::ofstream(data + "/f/misc/Broken.dll") << "no library";
    ASSERT_EQ(::mkfifo((data + "/f/misc/Pipe.dll").c_str(), 0600), 0);
    const std::string broken = data + "/f/misc/Broken.dll", pipe = data + "/f/misc/Pipe.dll";
    // A name the machine maps to a file that is no library.
    ASSERT_TRUE(platform::Registry::instance().setString(platform::RegRoot::LocalMachine,
                                                         "Software\\Morvane\\Tavrix\\Libraries",
                                                         "Mapped.dll", broken));
    for (const std::string& lib : {std::string("Missing.dll"), std::string("Missing.dll"), std::string("TEST.DLL"),
                                   std::string("TEST.DLL"), broken, pipe, std::string("Mapped.dll")})
        text += "element " + std::to_string(number++) + " of dll_type\r\n  dllname = " + lib +
                "\r\n  function = k0\r\nend\r\n";
    std::ofstream(data + "/f/f.trx", std::ios::binary) << text << "end_project\r\n\r\n";
    platform::PathMapper mapper(data);
    tProjectServices services;
    services.DataDir = "C:\\Tavrix\\";
    services.Mapper = &mapper;
    services.Language = &language_;
    int32_t count = 0;
    std::string error;
    ASSERT_TRUE(tProjektObj::LoadFromFile(std::make_unique<tProjektObj>("f\\f.trx"), line_->Projects, count,
                                          error, services))
        << error;

    line_->LoadElementDlls();
    std::vector<tDLLElement*> dlls;
    for (tProjektObj& p : line_->Projects.Projekte)
        p.ForEachElement([&](tElement& e) {
            if (auto* d = dynamic_cast<tDLLElement*>(&e)) dlls.push_back(d);
        });
    ASSERT_EQ(dlls.size(), 7u);
    EXPECT_EQ(dlls[0]->LoadRefusal, "Missing.dll: wurde nicht gefunden");
    EXPECT_EQ(dlls[4]->LoadRefusal, broken + ": ist keine ladbare Bibliothek");
    EXPECT_EQ(dlls[6]->LoadRefusal, "Mapped.dll (" + broken + "): ist keine ladbare Bibliothek");
    EXPECT_TRUE(dlls[5]->LoadRefusal.starts_with(pipe + ": ")) << dlls[5]->LoadRefusal;
    EXPECT_EQ(dlls[5]->LoadRefusal.find("nicht gefunden"), std::string::npos) << dlls[5]->LoadRefusal;
    for (tDLLElement* d : {dlls[0], dlls[1]}) {
        EXPECT_EQ(d->Module, nullptr);
        EXPECT_EQ(d->LoadError, 126) << d->Name;
    }
    ASSERT_NE(dlls[2]->Module, nullptr);
    EXPECT_EQ(dlls[2]->Module, dlls[3]->Module);
    EXPECT_EQ(dlls[3]->LoadError, 0);
    EXPECT_EQ(line_->Dlls.size(), 5u);
    EXPECT_EQ(line_->CountStatus("<37>Missing.dll<38>126"), 1);

    // A missing library's element leaves with the code whichever element it is.
    line_->Project = &line_->Projects.Projekte.Items(line_->Projects.Projekte.Count() - 1);
    line_->SetProjectState(psRunning, "test");
    dlls[1]->Line = line_.get();  // as the copy for a call has it
    dlls[1]->Start();
    EXPECT_EQ(Error(), "errDLL");
    EXPECT_EQ(Reason(), "error/DLL:Missing.dll, LoadLibrary:126 (Missing.dll: wurde nicht gefunden)");
}

}  // namespace
}  // namespace tavrix::service::testing
