#pragma once
// Fixed-record lists owned by the engine, its lines and elements: a line's named countdown
// timers and held-back events, a project's database parameters, the service's conferences and
// its routing of home-automation telegrams. No locks: the owner decides which thread uses them.
// Names (keys) compare exactly, case included.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Tcoll.h"

namespace tavrix::runtime {

struct tTimerEntry {
    std::string Name;
    std::string EventName;
    std::string EventText;
    int32_t EventValue = 0;
    int32_t Interval = 0;   // seconds
    int32_t Remaining = 0;  // seconds
    bool Repeat = false;
};

// A line holds at most this many timers, with names and texts of at most these sizes.
inline constexpr int MaxEventTimers = 256;
inline constexpr size_t MaxTimerNameBytes = 255;  // the timer's and its event's
inline constexpr size_t MaxTimerTextBytes = size_t{64} << 10;

class tEventTimers : public tMemColl<tTimerEntry> {
public:
    // Why SetTimer would refuse this timer, in the system's words; empty when it fits.
    std::string Refusal(const std::string& name, const std::string& eventName, const std::string& eventText) const;
    // Updates the timer of that name or appends one; Interval and Remaining := ticks. False,
    // and nothing changed, when Refusal has words for it.
    bool SetTimer(const std::string& name, const std::string& eventName, int32_t ticks, bool repeat,
                  const std::string& eventText, int32_t eventValue);
    bool KillTimer(const std::string& name);  // true when one was found
    bool Clear();
    // One second has passed. Counts the timers down in list order and stops at the first that
    // reaches 0 (the ones behind it are not counted this tick): its event is returned with
    // true, and it restarts (Repeat) or is removed. False when none reached 0. Timers started
    // with a count <= 0 stay silent.
    bool Tick(std::string& eventName, int32_t& eventValue, std::string& eventText);

private:
    int Find(const std::string& name) const;
};

struct tDBParamEntry {
    int32_t DBType = 0;  // -1 for an entry made from an ODBC alias
    std::string ConnectionName;
    std::string Name;
    uint16_t Port = 0;
    uint16_t ConnectionKind = 0;
    std::string UserName;
    std::string Password;
    bool Valid = false;
};

class tDBParams : public tMemColl<tDBParamEntry> {
public:
    void SetParams(const std::string& name, const std::string& userName, const std::string& password,
                   int32_t dbType, const std::string& connectionName, uint16_t port,
                   uint16_t connectionKind);
    // Clears userName and password, then copies the entry's fields; without an entry the other
    // outputs keep their values. True when an entry was found.
    bool GetParams(const std::string& name, std::string& userName, std::string& password,
                   int32_t& dbType, std::string& connectionName, uint16_t& port,
                   uint16_t& connectionKind) const;
};

struct tEventEntry {
    std::string EventName;
    std::string Text;
    int32_t Value = 0;
    std::string Text2;
    std::string Text3;
    int32_t Number = 0;
};

// A line holds back at most this many events, of at most this many bytes in all.
inline constexpr int MaxHeldEvents = 256;
inline constexpr size_t MaxHeldEventBytes = size_t{64} << 20;
// The system's words for an event refused because the line holds back as many as it may.
std::string HeldEventsFull();

// Held-back events of a line, first in first out.
class tEvents : public tMemColl<tEventEntry> {
public:
    // 0; -1, and nothing held, when the event would pass a bound.
    int Push(const std::string& eventName, const std::string& text, int32_t value,
             const std::string& text2, const std::string& text3, int32_t number);
    // Takes the oldest entry; false (outputs unchanged) when empty.
    bool Pop(std::string& eventName, std::string& text, int32_t& value, std::string& text2,
             std::string& text3, int32_t& number);
    bool Clear();

private:
    size_t bytes_ = 0;  // of the texts held
};

struct tKonfMember {
    int32_t LineNumber = 0;  // from 1
    int32_t Mode = 0;
};

struct tKonfEntry {
    static constexpr int MaxMembers = 240;
    std::string Name;
    int32_t Count = 0;
    tKonfMember Members[MaxMembers];  // the first Count in use, in no particular order
};

// The service holds at most this many conferences, named with at most this many bytes.
inline constexpr int MaxConferences = 4096;
inline constexpr size_t MaxConferenceNameBytes = 255;

class tKonferenzen : public tMemColl<tKonfEntry> {
public:
    // Joins (or updates the mode of) the line. Creates the conference with this line alone and
    // returns 0 when there is none. Otherwise others receives every other member {line, mode}
    // in member order and the result is their number. A line that would be member 241 is
    // refused with -1, a conference that NewRefusal has words for with -2 (nothing changes).
    int Join(const std::string& name, int32_t lineNumber, int32_t mode,
             std::vector<tKonfMember>& others);
    // -1 when the conference or the member is unknown; 0 when the line was the only member
    // (the conference is deleted); else the last member takes the line's slot, others receives
    // the remaining line numbers and the result is the new count.
    int Leave(const std::string& name, int32_t lineNumber, std::vector<int32_t>& others);
    // Removes the line from every conference, last to first.
    void LeaveAll(int32_t lineNumber);
    // Why a conference of this name could not be made, in the system's words; empty when it
    // could (or exists).
    std::string NewRefusal(const std::string& name) const;

private:
    int Find(const std::string& name) const;
    // Removes the member; deletes the conference when it becomes empty. False when absent.
    bool RemoveMember(int index, int32_t lineNumber);
};

struct tN4HProjectEntry {
    int32_t SourceAddress = -1;       // -1 = any
    int32_t DestinationAddress = -1;  // -1 = any
    bool Broadcast = false;
    int32_t EntryIndex = 0;
};

class tN4HProjects : public tMemColl<tN4HProjectEntry> {
public:
    static constexpr uint16_t BroadcastAddress = 0x7FFF;
    int Add(int32_t sourceAddress, int32_t destinationAddress, bool broadcast, int32_t entryIndex);
    // EntryIndex of the first matching entry in the order of adding; -1 when none.
    int FindEntry(uint16_t source, uint16_t destination) const;
};

}  // namespace tavrix::runtime
