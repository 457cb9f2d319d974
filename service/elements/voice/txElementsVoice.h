#pragma once
// What the play, record, DTMF menu and digit-string elements share at run time: building the
// list of announcements, playing it, reading a key and the diagnostic recording of key input.
#include <cstdint>
#include <string>
#include <vector>

#include "txElementLine.h"
#include "txElementsCore.h"

namespace tavrix::service::voice {

// One SendWaveList request carries at most this many names.
inline constexpr int32_t MaxPlayListNames = 128;
// The library takes names shorter than this.
inline constexpr size_t MaxLibraryPathLength = 256;

// Announcements to play: the paths the library gets and the names as evaluated.
struct tPlayList {
    std::vector<std::string> Files;
    std::vector<std::string> Names;
    bool Empty() const { return Files.empty(); }
    std::string StatusText() const;  // the names joined with ","
};

// Adds one fixed announcement (nothing when its name is empty).
void AddFixed(tElementLine& line, const runtime::tFileRef& ref, tPlayList& list);
// Adds what a source yields: nothing for the empty string literal, each entry of a string-list
// variable of that name, or else the value of the string expression. False after the element
// failed (an expression error ends with exprErrorText).
bool AddSource(tElement& e, tElementLine& line, const runtime::tFileRef& source,
               const std::string& exprErrorText, tPlayList& list);
// Fails the element ("errWrongInput") when the list would be refused by the library: more
// names than one request carries (text 858 + count) or a path it cannot take.
bool CheckPlayList(tElement& e, tElementLine& line, const tPlayList& list);

// The whole play-list rule for one source: AddSource and CheckPlayList.
bool BuildPlayList(tElement& e, tElementLine& line, const runtime::tFileRef& source,
                   const std::string& exprErrorText, tPlayList& list);

// SendWaveList of the list; failedName := the entry the library named, when it named one.
// The announcement a playback failed on: its name as the project gave it and its native path.
struct tPlayFailure {
    std::string Name, File;
};
int32_t Play(tElementLine& line, const tPlayList& list, int32_t position, tPlayFailure& failed);
// Reads the start of each file as the library's start of a play reads it, so that a disk that
// does not answer holds the thread that calls this (a worker) and not the one that plays. What
// the reads find is left to the library to report.
void ReadAhead(const std::vector<std::string>& files);
// True when ReadAhead's last read of each file was a moment ago and found it: the library finds
// their start in memory, and the play needs no worker.
bool ReadMomentsAgo(const std::vector<std::string>& files);
// SendWave of one announcement (stored path mapped).
int32_t PlayOne(tElementLine& line, const runtime::tFileRef& ref);
// Stops playback without a report; index and position of what was playing.
void StopPlayback(tElementLine& line, int32_t* index = nullptr, int32_t* position = nullptr);

// A failure the element does not report: the disconnect will end it.
inline bool DisconnectWillEnd(const tElementLine& line, int32_t result) {
    return result == 10 || line.DisconnectArrived;
}
// Hands over to the element's "goto" target, or ends the project with reason.
void GoNext(tElement& e, tElementLine& line, const std::string& reason);
// The forced tick after Stop: status text 350 + name, then on unless an element is pending.
void LeaveAfterStop(tElement& e, tElementLine& line, const std::string& reason);
void SetInt(tElementLine& line, std::string_view name, int64_t value);

// A result as 4 hexadecimal digits (upper case).
std::string Hex4(int32_t value);
// Text 74 + ": " + the failing name + " " + the result: the report of a failed playback; for an
// announcement file the library refused, its name and the reason instead of the result.
std::string PlayFailureText(tElementLine& line, const tPlayFailure& failed, int32_t result);

// The expression language over the line's variables; false on an evaluation error.
bool EvalInt(tElementLine& line, const std::string& expr, int64_t& value);
bool EvalStr(tElementLine& line, const std::string& expr, std::string& value);
// Assigns to a variable that exists; false when there is none of that class.
bool SetStr(tElementLine& line, std::string_view name, const std::string& value);

// The key of a line event: code 4 the next DTMF digit, 16 the keypad's first character (only
// with keypad input taken as keys), 5 the first of the dialled digits taken (only with
// dialling information taken as keys). False when the event does not count as a key.
bool ReadKey(tElementLine& line, uint16_t code, char& key);
// A line event that can carry a key: DTMF, dialled digits or keypad.
inline bool IsKeyEvent(uint16_t code) {
    return code == runtime::evDTMF || code == runtime::evDDI || code == runtime::evKeypad;
}

// Key reporting on with mode; the diagnostic recording of what the line hears starts when the
// line has a folder for it.
void StartKeyInput(tElement& e, tElementLine& line, int32_t mode, tKeyTrace& trace);
// Key reporting off and the recording stopped; safe when nothing runs.
void StopKeyInput(tElementLine& line, tKeyTrace& trace);
// Only the recording stopped.
void StopKeyTrace(tElementLine& line, tKeyTrace& trace);

}  // namespace tavrix::service::voice
