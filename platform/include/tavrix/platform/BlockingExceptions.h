#pragma once
// The one list of waits a thread that must not block (the service's engine thread) is allowed,
// each with why it stays there and what bounds it. A place opens its entry with
// ScopedAllowBlocking right around the wait; anything else that waits there is reported.
#include "tavrix/platform/Blocking.h"

namespace tavrix::platform {

inline constexpr BlockingException kRingPlayerEnd{
    "the ring player's end (SignalSound)",
    "the previous player must be gone before the next ring starts one, and a zombie must not stay",
    "about 50 ms: SIGTERM, then SIGKILL and a reap that returns at once"};

inline constexpr BlockingException kStartUp{
    "the start's last step, when the countdown ends: the projects loaded, the extended logs a "
    "killed service left recovered, the lines enabled (TTavrixService::CycleTimer)",
    "no line listens before it ends, so no caller waits for the engine meanwhile",
    "once a start; in proportion to the projects and to the logs left behind"};

inline constexpr BlockingException kRunningLogLine{
    "a line of the running log, written where it is said (runtime::RunningLog)",
    "the running log is the service's record of what it did, read after a crash too: a line "
    "queued for another thread would be lost with the process it tells of",
    "one appended line (the stamp and the text its caller bounds); the log rotated at its size "
    "bound under the same lock"};

inline constexpr BlockingException kExtendedLogLine{
    "a line of a call's extended log, appended to the call's temporary file "
    "(tLine::WriteExtendedLog)",
    "the lines stay in the order the call's steps said them, with the running log's",
    "one appended line; a failed write is said once a call and stops nothing"};

inline constexpr BlockingException kExtendedLogEnd{
    "a call's extended log renamed at the call's end to a name of its own, for the call files' "
    "writer to join it to \"extprot.txt\" (tLine::CloseExtendedLog)",
    "the next call on the line creates the same temporary file at once: the finished log must "
    "have left that name first",
    "one rename inside the folder the call's lines were just written to"};

inline constexpr BlockingException kProjectLoad{
    "one number's projects loaded on the engine: at the start, after the countdown, at an "
    "operator's edit of the number and when its project folder changes "
    "(TTavrixService::LoadNumber, LoadNumberEntry); after every load, a reload's hand-over "
    "included, the text-to-speech models' folders and the table session's opens "
    "(TTavrixService::ProjectsLoaded). A reload of every project reads and parses on a thread "
    "of its own",
    "a number's project is swapped whole between calls, and the loader calls the engine's own "
    "services (messages, libraries of the project's servers)",
    "the file gate: regular files only, at most 64 MB per project file; the parse is in "
    "proportion to the project; the folders and tables in proportion to the projects' number"};

inline constexpr BlockingException kTablePack{
    "a table packed by its element, opened again exclusively (tDatenbankElement::Pack)",
    "the call's other table elements read and write the same table on the engine thread",
    "a pipe or device in the table's place is refused at once; the rewrite is in proportion "
    "to the table"};

inline constexpr BlockingException kEngineTemplate{
    "a template expanded for the engine (the text to speak with parse, a fax text document)",
    "the expansion reads the call's variables, which belong to the engine thread",
    "1 MiB read and built (kEngineTemplateLimit), and the expanded copy written"};

inline constexpr BlockingException kDriverBind{
    "binding the telephony library again while the service waits for its driver "
    "(TTavrixService::BindAgain, from the tick)",
    "no line exists before the library is bound, so no caller waits for the engine meanwhile",
    "one library load per try, the tries spaced out up to a minute apart"};

inline constexpr BlockingException kOperatorContextInstall{
    "a speech context the administration program installs (Installiere_Kontext)",
    "the recogniser's library and its database are the engine's, used on its thread",
    "only on an operator's request: one library load and the recogniser's own install"};

inline constexpr BlockingException kListAssignmentFolderWalk{
    "a list assignment's folder search (files of a wave or fax folder, inside an expression)",
    "an expression is evaluated whole where it stands; making it wait for a worker would change "
    "every element that assigns",
    "the list's bounds (2^20 names, 64 MiB), checked during the walk; a name that does not match "
    "costs one directory entry read, a match one stat"};

}  // namespace tavrix::platform
