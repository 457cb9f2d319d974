/*
 * Maps stored Windows-style paths to native ones, keeps projects in a list sorted by file name,
 * frees large lists on a separate thread and sets worker-thread priorities. A project is found
 * through the sorted names: the index of the name is also the index of its project, so the two
 * collections must change together. Path requests end in MapStoredPath, which fails with ENOENT
 * until a mapper is set. Lists given to FreeBeside wait in one queue behind a mutex, and
 * WaitForFreedBeside blocks until that queue has drained.
 */
#include "txElementProject.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "COLanguage.h"
#include "ParserVars.h"
#include "RunningLog.h"
#include "oisdn32Entries.h"
#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/PathMap.h"
#include "tavrix/platform/SharedLibrary.h"

namespace tavrix::service {

// ---- Shared objects ------------------------------------------------------------------------

tDLLObj::~tDLLObj() {
    if (!Module) return;
    runtime::ZELO32_COMMENT(0, ("FreeLibrary: " + FileName).c_str());
    Module.reset();
}

tProjectServices::~tProjectServices() {
    // ownMapper_ is destroyed only after this body, so the script functions lose their pointer
    // while the mapper still exists. An object that never made a mapper leaves the installed one
    // alone.
    if (ownMapper_) runtime::SetScriptPathMapper(nullptr);
}

void tProjectServices::SetUpPathMapper(const std::string& nativeDataDir, platform::Registry& reg) {
    auto mapper = std::make_unique<platform::PathMapper>(nativeDataDir);
    mapper->loadDriveRoots(reg);
    runtime::SetScriptPathMapper(mapper.get());
    Mapper = mapper.get();
    // Comes last because the assignment destroys a mapper from an earlier call; by now both raw
    // pointers name the new one.
    ownMapper_ = std::move(mapper);
}

std::string tProjectServices::Text(int index) const {
    return Language ? Language->Text(index) : std::string();
}

namespace {

bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && runtime::EqualsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace

bool tProjectServices::NativePath(std::string_view stored, std::string& native) const {
    return MapPath(stored, native).ok();
}

platform::Status tProjectServices::MapPath(std::string_view stored, std::string& native) const {
    return MapStoredPath(Mapper, DataDir, stored, native);
}

platform::Status MapStoredPath(const platform::PathMapper* mapper, std::string_view dataDir, std::string_view stored,
                               std::string& native) {
    if (!mapper) return platform::Status::Error(ENOENT, "path: no path mapper");
    // The data directory's stored form (possibly a network name) is the mapper's base.
    if (!dataDir.empty() && StartsWithIgnoringCase(stored, dataDir)) stored.remove_prefix(dataDir.size());
    // With dataDir "D:\Data\", the stored path "d:\data\Wave\a.wav" arrives here as "Wave\a.wav";
    // a path that does not start with dataDir arrives unchanged.
    platform::Status st = mapper->toNative(stored, native);
    if (st.code() == platform::kSecretsRefused) runtime::RunningLog(st.message());
    return st;
}

// ---- Project list --------------------------------------------------------------------------

int tProjectNames::Compare(const std::string& item, const std::string& key) const {
    return runtime::UpperAscii(item).compare(runtime::UpperAscii(key));
}

const std::string& tProjektListe::Names(int index) const { return names_.Items(index); }

int tProjektListe::IndexOf(std::string_view fileName) const {
    int index = 0;
    // The index Search writes counts only on a hit; a miss becomes -1.
    return names_.Search(std::string(fileName), index) ? index : -1;
}

tProjektObj* tProjektListe::Find(std::string_view fileName) {
    const int index = IndexOf(fileName);
    return index < 0 ? nullptr : &Projekte.Items(index);
}

tProjektObj* tProjektListe::Enter(std::unique_ptr<tProjektObj> project) {
    if (!project) return nullptr;
    // The key is a copy of FileName, so changing FileName after entry neither renames nor re-sorts
    // the project in this list.
    auto name = std::make_unique<std::string>(project->FileName);
    const int index = names_.Insert(name);
    if (index < 0) return nullptr;
    tProjektObj* p = project.get();
    // Uses the position the name was given; any other would make Find return the wrong project.
    // The list owns the project from here, and p is only borrowed.
    Projekte.InsertAt(index, std::move(project));
    return p;
}

void tProjektListe::Loeschen() {
    Projekte.FreeAll();
    // The names must go with the projects, or IndexOf would return positions that no longer exist
    // in Projekte.
    names_.FreeAll();
    UsesSpeechRecognition = UsesTextToSpeech = UsesConference = false;
    UsesPopUp = UsesACD = UsesHomeBus = false;
}

void tProjektListe::TakeFrom(tProjektListe& other) {
    // Each exchange leaves a new empty collection in other, so other can be filled again.
    Projekte = std::exchange(other.Projekte, {});
    names_ = std::exchange(other.names_, {});
}

namespace {

// Up to this many elements a list is freed, or copied, in less time than a thread's start.
constexpr size_t kElementsAtOnce = 200;

// A queue with one consumer thread; mutex_ guards queue_, freeing_ and started_. A
// shared_ptr<void> keeps the deleter of the object it was made for, so lists and their holders of
// any type can share the queue.
class tFreer {
public:
    // Takes held by reference so that it is moved only once a thread exists. If the thread cannot
    // start, held stays with the caller and started_ stays false, so the next call tries again.
    void Add(std::shared_ptr<void>& held) {
        std::lock_guard lock(mutex_);
        if (!started_) {
            try {
                // One thread for the process's life: lists are let go at every big call's end.
                std::thread([this] { Run(); }).detach();
            } catch (const std::system_error&) {
                return;  // freed by the caller, as before
            }
            started_ = true;
        }
        queue_.push_back(std::move(held));
        added_.notify_one();
    }

