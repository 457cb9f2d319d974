/*
 * Describes the waits that are meant to remain on the engine thread, as constants whose texts tell
 * a maintainer the place, the reason and the bound. ScopedAllowBlocking takes an entry by
 * reference and keeps the previous one as a pointer to restore, which suits these objects, as they
 * live as long as the program and have one address in all translation units. An open scope covers
 * whatever declared calls happen inside it, not just the kind its entry describes, so a scope
 * drawn too wide would also hide unrelated waits.
 */
#pragma once
// The one list of waits a thread that must not block (the service's engine thread) is allowed,
// each with why it stays there and what bounds it. A place opens its entry with
// ScopedAllowBlocking right around the wait; anything else that waits there is reported.
#include "tavrix/platform/Blocking.h"

namespace tavrix::platform {

// SIGKILL cannot be caught or ignored, so a player that disregards SIGTERM still ends, and the
// reap then removes its entry from the process table.
inline constexpr BlockingException kRingPlayerEnd{
    "the ring player's end (SignalSound)",
    "the previous player must be gone before the next ring starts one, and a zombie must not stay",
    "about 50 ms: SIGTERM, then SIGKILL and a reap that returns at once"};

// The reason holds just while no line listens, which is why later reloads do their reading
// elsewhere. The total has no fixed ceiling: ten project files at the limit already mean 640 MB to
// read.
inline constexpr BlockingException kStartUp{
    "the start's last step, when the countdown ends: the projects loaded (TTavrixService::"
    "ReloadProjects, LoadNumber), the extended logs a killed service left recovered, the lines "
    "enabled (TTavrixService::CycleTimer). A reload and an operator's edit of a number read "
    "and parse off the engine thread",
    "no line listens before it ends, so no caller waits for the engine meanwhile",
    "once a start; in proportion to the projects (the file gate: regular files only, at most "
    "64 MB per project file) and to the logs left behind"};

// Writing at once hands the line to the kernel, where it outlives a crash of the process. Since
// rotation shares the lock, a thread with a short line may also wait for another thread's
// rotation.
inline constexpr BlockingException kRunningLogLine{
    "a line of the running log, written where it is said (runtime::RunningLog)",
    "the running log is the service's record of what it did, read after a crash too: a line "
    "queued for another thread would be lost with the process it tells of",
    "one appended line (the stamp and the text its caller bounds); the log rotated at its size "
    "bound under the same lock"};

// Covers the append, not the making of the file, which the line's own file work does. Lines held
// in memory until then have to go out before newer ones, or the call's order would be lost.
inline constexpr BlockingException kExtendedLogLine{
    "a line of a call's extended log, appended to the call's temporary file once the line's "
    "own file work made it; before that the line waits in memory (tLine::WriteExtendedLog)",
    "the lines stay in the order the call's steps said them, with the running log's",
    "one appended line; a failed write is said once a call and stops nothing"};


// The bound rests on what the holders do: file work or an awaited confirmation under DataSem would
// make the engine wait just as long.
inline constexpr BlockingException kLineDataField{
    "one field of a line's call data (its numbers, display, digits, a fax's data) read or "
    "stored under the line's data lock (tOISDN's DataSem)",
    "the library's threads store what a message brought while the engine reads it",
    "one field copied by each holder, which never waits while it holds the lock: microseconds"};

// Whichever limit is met first ends the slice: an expansion that has done 1 MiB of work when 5 ms
// are up moves to the worker. The copy's removal stays here because the next call on the same line
// uses the same name, and a late removal would delete the new copy.
inline constexpr BlockingException kEngineTemplate{
    "a template expanded for the engine (the text to speak with parse, a fax text document) "
    "while it fits a slice of the engine, and a fax document's expanded copy removed when its "
    "element ends",
    "the expansion reads the call's variables, which belong to the engine thread; the copy is "
    "named after the line, so the next call's copy must not meet a late removal",
    "1 MiB read (kEngineTemplateLimit); the expansion gives up after the engine's slice (4 MiB "
    "of work or 5 ms) and goes on on the element's worker, else the expanded copy is written; "
    "one removal a copy"};

// The pause between tries is not part of this wait: the tick calls again later, so the thread is
// held for one library load at a time.
inline constexpr BlockingException kDriverBind{
    "binding the telephony library again while the service waits for its driver "
    "(TTavrixService::BindAgain, from the tick)",
    "no line exists before the library is bound, so no caller waits for the engine meanwhile",
    "one library load per try, the tries spaced out up to a minute apart"};

// One write per line keeps it whole beside lines from the library's threads, and closing the file
// each time leaves nothing buffered in the process for a crash to lose.
inline constexpr BlockingException kTelephonyTraceLine{
    "a line of the telephony library's trace, appended where it is said (the library's "
    "AppendToFile), on the application's thread for its requests",
    "the trace puts the application's requests between the messages the library's own threads "
    "handle, in the order they happened, and is read after a crash: a line queued for another "
    "thread would be lost with it or told out of order",
    "one line appended with one write, the file opened and closed around it; only while the "
    "operator has the trace on"};

// The reading done beforehand is what keeps this short, as the start of the files is then normally
// in memory. A play 0.7 s after such a read can rely on it; one 1.2 s after needs a new read. With
// blocks of 2048 bytes, for example, the first window is 8 × 2048 = 16,384 bytes.
inline constexpr BlockingException kWavePlayStart{
    "the files of a play list checked and the first one opened when a play starts, and the first "
    "window of blocks read (ZELO32_SENDWAVE, ZELO32_SENDWAVE2: WavePump::start and add)",
    "the request answers with the place of the first file of the list that cannot be played and "
    "why, and the call's element takes its error exit on it in the same step; the rest of the "
    "list is read by the library's own thread as the controller confirms blocks",
    "regular files only: a named pipe or device is refused at once, without waiting for a peer; "
    "at most 128 files, each one open and its chunks before the data read through one buffer; "
    "the window's 8 blocks of the line's block length. Every play the service starts (at an "
    "element's start, what an element plays while it waits, the transfer's hold music, the closing "
    "announcement) finds the start of its files read just before by a thread of its line "
    "(kit::ReadFirst, kit::PlayWhenRead, tLine::ClosingSpeechRead), or by such a read less than a "
    "second ago, so a disk that does not answer holds that thread while the line waits. A disk "
    "that stops answering within that second, or a play started while the bound of threads left "
    "behind is reached (nothing is read first then), still meets it here, for as long as it does "
    "not answer"};

// The flush must come before the completion, or a file would be reported stored that the disk may
// yet refuse. Its size follows the duration: ten minutes of audio are 600 × 8 KB, about 4.8 MB, to
// flush at worst.
inline constexpr BlockingException kReceivedFileEnd{
    "a received fax's or a transferred file's file made whole, flushed to the disk and closed at "
    "its end (the fax's endReception, the file transfer's closeReceived), on the application's "
    "thread when its request ends it: the call it clears (ZELO32_DISCONNECT, ZELO32_RELEASE). A "
    "recording stopped there is made whole by the library's closer thread, which reports its "
    "end (RecordingEnd::complete, endRecordingLater); here only when no closer can be started",
    "the completion that follows reports the file stored, so the element goes on or takes its "
    "error exit on what the disk answered, not on data still in memory",
    "one flush of one file: what was received since it started (8 KB a second of audio, a fax "
    "at its line rate); a network disk that stops answering holds it as long as it does"};

// Just the reading of the text is waited for, so a long text costs no more than its 1 MiB limit
// allows, however long the speech made from it lasts.
inline constexpr BlockingException kTextToSpeechTextFile{
    "the text file a text to speak on the line names, read when the speaking starts (the "
    "telephony library's ZELO32_TTS_LINE: textOf; a text spoken into a file is read on the "
    "element's worker)",
    "the request answers whether the text can be read (28 when it cannot), and the element "
    "takes its error exit on it in the same step; the speech itself is made by the library's "
    "own thread",
    "regular files only: a named pipe or device is refused at once, without waiting for a peer; "
    "at most 1 MiB (ZELO32_TTS_TEXT_FILE_LIMIT)"};

}  // namespace tavrix::platform
