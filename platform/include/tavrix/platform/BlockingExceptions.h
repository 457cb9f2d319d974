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

inline constexpr BlockingException kExtendedLogLoss{
    "a call's extended log that could not be appended to its file, copied into the running log "
    "instead (tLine::CloseExtendedLog)",
    "the call's own record must not be lost, and the call's end is the last moment it is known",
    "only after a failed write; the file gate's 64 MB"};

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

inline constexpr BlockingException kCallLibraries{
    "the libraries a call's library elements name, loaded at the call's start (tLine::LoadElementDlls)",
    "the elements call into them on the engine thread; a call cannot start without them",
    "the file gate before the loader (no pipe or device is opened); the library's own "
    "constructors are the author's"};

inline constexpr BlockingException kCallTables{
    "the tables a call's project uses, opened at the call's start (tLine::InitDatabases)",
    "the table elements read and write them on the engine thread for the rest of the call",
    "the file gate: a pipe or device in a table's place is refused at once; the header and the "
    "index headers are read, in proportion to the table's indexes"};

inline constexpr BlockingException kEngineTemplate{
    "a template expanded for the engine (the text to speak with parse, a fax text document)",
    "the expansion reads the call's variables, which belong to the engine thread",
    "1 MiB read and built (kEngineTemplateLimit), and the expanded copy written"};

inline constexpr BlockingException kDriverBind{
    "binding the telephony library again while the service waits for its driver "
    "(TTavrixService::BindAgain, from the tick)",
    "no line exists before the library is bound, so no caller waits for the engine meanwhile",
    "one library load per try, the tries spaced out up to a minute apart"};

inline constexpr BlockingException kSettingsSave{
    "a section of the service's settings saved to the machine store (the savers, on a request "
    "of the administration program or after binding)",
    "the configuration block has no lock of its own: the engine copies and saves it in one step",
    "the store's busy time-out (15 s) when another program holds its write lock, else a few "
    "milliseconds; only on an operator's request"};

inline constexpr BlockingException kGlobalVarFile{
    "a project's file of global variables, saved when a call ends (tLine::EndOfProject)",
    "the values are the engine's while it writes them; the next call reads the file",
    "the variables' own bounds (16 MiB a text, 2^20 items a list); one flush to the disk"};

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
