/*
 * Gives names to the waits the engine thread may still make for now, as compile-time constants
 * that hold text and run nothing. Every initializer fills place, why and bound in that order;
 * adjacent literals are joined by the compiler, so the commas between the groups decide which
 * field a text lands in. A caller hands an entry to ScopedAllowBlocking around the wait, and
 * declared calls inside that scope go unreported. The entry does not limit the wait: its bound is
 * a statement, to be kept true when the place it describes changes.
 */
#pragma once
// The waits on a thread that must not block (the service's engine thread) that the check beneath
// the test programs (tests/support/BlockingCheck.cpp) finds and that are not yet handed to a
// worker: allowed, in this one list, until their places move them off the engine thread. Each
// says where it is, why it is still there and what bounds it today. The waits that stay for good
// are in BlockingExceptions.h.
#include "tavrix/platform/Blocking.h"

namespace tavrix::platform {

// The cost grows with the path's depth: a stored path of five names takes up to five folder reads
// besides the status calls, because a name that differs in case cannot be found by a direct
// look-up on a case-sensitive disk.
inline constexpr BlockingException kPathMapping{
    "a stored path mapped to a native one: each name matched without regard to case in its "
    "folder, and the path checked not to reach the secrets store (PathMapper::toNative, "
    "reachesSecretsStore, movesSecretsStore), where no worker mapped it first: the play, record "
    "and fax starts, the text-to-speech elements, the protocol logs of the network elements, "
    "script functions evaluated on the engine, a call's start and its tables and libraries (the "
    "file, text, HTTP, FTP, SMTP, POP3, ini, program and server-sound starts ask kit::MapFirst)",
    "these places decide their next step on the mapped path in the step that maps it, and the "
    "rules that keep the secrets store out are checked where the path is made",
    "one folder read per name of the path and a few status calls, on the disk the path is on: "
    "not bounded by a time on a disk that does not answer"};

// That a reader does not wait for a writer is how SQLite behaves with a write-ahead log; with a
// rollback journal a committing writer locks readers out, so this bound depends on the store's
// journal mode.
inline constexpr BlockingException kRegistryRead{
    "a value read from the registry store (RegistryStore: a key's row looked up)",
    "settings and the registry element's reads answer in the step that asks",
    "a few pages of a local SQLite file; a reader never waits for another process's writer"};

// The 4 s count per request and add up: a step that puts two requests to a peer that has stopped
// confirming can hold the thread for about 8 s.
inline constexpr BlockingException kTelephonyRequest{
    "a request of the telephony library put to the controller, and its confirmation awaited "
    "(the library's sendAndWait, putCapiMessage, awaitClearing, resetQueuedBlocks), an "
    "application registered "
    "with the controller's driver or released, its receive thread ended (registerInstance, "
    "releaseInstance), on the application's thread",
    "the request's result is the controller's confirmation, which the caller's element takes "
    "in the same step",
    "the controller's confirmation time-out, 4 s a request when the peer stops confirming; a "
    "put to a full queue retried a few times; a release waits for its call's end and its "
    "receive thread within the library's own waits"};

// Kept apart from kTelephonyRequest because this wait comes before the caller's own request and
// lasts as long as another holder needs. Both can meet in one step: up to 4 s for the lock, then
// up to 4 s for its own confirmation.
inline constexpr BlockingException kTelephonyLock{
    "one of the telephony library's own locks taken by an application call (acquireSemaphore: "
    "the instance's or the controller's lock, held by a receive thread while it handles one "
    "message, or by another request while it awaits its confirmation)",
    "the library keeps a call's state consistent across its receive threads and the "
    "application's requests only under these locks",
    "one message handled by a receive thread; at worst another request's confirmation time-out, "
    "4 s when the peer stops confirming"};

// The look happens after the refusal, so it describes the file as it is now; a file replaced or
// removed in between can give another reason than the one that stopped the element.
inline constexpr BlockingException kFileRefusalReason{
    "a file an element could not use looked at once more, to name why (kit::FileRefusal, the "
    "kind of a special file in FileReason, the folder of a recording the library could not "
    "write in RecordFailureReason), where no worker found it (kit::FindRefusal) beside the file: "
    "the library's refusals of plays, recordings and faxes, and the other elements that look "
    "at a refused file on the engine (the file and text elements ask their workers)",
    "the element's error exit names the reason in the same step",
    "one status call on the file or its folder: not bounded by a time on a disk that does not "
    "answer"};

// The wait falls on whichever HTTP or FTP element starts first in the process; later ones find the
// set-up done.
inline constexpr BlockingException kLibraryFirstUse{
    "a library set up on its first use in the process: libcurl's global set-up, which reads the "
    "OpenSSL configuration (tHttpClient, made in the start of an HTTP or FTP element)",
    "the set-up must be done before the first handle is made, and the first one is made there",
    "once a process: one configuration file read"};

// The order keeps this short: a join waits until the thread has returned, so joining before the
// result is posted would hold the engine for the whole read or installation.
inline constexpr BlockingException kFinishedThreadJoin{
    "a helper thread of the engine joined once it posted its result: the reader of a reload, "
    "the installers of the speech contexts and of the text-to-speech engines "
    "(JoinPostedThread)",
    "the thread object is taken for the next reader",
    "the thread only returns after its post: a few microseconds"};

// Sending a datagram needs no answer from journald, but the send waits while the socket's queue is
// full, which is what happens when journald stops reading.
inline constexpr BlockingException kJournalLine{
    "a line for the systemd journal beside the running log's (the service's reports of its "
    "lines and driver, the debug sink)",
    "an operator looks for these in the journal first",
    "one datagram to journald's socket: not bounded by a time while journald does not read"};

// The header's sizes are known once the last data is in, so they are written at the stop; an
// element that read the file earlier would find a header that does not match its data.
inline constexpr BlockingException kRecordingEnd{
    "a recording's file finished when the recording stops: its header's sizes written, the file "
    "cut to its data (the telephony library's endRecording)",
    "the request that stops it answers once the file is complete, and the element reads it next",
    "two small writes and one truncation of the one file"};

// The sound's length does not count: a player that runs for ten seconds costs the engine the
// status call and the spawn. Ending a ring's player is a separate wait, kRingPlayerEnd in
// BlockingExceptions.h.
inline constexpr BlockingException kSignalPlayerStart{
    "the computer's speaker started (SignalSound::play of a configured player program): the "
    "file's access checked and the player spawned, for a ring signal and for the miscellaneous "
    "element's play on the server",
    "the element's next step depends on whether the player started, and the ring's sound must "
    "begin with the ring",
    "one status call on the file and one process start, without waiting for the player"};

// Renaming within one folder puts the finished file in place in one step, so a reader of the final
// name does not meet a half-written one. Doing without the media lock keeps this start from
// waiting for that lock's holders.
inline constexpr BlockingException kTraceRecordingStart{
    "the operator's trace recording of a line (the caller's keys while an element reads them, or "
    "a recognition run) started into the new file the engine made for it in the trace folder "
    "(ZELO32_RECWAVE2 from StartKeyInput and the recognition cycle's TraceOn); a recording a "
    "project asks for (the record element) is started on the element's worker",
    "the trace must run from the moment the element listens, and the element goes on in the "
    "same step whether it runs or not",
    "one file of a few hundred bytes made beside its place and renamed into place, without the "
    "library's media lock, only while the operator has a trace folder set: not bounded by a "
    "time on a disk that does not answer"};

}  // namespace tavrix::platform
