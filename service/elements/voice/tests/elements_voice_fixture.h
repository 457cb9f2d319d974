#pragma once
// Event scripts for the voice elements: a line registered with the library stand-in, the
// element under test in a small list with two plain targets, and helpers that feed it line
// events and ticks and read back what reached the library.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "COLanguage.h"
#include "oisdn32_fixture.h"
#include "projects_line_standin.h"
#include "txElementStart.h"
#include "txElementsCore.h"

namespace tavrix::service::testing {

class VoiceLine : public TestLine {
public:
    VoiceLine() {
        // Starting at -1 lets a test tell a 0 stored by the element from a variable never written.
        for (const char* name : {"QX_RecordAbort", "QX_RecordLength", "QX_WaveIndex", "QX_WavePos",
                                 "QX_LineActive"})
            AddInt(name, -1, false);
        runtime::AsStrVar(Variables.NewVar("QX_RecordAbort$", 0, false));
        // The error names get distinct values in list order, errLineStatus 10, errWrongInput 11,
        // errRecWave 12 and so on to 17, so a number in QX_Error leads back to one name.
        int value = 10;
        for (const char* name : {"errLineStatus", "errWrongInput", "errRecWave", "errDTMFCancel",
                                 "errUserCancel", "errNoIntegerInput", "errVariableNotFound",
                                 "errOverwriteConst"})
            AddInt(name, value++, true);
    }
    // Stored names become "/snd/<folder>/<name>.wav": readable in the library's requests.
    std::string WaveFileName(const runtime::tFileRef& Ref) override {
        return waveRoot + "/" + std::to_string(Ref.Folder) + "/" + Ref.Name + ".wav";
    }
    bool KeypadAsDtmf() const override { return keypadAsDtmf; }
    bool DialInfoAsDtmf() const override { return dialInfoAsDtmf; }
    std::string DtmfRecordPath() const override { return recordPath; }
    // Only counted: the line keeps its connected and running state, so a test can still inspect it
    // afterwards.
    void HandleHangUp() override { ++hangUps; }

