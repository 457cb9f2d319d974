#include "txRecDefLists.h"

#include <fmt/format.h>

#include <memory>

namespace tavrix::runtime {

// ---- tEventTimers ------------------------------------------------------------------------

int tEventTimers::Find(const std::string& name) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i).Name == name) return i;
    return -1;
}

std::string tEventTimers::Refusal(const std::string& name, const std::string& eventName,
                                 const std::string& eventText) const {
    auto tooLong = [](const char* what, size_t bytes, size_t bound) {
        return fmt::format("{} zu lang: {} Bytes (h\xf6" "chstens {})", what, bytes, bound);
    };
    if (name.size() > MaxTimerNameBytes) return tooLong("Name des Timers", name.size(), MaxTimerNameBytes);
    if (eventName.size() > MaxTimerNameBytes) return tooLong("Ereignis des Timers", eventName.size(), MaxTimerNameBytes);
    if (eventText.size() > MaxTimerTextBytes) return tooLong("Text des Timers", eventText.size(), MaxTimerTextBytes);
    if (Count() >= MaxEventTimers && Find(name) < 0)
        return fmt::format("Zu viele Timer: {} (h\xf6" "chstens {})", Count() + 1, MaxEventTimers);
    return {};
}

bool tEventTimers::SetTimer(const std::string& name, const std::string& eventName, int32_t ticks,
                            bool repeat, const std::string& eventText, int32_t eventValue) {
    if (!Refusal(name, eventName, eventText).empty()) return false;
    const int i = Find(name);
    tTimerEntry& e = i >= 0 ? Items(i) : Items(Add(std::make_unique<tTimerEntry>()));
    e.Name = name;
    e.EventName = eventName;
    e.EventText = eventText;
    e.EventValue = eventValue;
    e.Interval = ticks;
    e.Remaining = ticks;
    e.Repeat = repeat;
    return true;
}

bool tEventTimers::KillTimer(const std::string& name) {
    const int i = Find(name);
    if (i < 0) return false;
    AtFree(i);
    return true;
}

bool tEventTimers::Clear() {
    FreeAll();
    return true;
}

bool tEventTimers::Tick(std::string& eventName, int32_t& eventValue, std::string& eventText) {
    for (int i = 0; i < Count(); ++i) {
        tTimerEntry& e = Items(i);
        if (--e.Remaining != 0) continue;
        eventName = e.EventName;
        eventValue = e.EventValue;
        eventText = e.EventText;
        if (e.Repeat) e.Remaining = e.Interval;
        else AtFree(i);
        return true;
    }
    return false;
}

// ---- tDBParams ---------------------------------------------------------------------------

void tDBParams::SetParams(const std::string& name, const std::string& userName,
                          const std::string& password, int32_t dbType,
                          const std::string& connectionName, uint16_t port, uint16_t connectionKind) {
    tDBParamEntry* e = nullptr;
    for (auto& item : *this)
        if (item.Name == name) e = &item;
    if (!e) e = &Items(Add(std::make_unique<tDBParamEntry>()));
    e->Name = name;
    e->UserName = userName;
    e->Password = password;
    e->DBType = dbType;
    e->ConnectionName = connectionName;
    e->Port = port;
    e->ConnectionKind = connectionKind;
    e->Valid = true;
}

bool tDBParams::GetParams(const std::string& name, std::string& userName, std::string& password,
                          int32_t& dbType, std::string& connectionName, uint16_t& port,
                          uint16_t& connectionKind) const {
    userName.clear();
    password.clear();
    for (const auto& e : *this) {
        if (e.Name != name) continue;
        userName = e.UserName;
        password = e.Password;
        dbType = e.DBType;
        connectionName = e.ConnectionName;
        port = e.Port;
        connectionKind = e.ConnectionKind;
        return true;
    }
    return false;
}

// ---- tEvents -----------------------------------------------------------------------------

std::string HeldEventsFull() {
    return fmt::format("Zu viele zur\xfc" "ckgehaltene Ereignisse (h\xf6" "chstens {}, zusammen {} Bytes)", MaxHeldEvents,
                       MaxHeldEventBytes);
}

int tEvents::Push(const std::string& eventName, const std::string& text, int32_t value,
                  const std::string& text2, const std::string& text3, int32_t number) {
    const size_t bytes = eventName.size() + text.size() + text2.size() + text3.size();
    if (Count() >= MaxHeldEvents || bytes > MaxHeldEventBytes - bytes_) return -1;
    Add(std::make_unique<tEventEntry>(tEventEntry{eventName, text, value, text2, text3, number}));
    bytes_ += bytes;
    return 0;
}

