#pragma once
// The dialog fixture with the engine stand-in loaded as the speech-recognition engine: two
// languages ("Deutsch" with three classes, "English" with two) and two contexts.
#include <QtWidgets/QListWidget>

#include <dlfcn.h>

#include "AsrOperations.h"
#include "Codec.h"
#include "DialogsTestSupport.h"
#include "FakeAsrStore.h"
#include "asrapi.h"

namespace tavrix::designer::dialogs::test {

// The CP1252 bytes of a UTF-8 text, as the message boxes get them.
inline std::string Cp(const char* utf8) { return gui::FromQString(QString::fromUtf8(utf8)).bytes; }

class AsrDialogsTest : public DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        library_ = ::dlopen(FAKE_ASR_STORE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << ::dlerror();
        store = reinterpret_cast<FakeAsrStore* (*)()>(::dlsym(library_, "fake_asr_store"))();
        Seed();
        ASSERT_EQ(runtime::LoadAsrEngine(FAKE_ASR_STORE_PATH), 0);
        ctx.AsrDatabase = store->database;
    }
    void Seed() {
        store->Reset();
        store->languages = {"Deutsch", "English"};
        store->classes["Deutsch"] = {"Ziffern", "Allgemein", "Befehle"};
        store->classes["English"] = {"General", "Digits"};
        store->contexts = {{"Bestellung", "English", "General", {"yes", "no"}},
                           {"Zahlen", "Deutsch", "Allgemein", {"eins", "zwei", "drei"}}};
    }
    void TearDown() override {
        runtime::UnloadAsrEngine();
        if (library_) ::dlclose(library_);
        DialogsTest::TearDown();
    }
    static std::vector<std::string> Items(const QListWidget* list) {
        std::vector<std::string> items;
        for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
        return items;
    }
    std::vector<std::string> Args(const char* entry, size_t n = 0) const {
        const auto calls = store->CallsOf(entry);
        return n < calls.size() ? calls[n]->args : std::vector<std::string>{};
    }

    FakeAsrStore* store = nullptr;

private:
    void* library_ = nullptr;
};

}  // namespace tavrix::designer::dialogs::test