    bool keypadAsDtmf = false;
    bool dialInfoAsDtmf = false;
    std::string recordPath;
    std::string waveRoot = "/snd";  // a test's folder when its announcements must exist
    int hangUps = 0;
};

class VoiceTest : public runtime::test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        int32_t status = 0;
        runtime::BindTelephonyLibrary("", 0, status);
        std::vector<std::string> texts;
        // Each text shows its own index, so a status line containing "<42>" proves that text 42
        // was picked.
        for (int i = 0; i < 1300; ++i) texts.push_back("<" + std::to_string(i) + ">");
        language_.SetItems(texts);
        line_ = std::make_unique<VoiceLine>();
        line_->Language = &language_;
        ASSERT_EQ(line_->Create(line_->engine, 1, "voice", "test"), 0);
        line_->SetLineState(lsConnected, "test");
        line_->SetProjectState(psRunning, "test");
        // Drops whatever creating the line and setting its states posted, so a test sees only what
        // its element causes.
        line_->engine.posted.clear();
    }
    void TearDown() override {
        // Elements hold raw pointers to the line, so they are freed before it.
        list_.FreeAll();
        line_.reset();
        BindingFixture::TearDown();
    }

    // The element's start, with the reading of its files it hands to a worker taken over.
    void Start(tElement& e) {
        e.Start();
        TakeOverWorker(e);
    }
    // A step that plays once its files were read (a confirmation, a help or error announcement)
    // goes on as the line's event 256 makes it go on.
    void TakeOverWorker(tElement& e) {
        if (!line_->ThreadActive) return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Decided once before polling, since resuming changes what the element waits for. A false
        // result means not ready yet, and the loop tries again after 1 ms. The timeout assertion
        // leaves only this helper; the calling test runs on with the failure recorded.
        const bool step = kit::StepWaits(e);
        while (step ? !kit::ResumeStart(e) : !e.OnLineEvent(256)) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the worker never ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The element under test at index 0, then targets at 1 ("next") and 2 ("other").
    template <class T>
    T& Make(const std::vector<std::string>& params) {
        auto e = std::make_unique<T>();
        // Taken before the move; the heap object stays where it is when the list becomes its
        // owner.
        T& ref = *e;
        list_.Add(std::move(e));
        for (const char* name : {"next", "other"}) {
            auto s = std::make_unique<tStuetzElement>();
            s->Name = name;
            list_.Add(std::move(s));
        }
        tParseContext context;
        ref.ParseParam({"name", "=", "E"}, context);
        // Each string is split at white space, so "a = 1" becomes three tokens and a quoted text
        // with a space is torn apart. The result of ParseParam is dropped, so a rejected parameter
        // goes unnoticed here.
        for (const std::string& p : params) {
            std::istringstream in(p);
            tTokens tokens;
            for (std::string t; in >> t;) tokens.push_back(t);
            ref.ParseParam(tokens, context);
        }
        // Links are resolved only once all three elements are in the list, so that the targets can
        // be found.
        for (int i = 0; i < list_.Count(); ++i) {
            tElement& el = list_.Items(i);
            el.Elements = &list_;
            el.Line = line_.get();
            el.OnStatus = [this](const std::string& t) { line_->StatusOutput(t); };
            el.ResolveLinks();
        }
        return ref;
    }
    tElement* Target(int index) { return &list_.Items(index); }

    // Events as the line hands them over.
    bool Key(tElement& e, char key) {
        // The key is stored first because the event itself carries only its code.
        line_->AddDTMF(key);
        const bool taken = e.OnLineEvent(runtime::evDTMF);
        TakeOverWorker(e);
        return taken;
    }
    // The three values are set on the line before the event, which does not carry them.
    bool Complete(tElement& e, int32_t kind = 0, int32_t result = 0, int32_t value = 0) {
        line_->SetCompleteKind(kind);
        line_->SetCompleteResult(result);
        line_->SetCompleteValue(value);
        const bool taken = e.OnLineEvent(runtime::evComplete);
        TakeOverWorker(e);
        return taken;
    }
    void Ticks(tElement& e, int n) {
        // The worker is taken over after every tick, so reading begun in one tick is done before
        // the next. The return value of TimerTick is ignored, and ticking continues regardless.
        for (int i = 0; i < n; ++i) {
            e.TimerTick();
            TakeOverWorker(e);
        }
    }

    // The names of every list started (stops left out).
    std::vector<std::vector<std::string>> Played() {
        std::vector<std::vector<std::string>> out;
        for (const FakeZelo32Call& c : Calls("ZELO32_SENDWAVE2")) {
            if (c.ints[0] == 0) continue;
            std::vector<std::string> names;
            // Names lie in fixed slots of 256 bytes, each ending at its zero byte: the third one
            // starts at 512.
            for (int64_t i = 0; i < c.ints[0]; ++i)
                names.emplace_back(reinterpret_cast<const char*>(c.block.data() + i * 256));
            out.push_back(names);
        }
        return out;
    }
    int Stops() {
        // Adds 1 for each call with a list count of 0, exactly those that Played skips.
        int n = 0;
        for (const FakeZelo32Call& c : Calls("ZELO32_SENDWAVE2")) n += c.ints[0] == 0;
        return n;
    }
    std::vector<FakeZelo32Call> Recordings() {
        std::vector<FakeZelo32Call> out;
        // A first text of "<null>" marks a stop; calls naming a file are starts.
        for (const FakeZelo32Call& c : Calls("ZELO32_RECWAVE2"))
            if (c.texts[0] != "<null>") out.push_back(c);
        return out;
    }
    int RecordStops() {
        int n = 0;
        for (const FakeZelo32Call& c : Calls("ZELO32_RECWAVE2")) n += c.texts[0] == "<null>";
        return n;
    }
    bool DtmfReportingOn() {
        std::lock_guard lock(fake_->mu);
        return fake_->callbacks.dtmf != nullptr;
    }
    uint32_t DtmfMode() {
        std::lock_guard lock(fake_->mu);
        return fake_->callbacks.dtmfMode;
    }
    void Script(void (*fn)(FakeZelo32&)) {
        std::lock_guard lock(fake_->mu);
        fn(*fake_);
    }

    int64_t Int(const std::string& name) { return line_->IntValue(name); }
    std::string Str(const std::string& name) {
        auto* v = runtime::AsStrVar(line_->Variables.FindVar(name));
        return v ? v->Value.Str() : "<none>";
    }
    std::string ErrorName() { return line_->ErrorName(Int("QX_Error")); }
    // True only between two elements: the target is pending, none is current and the project still
    // runs.
    bool HandedTo(tElement* target) {
        return line_->PendingElement == target && line_->CurrentElement == nullptr &&
               line_->ProjectState() == psRunning;
    }
    bool StatusHas(const std::string& text) {
        for (const std::string& s : line_->status)
            if (s.find(text) != std::string::npos) return true;
        return false;
    }
    // Entries are named by index: 3 gives f0, f1 and f2, and 0 leaves the list empty.
    void AddList(const std::string& name, int entries) {
        auto* v = runtime::AsListVar(line_->Variables.NewVar(name, 2, false));
        for (int i = 0; i < entries; ++i) EXPECT_TRUE(v->Value.Append("f" + std::to_string(i)));
    }

    // Members are destroyed in reverse order, so the language outlives the line that points to it.
    runtime::TAnyLanguage language_;
    std::unique_ptr<VoiceLine> line_;
    tElementList list_;
};

}  // namespace tavrix::service::testing
