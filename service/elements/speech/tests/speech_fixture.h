/*
 * Gives each speech test a connected, running line whose engine state, free channels, contexts and
 * dictionaries are plain fields to set. SetUp builds the line and points the process-wide speech
 * tables at the fixture's own; TearDown takes the global settings back. A test makes an element,
 * starts it, hands it results through Heard or other line events, then reads the outcome from the
 * recorded library calls, the status lines and the project state. Reset lets one test run several
 * elements in turn on the same line.
 */
#pragma once
// Event scripts for the speech elements: the voice elements' line on the library stand-in,
// with speech channels of its own, the error constants the speech elements set, the engine's
// context and dictionary lists and the text-to-speech tables filled by the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <thread>

#include "elements_voice_fixture.h"
#include "tts.h"
#include "txElementsSpeech.h"
#include "txServelProcess.h"

namespace tavrix::service::testing {

class SpeechLine : public VoiceLine {
public:
    SpeechLine() {
        int value = 40;
        // The errors get 40 to 43 in the order listed, so no two share a number.
        for (const char* name : {"errSpeech", "errSpeechTimeout", "errSpeechNotRec", "errTextToSpeech"})
            AddInt(name, value++, true);
        // For QX_ASRState, 1 means the call holds no recognition channel; 2 marks a call that
        // holds one.
        for (const char* name : {"QX_ASRState", "QX_TTSState", "QX_ASRConfidence"}) AddInt(name, 1, false);
    }
    bool SpeechEngineReady(bool) const override { return ready; }
    int32_t FreeSpeechSlots(bool) const override { return freeSlots; }
    void ChangeSpeechSlots(bool, int32_t delta) override { freeSlots += delta; }

    bool ready = true;
    int32_t freeSlots = 1;
};

// Takes what a worker posts from its own thread; the test waits for one event code.
class WaitingTarget : public runtime::MessageTarget {
public:
    void post(uint32_t, uintptr_t wParam, intptr_t) override {
        std::lock_guard lock(mu_);
        codes_.push_back(wParam);
        cv_.notify_all();
    }
    // Takes one matching code out of the list, so two waits for the same code need two posts. A
    // code posted before the call counts too; after 20 seconds without a match the result is
    // false.
    bool WaitFor(uintptr_t code) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (auto it = codes_.begin(); it != codes_.end(); ++it)
                if (*it == code) {
                    codes_.erase(it);
                    return true;
                }
            return false;
        });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<uintptr_t> codes_;
};

// Positions matter: "menu" is context 0 and "yesno" context 1, the number a test expects in the
// recogniser call.
class TestTables : public tSpeechTables {
public:
    std::vector<std::string> Contexts() const override { return contexts; }
    std::vector<std::string> Dictionaries() const override { return dictionaries; }
    std::vector<std::string> contexts{"menu", "yesno"};
    std::vector<std::string> dictionaries;
};

class SpeechTest : public VoiceTest {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        int32_t status = 0;
        runtime::BindTelephonyLibrary("", 0, status);
        std::vector<std::string> texts;
        // Text n reads "<n>", so a status line shows which text number was used, whatever the
        // language.
        for (int i = 0; i < 1300; ++i) texts.push_back("<" + std::to_string(i) + ">");
        language_.SetItems(texts);
        speech_ = new SpeechLine();
        // line_ owns the object from here on; speech_ is only a typed view of it for the fields
        // VoiceLine lacks.
        line_.reset(speech_);
        line_->Language = &language_;
        ASSERT_EQ(line_->Create(line_->engine, 1, "speech", "test"), 0);
        line_->SetLineState(lsConnected, "test");
        line_->SetProjectState(psRunning, "test");
        line_->engine.posted.clear();
        SetSpeechTables(&tables_);
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // modifiable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavrix-speech-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        FillTtsTables();
    }
    void TearDown() override {
        // tables_ dies with the fixture, so the global pointer to it must be withdrawn first.
        SetSpeechTables(nullptr);
        ServiceProcess().AsrRecordPath.clear();
        VoiceTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Two engines: "German" (voices Anna, Stefan; mode Standard) and "English" (Mary; Standard).
    static void FillTtsTables() {
        runtime::TtsEngineList.fill(0);
        // Copies four bytes to a byte offset, which works whatever the alignment. Records are 96
        // bytes from offset 92, so the second starts at 188 and its name at 232; the zero fill
        // above ends each name.
        const auto put = [](size_t at, int32_t v) { std::memcpy(&runtime::TtsEngineList[at], &v, 4); };
        put(80, 2);
        const char* names[] = {"German", "English"};
        for (int i = 0; i < 2; ++i) {
            put(92 + 96 * static_cast<size_t>(i), i + 1);
            std::memcpy(&runtime::TtsEngineList[92 + 96 * static_cast<size_t>(i) + 44], names[i],
                        std::strlen(names[i]));
        }
        for (auto& row : runtime::TtsVoiceNames) row.fill({});
        for (auto& row : runtime::TtsModeNames) row.fill({});
        runtime::TtsVoiceNames[0][0] = "Anna";
        runtime::TtsVoiceIds[0][0] = 1;
        runtime::TtsVoiceNames[0][1] = "Stefan";
        runtime::TtsVoiceIds[0][1] = 2;
        runtime::TtsVoiceNames[1][0] = "Mary";
        runtime::TtsVoiceIds[1][0] = 1;
        runtime::TtsModeNames[0][0] = runtime::TtsModeNames[1][0] = "Standard";
        runtime::TtsModeIds[0][0] = runtime::TtsModeIds[1][0] = 1;
    }

    // A fresh start for the next element of a table: nothing pending, nothing recorded.
    void Reset() {
        // Does not touch ready, freeSlots, QX_ASRState or scripted library results: a test that
        // changed them must set them back itself.
        list_.FreeAll();
        line_->status.clear();
        line_->PendingElement = nullptr;
        line_->CurrentElement = nullptr;
        line_->SetProjectState(psRunning, "again");
        line_->SetIntValue("QX_Error", 0);
        while (line_->PopDTMF() != '\0') {
        }
        // Comes last, so that library calls caused by the steps above are not counted for the next
        // element.
        Script([](FakeZelo32& f) { f.calls.clear(); });
    }
    // A recognition result as the line hands it over.
    bool Heard(tElement& e, const std::string& word, int32_t score) {
        // Word and score must be on the line before the event, which carries only its code.
        line_->SetAsrWord(word);
        line_->SetAsrScore(score);
        const bool taken = e.OnLineEvent(runtime::evAsrResult);
        TakeOverWorker(e);
        return taken;
    }
    // Whether recognition runs: the last ZELO32_ON_ASR had a callback.
    bool Recognising() {
        const auto calls = Calls("ZELO32_ON_ASR");
        return !calls.empty() && calls.back().ints[0] == 1;
    }
    int RecognitionStarts() {
        int n = 0;
        for (const auto& c : Calls("ZELO32_ON_ASR")) n += c.ints[0] == 1;
        return n;
    }
    bool EchoOn() {
        const auto calls = Calls("ZELO32_ECHO_CANCEL");
        return !calls.empty() && calls.back().ints[0] == 1;
    }
    bool Ended(const std::string& reason) {
        return line_->ProjectState() == psEnd && line_->ProjectStateReason() == reason;
    }
    bool Failed(const std::string& error) {
        return ErrorName() == error && line_->ProjectState() == psEnd;
    }

    SpeechLine* speech_ = nullptr;
    TestTables tables_;
    std::string dir_;
};

}  // namespace tavrix::service::testing