    void Wait() {
        std::unique_lock lock(mutex_);
        if (queue_.empty() && !freeing_) return;
        lock.unlock();
        const platform::ScopedBlockingCall blocking("projects freed");
        // The queue may have drained while the mutex was released, so the wait tests the condition
        // again before sleeping. Items added during the wait are waited for too.
        lock.lock();
        freed_.wait(lock, [this] { return queue_.empty() && !freeing_; });
    }

private:
    [[noreturn]] void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            added_.wait(lock, [this] { return !queue_.empty(); });
            std::shared_ptr<void> held = std::move(queue_.front());
            queue_.pop_front();
            // Set before the mutex is released: between the pop and the end of the reset the queue
            // can be empty, and Wait would otherwise return with an object still being freed.
            freeing_ = true;
            lock.unlock();
            // Runs without the mutex, so a long destructor does not hold up Add on the engine
            // thread.
            held.reset();
            lock.lock();
            freeing_ = false;
            freed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable added_, freed_;
    std::deque<std::shared_ptr<void>> queue_;
    bool freeing_ = false;
    bool started_ = false;
};

// Never destroyed: a list may still be freed while the process ends.
tFreer& Freer() {
    static auto* freer = new tFreer;
    return *freer;
}

}  // namespace

bool ManyElements(const tProjektListe& projects) {
    size_t elements = 0;
    for (const tProjektObj& p : projects.Projekte) {
        p.ForEachElement([&](const tElement&) { ++elements; });
        // Tested after each project, so counting stops early on big lists. Projects of 150 and 51
        // elements give 201 and true; exactly 200 in total gives false.
        if (elements > kElementsAtOnce) return true;
    }
    return false;
}

// Pass the last hold with std::move. While another shared_ptr to the object remains, the thread
// only drops a count, and the object is freed wherever that other hold ends.
void FreeBeside(std::shared_ptr<void> held) {
    if (held) Freer().Add(held);
}

void WaitForFreedBeside() { Freer().Wait(); }

// ---- Project -------------------------------------------------------------------------------

namespace {

size_t AfterLastSeparator(std::string_view path) {
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string_view::npos ? 0 : sep + 1;
}

}  // namespace

tProjektObj::tProjektObj(std::string fileName) : FileName(std::move(fileName)) {
    // Name is declared before FileName and so initialised first; it can be derived from FileName
    // only here in the body. The folder is cut off before the dot is sought, so
    // "Sales.old\Day.v2.prj" gives "Day.v2" and a dot in a folder name does no harm.
    Name = FileName.substr(AfterLastSeparator(FileName));
    if (const size_t dot = Name.rfind('.'); dot != std::string::npos) Name.resize(dot);
}

std::string tProjektObj::Folder() const { return FileName.substr(0, AfterLastSeparator(FileName)); }

std::string tProjektObj::FolderIn(const std::string& dataDir) const { return StoredPathIn(dataDir, Folder()); }

bool IsAbsoluteStoredPath(const std::string& stored) {
    // A drive without a root, such as "C:x", also counts as absolute.
    return !stored.empty() && (stored[0] == '\\' || stored[0] == '/' || (stored.size() >= 2 && stored[1] == ':'));
}

std::string StoredPathIn(const std::string& folder, const std::string& stored) {
    // Plain joining: folder must bring its own trailing separator, and an empty stored path gives
    // folder itself.
    return IsAbsoluteStoredPath(stored) ? stored : folder + stored;
}

// ---- Worker-thread priorities ---------------------------------------------------------------

tThreadPriority ThreadPriorityOf(int32_t Setting) {
    // The range is checked before the cast because ApplyThreadPriority uses the value as an index
    // into a table of seven entries.
    if (Setting < 0 || Setting > 6) return tThreadPriority::Idle;
    return static_cast<tThreadPriority>(Setting);
}

bool ApplyThreadPriority(tThreadPriority Priority) {
    sched_param param{};
    if (Priority == tThreadPriority::Idle)
        return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
    // Leaves SCHED_IDLE if an earlier call set it, since the nice value set below has its graded
    // effect only in the normal scheduler.
    if (pthread_setschedparam(pthread_self(), SCHED_OTHER, &param) != 0) return false;
    // Time-critical stays in the normal scheduler at its highest weight: a worker that spins
    // must never starve the engine thread.
    static constexpr int kNice[] = {0, 10, 5, 0, -5, -10, -20};
    // On Linux a thread id given with PRIO_PROCESS changes that thread alone. The index is the
    // enum's value: Highest is 5 and gives -10; entry 0 is not reached, as Idle has returned
    // above.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice[static_cast<int>(Priority)]) == 0;
}

}  // namespace tavrix::service