bool tEvents::Pop(std::string& eventName, std::string& text, int32_t& value, std::string& text2,
                  std::string& text3, int32_t& number) {
    if (Empty()) return false;
    std::unique_ptr<tEventEntry> e = Take(0);
    bytes_ -= e->EventName.size() + e->Text.size() + e->Text2.size() + e->Text3.size();
    eventName = std::move(e->EventName);
    text = std::move(e->Text);
    value = e->Value;
    text2 = std::move(e->Text2);
    text3 = std::move(e->Text3);
    number = e->Number;
    return true;
}

bool tEvents::Clear() {
    FreeAll();
    bytes_ = 0;
    return true;
}

// ---- tKonferenzen ------------------------------------------------------------------------

int tKonferenzen::Find(const std::string& name) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i).Name == name) return i;
    return -1;
}

std::string tKonferenzen::NewRefusal(const std::string& name) const {
    if (name.size() > MaxConferenceNameBytes)
        return fmt::format("Name der Konferenz zu lang: {} Bytes (h\xf6" "chstens {})", name.size(),
                           MaxConferenceNameBytes);
    if (Count() >= MaxConferences && Find(name) < 0)
        return fmt::format("Zu viele Konferenzen: {} (h\xf6" "chstens {})", Count() + 1, MaxConferences);
    return {};
}

int tKonferenzen::Join(const std::string& name, int32_t lineNumber, int32_t mode,
                       std::vector<tKonfMember>& others) {
    if (!NewRefusal(name).empty()) return -2;
    const int i = Find(name);
    if (i < 0) {
        auto k = std::make_unique<tKonfEntry>();
        k->Name = name;
        k->Count = 1;
        k->Members[0] = {lineNumber, mode};
        Add(std::move(k));
        return 0;
    }
    tKonfEntry& k = Items(i);
    bool member = false;
    for (int m = 0; m < k.Count; ++m)
        if (k.Members[m].LineNumber == lineNumber) member = true;
    // A full conference has no slot for one more member.
    if (!member && k.Count >= tKonfEntry::MaxMembers) return -1;
    others.clear();
    for (int m = 0; m < k.Count; ++m) {
        if (k.Members[m].LineNumber == lineNumber) k.Members[m].Mode = mode;
        else others.push_back(k.Members[m]);
    }
    if (member) return k.Count - 1;
    k.Members[k.Count] = {lineNumber, mode};
    return k.Count++;
}

bool tKonferenzen::RemoveMember(int index, int32_t lineNumber) {
    tKonfEntry& k = Items(index);
    for (int m = 0; m < k.Count; ++m) {
        if (k.Members[m].LineNumber != lineNumber) continue;
        if (k.Count == 1) {
            AtFree(index);
        } else {
            k.Members[m] = k.Members[k.Count - 1];
            --k.Count;
        }
        return true;
    }
    return false;
}

int tKonferenzen::Leave(const std::string& name, int32_t lineNumber, std::vector<int32_t>& others) {
    const int i = Find(name);
    if (i < 0) return -1;
    const bool last = Items(i).Count == 1;
    if (!RemoveMember(i, lineNumber)) return -1;
    if (last) return 0;
    const tKonfEntry& k = Items(i);
    others.clear();
    for (int m = 0; m < k.Count; ++m) others.push_back(k.Members[m].LineNumber);
    return k.Count;
}

void tKonferenzen::LeaveAll(int32_t lineNumber) {
    for (int i = Count() - 1; i >= 0; --i) RemoveMember(i, lineNumber);
}

// ---- tN4HProjects ------------------------------------------------------------------------

int tN4HProjects::Add(int32_t sourceAddress, int32_t destinationAddress, bool broadcast,
                      int32_t entryIndex) {
    tMemColl::Add(std::make_unique<tN4HProjectEntry>(
        tN4HProjectEntry{sourceAddress, destinationAddress, broadcast, entryIndex}));
    return 0;
}

int tN4HProjects::FindEntry(uint16_t source, uint16_t destination) const {
    for (const auto& e : *this) {
        const bool srcOk = e.SourceAddress == -1 || e.SourceAddress == source;
        const bool dstOk = e.DestinationAddress == -1 || e.DestinationAddress == destination ||
                           (e.Broadcast && destination == BroadcastAddress);
        if (srcOk && dstOk) return e.EntryIndex;
    }
    return -1;
}

}  // namespace tavrix::runtime
