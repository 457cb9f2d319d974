#pragma once
// The fax path of an instance: the send list pumped into the window slots of the active
// connection, the reception written into an SFF file, and where both meet the call's data
// routing (not part of the library's interface).
#include <cstdint>
#include <string>
#include <vector>

#include "fax/HandsffFile.h"
#include "media/HandwaveFileIo.h"
#include "core/InternalInstance.h"

namespace zelo32 {

namespace fax_code {
inline constexpr uint32_t kState = 10;
inline constexpr uint32_t kArgument = 14;
inline constexpr uint32_t kCannotOpen = 28;
inline constexpr uint32_t kWriteError = 33;
inline constexpr uint32_t kNotSff = 34;
inline constexpr uint32_t kConnectionEnded = 42;
}  // namespace fax_code

inline constexpr uint32_t kFaxSentKind = 2;
inline constexpr uint32_t kFaxReceivedKind = 3;
inline constexpr uint32_t kMaxFaxFiles = 128;
inline constexpr size_t kFaxNameSize = 256;
inline constexpr uint32_t kMaxFaxWindow = 8;
// Fax data kept while the connection is up and nobody receives yet: minutes of the fastest
// fax rate, so a receiver that starts late on a busy engine still gets the whole document.
inline constexpr size_t kMaxEarlyFaxBytes = 1u << 20;

struct FaxState {
    int32_t owner = 0;  // handle the state belongs to; another handle starts afresh
    // Sending.
    std::vector<std::string> names;
    uint32_t index = 0;
    wave_io::Fd sendFile;
    uint64_t fileBase = 0;  // file offset of the first byte sent of the current file
    uint32_t fileSize = 0;
    uint32_t bytesSent = 0;
    sff::SendParser parser;
    bool busy[kMaxFaxWindow] = {};
    // Receiving.
    wave_io::Fd receiveFile;
    uint32_t bytesReceived = 0;
    uint32_t skipLines = 0;
    sff::ReceiveFilter filter;
    std::vector<uint8_t> kept;
    // Data of the connection that came before the reception started (and whether some of it
    // had to be dropped); handed to the reception when it starts.
    std::vector<uint8_t> early;
    bool earlyLost = false;
    bool awaitingReceiver = false;
    // The connection ended before anyone received: its data wait for the call's receive request,
    // however late it comes, until the next connection of the instance.
    bool endedUnreceived = false;
    // Both.
    uint32_t pages = 0;
    bool analyse = false;
    bool firstBlock = false;
    // Ends of the instance's fax connections so far: a request that opened its file without the
    // media lock starts only on the connection it was asked for.
    uint32_t connectionEnds = 0;

    bool sending() const { return !names.empty(); }
    bool receiving() const { return receiveFile.ok(); }
};

// The fax state of an instance; the caller holds the instance's media lock.
FaxState& faxOf(InstanceRecord& r);
void freeFaxTable();

// Call state 6 and a fax mode (2 or 4) on the active connection.
bool faxCallActive(const InstanceRecord& r);

// The first document of a send list opened for reading, without the media lock (a disk that
// does not answer holds only the requesting thread): its descriptor and size, or -1 with
// *sysError set.
int faxOpenFirst(const std::string& name, uint64_t* size, int* sysError);
// Starts the send list (names checked by the caller) on its first document as faxOpenFirst
// opened it (fd, size). Media lock held.
void faxStartSending(InstanceRecord& r, FaxState& f, std::vector<std::string> names, int fd, uint64_t size);
// The file of a reception made (created or emptied), without the media lock: its descriptor,
// or -1 with *sysError set and traced.
int faxCreateReceived(InstanceRecord& r, const std::string& path, int* sysError);
// The start of the document the connection brought was dropped: a reception fails with 33
// before any file is made (faxStartReceiving or faxReceiveEnded with fd -1).
bool faxStartLost(const FaxState& f);
// Starts a reception into the file faxCreateReceived made (fd, taken), writing first what the
// connection brought before; 0 or 33 (the start was dropped, or the early data could not all be
// written: *sysError set). Media lock held.
uint32_t faxStartReceiving(InstanceRecord& r, FaxState& f, int fd, uint32_t skipLines, int* sysError);

// A receive request that came after the fax connection ended: whether the connection left data
// for it, and storing them whole into the file faxCreateReceived made (fd, taken; written,
// flushed and closed before it answers; no completion follows, the connection's end was
// reported already): 0 or 33 (*sysError set). Media lock held.
bool faxLeftUnreceived(const FaxState& f);
uint32_t faxReceiveEnded(InstanceRecord& r, FaxState& f, int fd, uint32_t skipLines, int* sysError);

// Called from the call state machine's data routing.
void faxActive(InstanceRecord& r);
// Another kind of connection became active: a fax an earlier one left is no longer this call's.
void faxOtherActive(InstanceRecord& r);
void faxDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t n);
void faxDataConfirmation(InstanceRecord& r, int connection, uint16_t slot);
void faxEndConnection(InstanceRecord& r, int connection);

}  // namespace zelo32
