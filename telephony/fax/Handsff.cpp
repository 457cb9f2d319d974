// The fax path of the instances: the sender steps of the SFF and text modes, the receiver
// step with its page filter, and the ends of both.
#include "fax/Handsff.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "tavrix/platform/BlockingExceptions.h"

#include "calls/Handc20.h"
#include "calls/Handc20Message.h"
#include "media/HandwaveInstance.h"
#include "core/InternalHooks.h"
#include "core/InternalTrace.h"
#include "core/MiscFileOpen.h"
#include "core/MiscTrace.h"
#include "core/SetupLibrary.h"

namespace zelo32 {

namespace {

UnitTable<std::array<FaxState, kMaxInstances>> faxStates;

constexpr uint16_t kMoreFiles = 0x02;  // DATA_B3 flag of the text mode: another file follows
constexpr uint8_t kFormFeed = 12;

// Files, slots and counts of a finished or abandoned transfer.
void clearSending(FaxState& f) {
    f.sendFile.reset();
    f.names.clear();
    f.index = 0;
    for (bool& b : f.busy) b = false;
}

uint8_t* slotData(InstanceRecord& r, uint16_t s) { return r.windowMessage(0, s) + capi::kDataB3Size; }

uint32_t putSlot(InstanceRecord& r, FaxState& f, uint16_t s, uint32_t bytes, uint16_t flags) {
    CapiOut m(r.windowMessage(0, s), capi::kDataB3Size);
    SetDataLength(m, static_cast<uint16_t>(bytes));
    SetFlags(m, flags);
    const uint32_t rc = sendMessage(r, m);
    f.busy[s] = rc == 0;
    return rc;
}

// The transfer is over: the B3 connection is cleared and the application told.
void finishSending(InstanceRecord& r, FaxState& f, uint32_t result, bool putResult) {
    clearSending(f);
    ConnectionRecord& c = r.connection[0];
    c.callState = state::kB3Disconnecting;
    OutMessage req(capi::kDisconnectB3, capi::kReq);
    SetNcci(req.out(), c.word.load());
    const uint32_t rc = sendMessage(r, req.out());
    reportCompletion(r, voiceOf(r), putResult ? rc : result, 0, kFaxSentKind);
}

// Opens a file of the list for reading; the descriptor, or -1 after tracing errno.
int openListFile(InstanceRecord& r, const std::string& name, uint64_t* size) {
    const int fd = OpenRegularFile(name.c_str(), O_RDONLY);
    if (fd < 0) {
        TraceFileError(static_cast<uint32_t>(r.handle.load()), name.c_str(), errno);
        return -1;
    }
    struct stat st {};
    ::fstat(fd, &st);
    *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

uint32_t clampSize(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

void sffStep(InstanceRecord& r, FaxState& f, uint16_t s);

// The current file of an SFF list is done; the block still in slot s (pending bytes) goes
// out ahead of the next file, without the end marker it carries when the documents join.
void nextSffFile(InstanceRecord& r, FaxState& f, uint16_t s, uint32_t pending, bool strip) {
    uint8_t* d = slotData(r, s);
    auto sendPending = [&] {
        if (pending != 0) putSlot(r, f, s, pending, 0);
    };
    if (++f.index >= f.names.size()) {
        sendPending();
        finishSending(r, f, 0, false);
        return;
    }
    uint64_t size = 0;
    const int fd = openListFile(r, f.names[f.index], &size);
    if (fd < 0) {
        sendPending();
        finishSending(r, f, fax_code::kCannotOpen, false);
        return;
    }
    f.sendFile.reset(fd);
    uint8_t h[sff::kDocumentHeaderSize];
    sff::DocumentHeader doc;
    if (!wave_io::ReadAt(fd, 0, h, sizeof h) || !sff::ParseDocumentHeader(h, sizeof h, &doc) ||
        doc.firstPage > size) {
        sendPending();
        finishSending(r, f, fax_code::kNotSff, false);
        return;
    }
    // The documents join: only a block that really ends with the end marker loses it (a marker
    // already sent stays), and only once the next file is known to be a document.
    if (strip && pending >= 2 && d[pending - 2] == sff::kPageRecord && d[pending - 1] == 0) pending -= 2;
    f.fileBase = doc.firstPage;
    f.fileSize = clampSize(size - doc.firstPage);
    f.bytesSent = 0;
    f.parser.reset();
    if (pending != 0) sendPending();
    else sffStep(r, f, s);  // nothing left of the previous file: the slot takes the next block
}

void sffStep(InstanceRecord& r, FaxState& f, uint16_t s) {
    uint8_t* d = slotData(r, s);
    const uint32_t want = std::min(r.blockLength, f.fileSize - f.bytesSent);
    long got = wave_io::ReadSomeAt(f.sendFile.get(), f.fileBase + f.bytesSent, d, want);
    if (got < 0) got = 0;
    const uint32_t n = static_cast<uint32_t>(got);
    f.bytesSent += n;
    // A file that shrank while it was sent ends where its bytes end.
    if (n < want) f.fileSize = f.bytesSent;
    uint32_t length = n;
    bool end = false;
    for (uint32_t i = 0; i < n; ++i) {
        const bool fileEnd = f.bytesSent - n + i + 1 == f.fileSize;
        // A block of one byte cannot give its byte back.
        const auto step = f.parser.step(d[i], i + 1 == n && n > 1, fileEnd);
        if (step == sff::SendParser::Step::GiveBack) {
            length = n - 1;
            f.bytesSent -= 1;
        } else if (step == sff::SendParser::Step::End) {
            end = true;
        }
    }
    f.pages = f.parser.pages();
    if (!end && f.bytesSent < f.fileSize && length != 0) {
        putSlot(r, f, s, length, 0);
        return;
    }
    nextSffFile(r, f, s, length, end || !f.analyse);
}

void textStep(InstanceRecord& r, FaxState& f, uint16_t s) {
    uint8_t* d = slotData(r, s);
    long got = wave_io::ReadSomeAt(f.sendFile.get(), f.fileBase + f.bytesSent, d, r.blockLength);
    if (got > 0) {
        f.bytesSent += static_cast<uint32_t>(got);
        putSlot(r, f, s, static_cast<uint32_t>(got), f.index + 1 < f.names.size() ? kMoreFiles : 0);
        return;
    }
    if (++f.index >= f.names.size()) {
        finishSending(r, f, 0, true);
        return;
    }
    uint64_t size = 0;
    const int fd = openListFile(r, f.names[f.index], &size);
    if (fd < 0) {
        finishSending(r, f, fax_code::kCannotOpen, false);
        return;
    }
    f.sendFile.reset(fd);
    f.fileBase = 0;
    f.fileSize = clampSize(size);
    f.bytesSent = 0;
    d[0] = kFormFeed;
    putSlot(r, f, s, 1, kMoreFiles);
}

void sendStep(InstanceRecord& r, FaxState& f, uint16_t s) {
    if (r.bMode.load() == 4) textStep(r, f, s);
    else sffStep(r, f, s);
}

// A reception is reported whole only once the disk holds it; a flush or close that fails turns
// the connection's end into a write error.
void endReception(InstanceRecord& r, FaxState& f, uint32_t result) {
    int err = 0;
    {
        const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kReceivedFileEnd);
        const tavrix::platform::ScopedBlockingCall blocking("telephony library fax reception end");
        err = wave_io::SyncAndClose(f.receiveFile);
    }
    if (err != 0 && result != fax_code::kWriteError) {
        tracef(r.handle.load(), 2, "INT-> fax reception: file not stored at its end (%d)", err);
        result = fax_code::kWriteError;
    }
    reportCompletion(r, voiceOf(r), result, 0, kFaxReceivedKind);
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = ENOSPC;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes a block of the reception (through the page filter when the document is analysed);
// false with errno set when the file did not take it.
bool storeReceived(FaxState& f, const uint8_t* data, size_t n) {
    if (f.firstBlock) {
        f.firstBlock = false;
        // A stream that does not start as an SFF document is written as it comes.
        if (n < 12 || std::memcmp(data, "Sfff", 4) != 0) f.analyse = false;
        else f.filter.start(f.skipLines);
    }
    const uint8_t* out = data;
    size_t length = n;
    if (f.analyse) {
        f.kept.clear();
        f.filter.feed(data, n, f.kept);
        f.pages = f.filter.pages();
        out = f.kept.data();
        length = f.kept.size();
    }
    if (!writeAll(f.receiveFile.get(), out, length)) return false;
    f.bytesReceived += static_cast<uint32_t>(n);
    return true;
}

// The connection delivers before anyone asked to receive: the blocks are acknowledged to the
// sender, so they are kept for the reception to come, up to a bound that is said when passed.
void keepEarly(InstanceRecord& r, FaxState& f, const uint8_t* data, uint32_t n) {
    if (f.earlyLost) return;
    if (f.early.size() + n > kMaxEarlyFaxBytes) {
        f.earlyLost = true;
        tracef(r.handle.load(), 2, "INT-> fax data before the reception started: more than %u bytes, dropped",
               static_cast<unsigned>(kMaxEarlyFaxBytes));
        return;
    }
    f.early.insert(f.early.end(), data, data + n);
}

void dropEarly(FaxState& f) {
    std::vector<uint8_t>().swap(f.early);
    f.earlyLost = false;
    f.awaitingReceiver = false;
    f.endedUnreceived = false;
}

// Creates the file of a reception and writes first what the connection brought before it; 0,
// 33 when the document's start was dropped, before any file is made; else 0 with fd taken, or
// 33 (*sysError set; the file is closed again).
uint32_t openReception(InstanceRecord& r, FaxState& f, int fd, uint32_t skipLines, int* sysError) {
    if (f.earlyLost) {
        // The document's start is gone: a file without it could not be read.
        if (fd >= 0) ::close(fd);
        dropEarly(f);
        tracef(r.handle.load(), 2, "INT-> fax reception: the start of the document was dropped");
        return fax_code::kWriteError;
    }
    f.receiveFile.reset(fd);
    f.bytesReceived = 0;
    f.pages = 0;
    f.skipLines = skipLines;
    f.filter.start(skipLines);
    std::vector<uint8_t> early;
    early.swap(f.early);
    dropEarly(f);
    if (!early.empty() && !storeReceived(f, early.data(), early.size())) {
        const int err = errno;
        *sysError = err;
        tracef(r.handle.load(), 2, "INT-> fax reception: write error (%d)", err);
        f.receiveFile.reset();
        return fax_code::kWriteError;
    }
    return 0;
}

}  // namespace

void freeFaxTable() { faxStates.free(); }

FaxState& faxOf(InstanceRecord& r) {
    FaxState& f = faxStates.get()[static_cast<size_t>(r.slot)];
    const int32_t h = r.handle.load();
    if (f.owner != h) {
        clearSending(f);
        f.receiveFile.reset();
        dropEarly(f);
        f.pages = f.bytesSent = f.bytesReceived = f.fileSize = 0;
        f.owner = h;
    }
    return f;
}

bool faxCallActive(const InstanceRecord& r) {
    const uint32_t mode = r.bMode.load();
    return r.connection[0].callState.load() == state::kActive && (mode == 2 || mode == 4);
}

int faxOpenFirst(const std::string& name, uint64_t* size, int* sysError) {
    const int fd = OpenRegularFile(name.c_str(), O_RDONLY);
    if (fd < 0) {
        *sysError = errno;
        return -1;
    }
    struct stat st {};
    ::fstat(fd, &st);
    *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

void faxStartSending(InstanceRecord& r, FaxState& f, std::vector<std::string> names, int fd, uint64_t size) {
    dropEarly(f);
    f.names = std::move(names);
    f.index = 0;
    f.sendFile.reset(fd);
    f.fileBase = 0;
    f.fileSize = clampSize(size);
    f.bytesSent = 0;
    f.pages = 0;
    f.parser.reset();
    f.parser.resetPages();
    const uint32_t window = std::min(r.windowCount, kMaxFaxWindow);
    for (uint16_t s = 0; s < window && f.sending(); ++s)
        if (!f.busy[s]) sendStep(r, f, s);
}

int faxCreateReceived(InstanceRecord& r, const std::string& path, int* sysError) {
    const int fd = OpenRegularFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kRecordingFileMode);
    if (fd < 0) {
        *sysError = errno;
        TraceFileError(static_cast<uint32_t>(r.handle.load()), path.c_str(), errno);
    }
    return fd;
}

bool faxStartLost(const FaxState& f) { return f.earlyLost; }

uint32_t faxStartReceiving(InstanceRecord& r, FaxState& f, int fd, uint32_t skipLines, int* sysError) {
    return openReception(r, f, fd, skipLines, sysError);
}

bool faxLeftUnreceived(const FaxState& f) { return f.endedUnreceived; }

uint32_t faxReceiveEnded(InstanceRecord& r, FaxState& f, int fd, uint32_t skipLines, int* sysError) {
    const tavrix::platform::ScopedBlockingCall blocking("telephony library late fax reception");
    if (const uint32_t rc = openReception(r, f, fd, skipLines, sysError)) return rc;
    if (const int err = wave_io::SyncAndClose(f.receiveFile)) {
        *sysError = err;
        tracef(r.handle.load(), 2, "INT-> fax reception: file not stored at its end (%d)", err);
        return fax_code::kWriteError;
    }
    return 0;
}

void faxActive(InstanceRecord& r) {
    ZELO32_LOCK(r.mediaLock);
    FaxState& f = faxOf(r);
    clearSending(f);
    f.receiveFile.reset();
    f.pages = 0;
    f.analyse = lib().block().u32(blk::ANALYSESFF) != 0;
    f.firstBlock = true;
    dropEarly(f);
    f.awaitingReceiver = true;
}

void faxOtherActive(InstanceRecord& r) {
    ZELO32_LOCK(r.mediaLock);
    dropEarly(faxOf(r));
}

void faxDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t n) {
    ZELO32_LOCK(r.mediaLock);
    FaxState& f = faxOf(r);
    if (n == 0) return;
    if (f.awaitingReceiver) {
        keepEarly(r, f, data, n);
        return;
    }
    if (!f.receiving()) return;
    if (!storeReceived(f, data, n)) {
        const int err = errno;
        tracef(r.handle.load(), 2, "INT-> fax reception: write error (%d)", err);
        endReception(r, f, fax_code::kWriteError);
    }
}

void faxDataConfirmation(InstanceRecord& r, int connection, uint16_t slot) {
    if (connection != 0 || slot >= kMaxFaxWindow) return;
    ZELO32_LOCK(r.mediaLock);
    FaxState& f = faxOf(r);
    f.busy[slot] = false;
    if (f.sending() && r.connection[0].callState.load() == state::kActive) sendStep(r, f, slot);
}

void faxEndConnection(InstanceRecord& r, int connection) {
    if (connection != 0) return;
    ZELO32_LOCK(r.mediaLock);
    FaxState& f = faxOf(r);
    ++f.connectionEnds;
    clearSending(f);
    if (f.awaitingReceiver && (!f.early.empty() || f.earlyLost)) {
        // The sender saw its fax taken: it is kept for the receive request still to come.
        f.awaitingReceiver = false;
        f.endedUnreceived = true;
    } else {
        dropEarly(f);
    }
    if (f.receiving()) endReception(r, f, fax_code::kConnectionEnded);
}

}  // namespace zelo32
