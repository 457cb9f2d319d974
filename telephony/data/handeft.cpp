// The file-transfer engine: association, client requests, server answers, data blocks.
#include "data/handeft.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "tavrix/platform/BlockingExceptions.h"

#include "calls/Handc20.h"
#include "capi/CapiBuilders.h"
#include "core/InternalHooks.h"
#include "core/InternalInstance.h"
#include "core/InternalTrace.h"
#include "core/InternalWaits.h"
#include "core/MiscFileOpen.h"
#include "data/handeftPdu.h"
#include "media/HandwaveInstance.h"

namespace zelo32 {

namespace {

using namespace eft;

constexpr size_t kMaxEftSlots = 8;
constexpr uint16_t kQualifier = 1, kMoreData = 2;
constexpr uint32_t kKindSent = 4, kKindReceived = 5;

struct File {
    FILE* f = nullptr;
    void close() {
        if (f) std::fclose(f);
        f = nullptr;
    }
    explicit operator bool() const { return f != nullptr; }
};

struct EftContext {
    // The receive handler holds it for a whole unit; an export called from a server callback
    // re-enters on the same thread (and then times out, as its answer comes on that thread).
    std::recursive_mutex mu;
    uint16_t state = 0;
    uint32_t result = 0;
    uint32_t flags = 0;
    std::string textA, textB, textK;
    char mode = '1';
    unsigned window = 1;
    uint32_t blockSize = 512;
    File sendFile, recvFile;
    std::string localName, listTemp, dirPattern;
    bool dirExtended = false;
    uint32_t nextBlock = 0;
    bool firstBlock = false;
    uint32_t sendKind = 0;
    std::string sendDate;
    uint32_t sendSize = 0;
    int lastSlot = -1;  // the slot of the last data block: its confirmation ends the sending
    bool continuation = false, pendingLast = false;
    uint32_t pendingBlock = 0;
    FileHeader header;
    SimpleListingReader simple;
    Bytes extended;  // extended records not complete yet
    std::array<bool, kMaxEftSlots> busy{};
    EftCallbacks cb;
    Event answer{Event::Reset::Manual};
};

UnitTable<std::array<EftContext, kMaxInstances>> contexts;

EftContext& ctxOf(InstanceRecord& r) { return contexts.get()[static_cast<size_t>(r.slot)]; }

std::string cut(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}
std::string clean(const std::string& s) { return CleanTraceText(std::string_view(s), '.'); }
std::string textOf(const Parameter* p, size_t n) {
    return p ? cut(std::string(p->value.begin(), p->value.end()), n) : std::string();
}

// ---- Sending ---------------------------------------------------------------------------

uint32_t putBlock(InstanceRecord& r, EftContext& c, const Bytes& bytes, uint16_t flags, int* usedSlot = nullptr) {
    if (bytes.size() > r.blockLength) return ZELO32_ERR_ARGUMENT;
    const uint32_t slots = std::min<uint32_t>(r.windowCount, kMaxEftSlots);
    uint32_t slot = 0;
    while (slot < slots && c.busy[slot]) ++slot;
    if (slot == slots) return ZELO32_ERR_NO_DATA_SLOT;
    uint8_t* m = r.windowMessage(0, slot);
    std::memcpy(m + capi::kDataB3Size, bytes.data(), bytes.size());
    CapiOut out(m, capi::kDataB3Size);
    SetDataLength(out, static_cast<uint16_t>(bytes.size()));
    SetDataHandle(out, static_cast<uint16_t>(slot));
    SetFlags(out, flags);
    const uint32_t rc = sendMessage(r, out);
    if (rc == 0) c.busy[slot] = true;
    if (usedSlot) *usedSlot = static_cast<int>(slot);
    return rc;
}

uint32_t sendPdu(InstanceRecord& r, EftContext& c, const Pdu& pdu) { return putBlock(r, c, encodePdu(pdu), 0); }

Pdu response(bool positive, uint8_t code, uint32_t diagnostic) {
    Pdu p{positive ? kPositive : kNegative, {}, {}};
    p.add(kResultParam, resultParam(code, positive ? 0 : diagnostic));
    return p;
}

void complete(InstanceRecord& r, uint32_t result, uint32_t kind) {
    ZELO32_LOCK(r.mediaLock);
    reportCompletion(r, voiceOf(r), result, 0, kind);
}

void removeTemp(EftContext& c) {
    if (c.listTemp.empty()) return;
    std::error_code ec;
    std::filesystem::remove(c.listTemp, ec);
    c.listTemp.clear();
}

void closeSending(EftContext& c) {
    c.sendFile.close();
    removeTemp(c);
}

std::string localDate(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    return fmt::format("{:02}{:02}{:02}{:02}{:02}{:02}", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

// Opens the file to send and records its size and time; the first block carries the header.
// A file the application names, sent or received: only a regular file, never an open that waits.
std::FILE* openFile(const std::string& name, bool write) {
    const int fd = OpenRegularFile(name.c_str(), write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY, kRecordingFileMode);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, write ? "wb" : "rb");
    if (!f) ::close(fd);
    return f;
}

bool openForSending(EftContext& c, const std::string& name, uint32_t kind) {
    c.sendFile.close();
    c.sendFile.f = openFile(name, false);
    struct stat st {};
    if (!c.sendFile || fstat(fileno(c.sendFile.f), &st) != 0) {
        c.sendFile.close();
        return false;
    }
    c.sendSize = static_cast<uint32_t>(st.st_size);
    c.sendDate = localDate(st.st_mtime);
    c.sendKind = kind;
    c.firstBlock = true;
    c.nextBlock = 0;
    c.lastSlot = -1;
    return true;
}

uint8_t headerType(uint32_t kind) { return kind == 3 ? 64 : kind == 10 ? 'D' : 'B'; }

// One data block: block header, the header record in front of the first, then file bytes.
void sendDataBlock(InstanceRecord& r, EftContext& c) {
    if (!c.sendFile) return;
    Pdu p{kData, {}, {}};
    const bool first = c.firstBlock;
    if (first) p.payload = headerRecord(headerType(c.sendKind), c.sendDate, c.sendSize);
    const size_t limit = std::min<size_t>(c.blockSize, r.blockLength);
    const size_t overhead = 4 + 2 + (c.nextBlock < 256 ? 2 : 3) + p.payload.size();
    const size_t want = limit > overhead ? limit - overhead : 0;
    const size_t at = p.payload.size();
    p.payload.resize(at + want);
    const size_t got = std::fread(p.payload.data() + at, 1, want, c.sendFile.f);
    p.payload.resize(at + got);
    const bool last = got < want;
    p.params.push_back({kBlock, blockParam(first, last, c.nextBlock)});
    int slot = -1;
    const uint32_t rc = putBlock(r, c, encodePdu(p, true), 0, &slot);
    if (rc != 0) {
        tracef(r.handle.load(), 2, "INT-> EFT data block %u not sent: 0x%x", c.nextBlock, rc);
        std::fseek(c.sendFile.f, -static_cast<long>(got), SEEK_CUR);
        return;
    }
    ++c.nextBlock;
    c.firstBlock = false;
    if (last) {
        c.lastSlot = slot;
        closeSending(c);
    }
}

void sendWindow(InstanceRecord& r, EftContext& c) {
    for (unsigned i = 0; i < c.window && c.sendFile; ++i) sendDataBlock(r, c);
}

// ---- Receiving -------------------------------------------------------------------------

// Header date yymmddhhmmss as local time; years above 79 are 19xx.
void setFileTime(const std::string& name, const std::string& date) {
    if (date.size() < 12) return;
    auto num = [&](size_t at) { return std::atoi(date.substr(at, 2).c_str()); };
    struct tm tm {};
    const int yy = num(0);
    tm.tm_year = (yy > 79 ? 1900 + yy : 2000 + yy) - 1900;
    tm.tm_mon = num(2) - 1;
    tm.tm_mday = num(4);
    tm.tm_hour = num(6);
    tm.tm_min = num(8);
    tm.tm_sec = num(10) & ~1;
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1)) return;
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, name.c_str(), ts, 0);
}

bool writeAll(EftContext& c, const void* p, size_t n) {
    return n == 0 || std::fwrite(p, 1, n, c.recvFile.f) == n;
}

// Stores the bytes of a block by what is being received; false on a failed write.
bool storeBytes(EftContext& c, const uint8_t* data, size_t n) {
    switch (c.state) {
    case 9: {
        const std::string lines = c.simple.feed(data, n);
        return writeAll(c, lines.data(), lines.size());
    }
    case 10: {
        c.extended.insert(c.extended.end(), data, data + n);
        size_t used = 0;
        const std::string lines = extendedToLines(c.extended.data(), c.extended.size(), &used);
        c.extended.erase(c.extended.begin(), c.extended.begin() + static_cast<ptrdiff_t>(used));
        return writeAll(c, lines.data(), lines.size());
    }
    default: return writeAll(c, data, n);
    }
}

// The received file is whole on the disk before the sender hears it was taken: what stdio
// still buffers, the flush and the close each checked (a full disk often shows only here).
bool closeReceived(EftContext& c) {
    FILE* f = c.recvFile.f;
    c.recvFile.f = nullptr;
    if (!f) return true;
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kReceivedFileEnd);
    const tavrix::platform::ScopedBlockingCall blocking("telephony library file transfer end");
    bool ok = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

// The transfer could not be stored: the sender is told and the application hears the write error.
void failWrite(InstanceRecord& r, EftContext& c) {
    Pdu a{kAbort, {}, {}};
    a.add(kResultParam, Bytes{111, kDiagWrite});
    sendPdu(r, c, a);
    c.recvFile.close();
    c.continuation = false;
    complete(r, ZELO32_ERR_WRITE, kKindReceived);
}

bool finishReceiving(InstanceRecord& r, EftContext& c) {
    if (!closeReceived(c)) return false;
    if (c.state == 8 || c.state == 16) setFileTime(c.localName, c.header.date);
    complete(r, 0, kKindReceived);
    return true;
}

void acknowledge(InstanceRecord& r, EftContext& c, uint32_t block) {
    Bytes cv{kData};
    const Bytes num = block < 256 ? Bytes{static_cast<uint8_t>(block)}
                                  : Bytes{static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    cv.insert(cv.end(), num.begin(), num.end());
    Pdu p{kPositive, {}, {}};
    p.add(kResultParam, cv);
    sendPdu(r, c, p);
}

// Steps 4 to 6 of a block's bytes: store, end on the last block, acknowledge unless more
// of the unit follows.
void takeBlockBytes(InstanceRecord& r, EftContext& c, const uint8_t* data, size_t n, bool last, uint32_t block,
                    bool more) {
    if (!storeBytes(c, data, n)) {
        failWrite(r, c);
        return;
    }
    if (more) {
        c.continuation = true;
        c.pendingLast = last;
        c.pendingBlock = block;
        return;
    }
    c.continuation = false;
    if (last && !finishReceiving(r, c)) {
        failWrite(r, c);
        return;
    }
    acknowledge(r, c, block);
}

void receiveData(InstanceRecord& r, EftContext& c, const Pdu& p, bool more) {
    if (!c.recvFile) {
        Pdu e{kError, {}, {}};
        e.add(kResultParam, Bytes{111});
        sendPdu(r, c, e);
        return;
    }
    const auto block = readBlock(p);
    if (!block) return;
    const uint8_t* data = p.payload.data();
    size_t n = p.payload.size();
    if (block->header) {
        size_t used = 0;
        if (auto h = readHeaderRecord(data, n, &used)) {
            c.header = *h;
            data += used;
            n -= used;
            if (c.state != 8 && c.state != 9 && c.state != 16)
                c.state = h->type == 64 ? 10 : (h->type == 'B' || h->type == 'D') ? 9 : 8;
        }
    }
    takeBlockBytes(r, c, data, n, block->last, block->number, more);
}

// ---- Client side -----------------------------------------------------------------------

void wake(EftContext& c, uint32_t result) {
    c.result = result;
    c.answer.set();
}

Pdu connectRequest(const EftContext& c) {
    Pdu p{kConnect, {}, {}};
    p.add(kParamQ, Bytes{2});
    if (!c.textB.empty()) p.add(kTextB, c.textB);
    p.add(kParamE, Bytes{33, 75}).add(kBlock, Bytes{8}).add(kParamJ, Bytes{0});
    if (!c.textK.empty()) p.add(kTextK, c.textK);
    p.add(kParamF, Bytes{30});
    if (!c.textA.empty()) p.add(kTextA, c.textA);
    return p;
}

unsigned localWindow(const InstanceRecord& r) { return std::clamp<unsigned>(r.windowCount, 1, 8); }

void applyWindow(InstanceRecord& r, EftContext& c, const Pdu& p) {
    if (const Parameter* d = p.find(kFlags); d && !d->value.empty()) c.flags |= flagsFromD(d->value[0]);
    if (const Parameter* g = p.find(kWindow); g && !g->value.empty()) {
        const WindowOffer o = readWindow(g->value[0]);
        c.window = std::min(o.window, localWindow(r));
        c.blockSize = std::min<uint32_t>(o.blockSize, r.blockLength);
        if (o.option) c.flags |= 64;
    }
}

void storeTexts(EftContext& c, const Pdu& p) {
    c.textA = textOf(p.find(kTextA), kTextMax);
    c.textB = textOf(p.find(kTextB), kTextMax);
    c.textK = textOf(p.find(kTextK), kTextMax);
}

Pdu directoryRequest(const EftContext& c) {
    Pdu p{kDirectory, {}, {}};
    p.add(kOptions, c.dirExtended ? Bytes{static_cast<uint8_t>(c.mode), 64} : Bytes{static_cast<uint8_t>(c.mode)});
    p.add(kName, c.dirPattern);
    return p;
}

void dropReceiveFile(EftContext& c) {
    c.recvFile.close();
    std::error_code ec;
    if (!c.localName.empty()) std::filesystem::remove(c.localName, ec);
}

void onPositive(InstanceRecord& r, EftContext& c, const Pdu& p) {
    switch (c.state) {
    case 2: {
        storeTexts(c, p);
        c.result = resultValue(p);
        Pdu n{kNegotiate, {}, {}};
        const uint32_t max = r.blockLength;
        n.add(kFlags, Bytes{1}).add(kWindow, Bytes{windowByte(localWindow(r), max == 1024 ? 1 : max == 2048 ? 2 : 0, false)});
        n.add(kParamM, Bytes{0});
        sendPdu(r, c, n);
        c.state = 3;
        return;
    }
    case 3:
        applyWindow(r, c, p);
        c.state = 4;
        return wake(c, 0);
    case 5: c.state = 6; return wake(c, 0);
    case 7: c.state = 8; return wake(c, 0);
    case 11:
        c.state = 12;
        wake(c, 0);
        return sendWindow(r, c);
    case 12: return sendDataBlock(r, c);
    case 13: c.state = 9; return wake(c, 0);
    case 14:
    case 15: c.state = 4; return wake(c, 0);
    default: return;
    }
}

void onRefusal(InstanceRecord& r, EftContext& c, const Pdu& p) {
    const uint32_t diag = p.code == kNegative ? negativeDiagnostic(p) : resultValue(p);
    switch (c.state) {
    case 2:
        storeTexts(c, p);
        c.result = resultValue(p);
        putBlock(r, c, transportDisconnect(), kQualifier);
        c.state = 1;
        c.answer.set();
        return;
    case 3: c.state = 2; c.answer.set(); return;
    case 5:
    case 13:
        if (diag == kDiagDirectoryForm && c.mode == '1') {
            // Asked again in the older form; the client keeps waiting for that answer.
            dropReceiveFile(c);
            c.recvFile.f = openFile(c.localName, true);
            c.mode = '0';
            sendPdu(r, c, directoryRequest(c));
            return;
        }
        dropReceiveFile(c);
        c.state = 4;
        return wake(c, diag);
    case 7: dropReceiveFile(c); c.state = 4; return wake(c, diag);
    case 11: c.sendFile.close(); c.state = 4; return wake(c, diag);
    case 12:
        closeSending(c);
        c.state = 4;
        return complete(r, diag, kKindSent);
    case 14:
    case 15: c.state = 4; return wake(c, diag);
    default: return;
    }
}

void onAbort(InstanceRecord& r, EftContext& c, const Pdu& p) {
    const uint32_t diag = resultValue(p);
    switch (c.state) {
    case 6: case 8: case 9: case 10: case 16:
        // Every receiving state ends: the file is closed and the application told.
        c.recvFile.close();
        c.continuation = false;
        return complete(r, diag, kKindReceived);
    case 12:
        closeSending(c);
        if (p.code == kError) c.state = 4;
        return complete(r, diag, kKindSent);
    default: return;
    }
}

// ---- Server side -----------------------------------------------------------------------

// A name from the peer may name a local file only when it stays a plain name.
bool safeName(const std::string& n) {
    if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos) return false;
    for (unsigned char ch : n)
        if (ch < 32 || ch == 127) return false;
    return true;
}

struct NameBuffer {
    std::array<char, kNameMax + 1> text{};
    std::string peer;
    explicit NameBuffer(const Parameter* p) : peer(textOf(p, kNameMax)) {
        std::memcpy(text.data(), peer.data(), peer.size());
    }
    std::string value() const { return std::string(text.data(), strnlen(text.data(), kNameMax)); }
    // The local name: one the application chose, or the peer's when it is a plain name.
    bool local(std::string* out) const {
        *out = value();
        return *out != peer || safeName(*out);
    }
};

uint32_t askName(InstanceRecord& r, const char* event, ZELO32_EFTNAME_PROC cb, NameBuffer& name, int32_t* value) {
    const int32_t h = r.handle.load();
    if (!cb) {
        tracef(h, 8, "DLL-> ON_EFT%s(\"%s\"): not set", event, clean(name.peer));
        return kDiagNotSet;
    }
    tracef(h, 8, "DLL-> ON_EFT%s(\"%s\")", event, clean(name.peer));
    return static_cast<uint32_t>(cb(h, name.text.data(), value, r.userValue));
}

void serveConnect(InstanceRecord& r, EftContext& c, const Pdu& p) {
    storeTexts(c, p);
    std::array<char, kTextMax + 1> a{}, b{}, k{};
    std::memcpy(a.data(), c.textA.data(), c.textA.size());
    std::memcpy(b.data(), c.textB.data(), c.textB.size());
    std::memcpy(k.data(), c.textK.data(), c.textK.size());
    int32_t flags = static_cast<int32_t>(c.flags);
    uint32_t diag = kDiagConnectNotSet;
    const int32_t h = r.handle.load();
    if (c.cb.connect) {
        tracef(h, 8, "DLL-> ON_EFTCONNECT(\"%s\",\"%s\",\"%s\")", clean(c.textA), clean(c.textB),
               clean(c.textK));
        diag = static_cast<uint32_t>(c.cb.connect(h, &flags, a.data(), b.data(), k.data(), r.userValue));
        c.flags = static_cast<uint32_t>(flags);
        c.textA = std::string(a.data(), strnlen(a.data(), kTextMax));
        c.textB = std::string(b.data(), strnlen(b.data(), kTextMax));
        c.textK = std::string(k.data(), strnlen(k.data(), kTextMax));
    } else {
        tracef(h, 8, "DLL-> ON_EFTCONNECT(\"%s\",\"%s\",\"%s\"): not set", clean(c.textA),
               clean(c.textB), clean(c.textK));
    }
    Pdu resp = response(diag == 0, kConnect, diag);
    if (!c.textA.empty()) resp.add(kTextA, c.textA);
    if (!c.textK.empty()) resp.add(kTextK, c.textK);
    resp.add(kParamF, Bytes{30});
    sendPdu(r, c, resp);
}

void serveNegotiation(InstanceRecord& r, EftContext& c, const Pdu& p) {
    applyWindow(r, c, p);
    const uint32_t max = r.blockLength;
    Pdu resp = response(true, kNegotiate, 0);
    resp.add(kWindow, Bytes{windowByte(localWindow(r), max > 2047 ? 2 : max > 1023 ? 1 : 0, false)});
    resp.add(kFlags, Bytes{dFromFlags(c.flags)}).add(kParamM, Bytes{0});
    sendPdu(r, c, resp);
}

void serveDeleteOrRename(InstanceRecord& r, EftContext& c, const Pdu& p) {
    NameBuffer name(p.find(kName));
    int32_t value = 0;
    uint32_t diag = 0;
    std::string local, target;
    std::error_code ec;
    if (p.code == kDelete) {
        diag = askName(r, "DELETEFILE", c.cb.deleteFile, name, &value);
        if (diag == 0 && !name.local(&local)) diag = kDiagNoFile;
        if (diag == 0 && !std::filesystem::remove(local, ec)) diag = kDiagNoFile;
    } else {
        NameBuffer to(p.find(kNewName));
        const int32_t h = r.handle.load();
        if (!c.cb.renameFile) {
            tracef(h, 8, "DLL-> ON_EFTRENAMEFILE(\"%s\",\"%s\"): not set", clean(name.peer),
                   clean(to.peer));
            diag = kDiagNotSet;
        } else {
            tracef(h, 8, "DLL-> ON_EFTRENAMEFILE(\"%s\",\"%s\")", clean(name.peer), clean(to.peer));
            diag = static_cast<uint32_t>(c.cb.renameFile(h, name.text.data(), to.text.data(), &value, r.userValue));
        }
        if (diag == 0 && (!name.local(&local) || !to.local(&target))) diag = kDiagNoFile;
        if (diag == 0) {
            std::filesystem::rename(local, target, ec);
            if (ec) diag = kDiagNoFile;
        }
    }
    sendPdu(r, c, response(diag == 0, p.code, diag));
}

void serveSend(InstanceRecord& r, EftContext& c, const Pdu& p) {
    NameBuffer name(p.find(kName));
    int32_t value = 0;
    uint32_t diag = askName(r, "SENDFILE", c.cb.sendFile, name, &value);
    if (diag == 0) {
        c.recvFile.close();
        if (name.local(&c.localName)) c.recvFile.f = openFile(c.localName, true);
        if (!c.recvFile) {
            complete(r, ZELO32_ERR_FILE_OPEN, kKindSent);
            diag = kDiagNoFile;
        }
    }
    if (diag != 0) {
        c.state = 4;
        return (void)sendPdu(r, c, response(false, kSend, diag));
    }
    c.state = 16;
    c.continuation = false;
    sendPdu(r, c, response(true, kSend, 0));
}

void serveGet(InstanceRecord& r, EftContext& c, const Pdu& p) {
    NameBuffer name(p.find(kName));
    int32_t value = 0;
    uint32_t diag = askName(r, "GETFILE", c.cb.getFile, name, &value);
    if (diag == 0) {
        std::string local;
        if (!name.local(&local) || !openForSending(c, local, value < 0 ? 10 : 1)) {
            complete(r, ZELO32_ERR_FILE_OPEN, kKindSent);
            diag = kDiagNoFile;
        }
    }
    if (diag != 0) {
        c.state = 4;
        return (void)sendPdu(r, c, response(false, kGet, diag));
    }
    c.state = 12;
    sendPdu(r, c, response(true, kGet, 0));
    sendWindow(r, c);
}

// The application's listing converted into a temporary file that is then sent like a file.
bool prepareListing(EftContext& c, const std::string& listing, bool extended) {
    std::string text;
    int err = 0;
    if (!tavrix::platform::readWhole(listing, text, err)) return false;
    std::string tmpl = (std::filesystem::temp_directory_path() / "ZELOXXXXXX").string();
    const int fd = mkstemp(tmpl.data());
    if (fd < 0) return false;
    c.listTemp = tmpl;
    bool ok = true;
    if (extended) {
        const Bytes b = extendedListing(text);
        ok = ::write(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size());
    } else {
        const std::string s = simpleListing(text);
        ok = ::write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
    }
    ::close(fd);
    if (ok && openForSending(c, tmpl, extended ? 3 : 2)) return true;
    removeTemp(c);
    return false;
}

void serveDirectory(InstanceRecord& r, EftContext& c, const Pdu& p) {
    NameBuffer name(p.find(kName));
    const Parameter* o = p.find(kOptions);
    const bool asked = o && o->value.size() == 2 && o->value[1] == 64;
    int32_t value = asked ? 1 : 0;
    uint32_t diag = askName(r, "GETDIR", c.cb.getDir, name, &value);
    if (diag == 0) {
        closeSending(c);
        if (!prepareListing(c, name.value(), asked && (value & 1))) {
            complete(r, kDiagGeneral, kKindSent);
            diag = kDiagGeneral;
        }
    }
    if (diag != 0) {
        c.state = 4;
        return (void)sendPdu(r, c, response(false, kDirectory, diag));
    }
    c.state = 12;
    sendPdu(r, c, response(true, kDirectory, 0));
    sendWindow(r, c);
}

void onTransport(InstanceRecord& r, EftContext& c, const uint8_t* data, uint32_t n) {
    switch (readTransport(data, n)) {
    case Transport::Connect: putBlock(r, c, transportConfirm(), kQualifier); return;
    case Transport::ConfirmAccepted:
        c.state = 2;
        sendPdu(r, c, connectRequest(c));
        return;
    case Transport::ConfirmRefused: wake(c, ZELO32_EFT_TRANSPORT_REFUSED); return;
    case Transport::Disconnect: {
        const int32_t h = r.handle.load();
        int32_t value = 0;
        if (!c.cb.disconnect) {
            tracef(h, 8, "DLL-> ON_EFTDISCONNECT(): not set");
            return;
        }
        tracef(h, 8, "DLL-> ON_EFTDISCONNECT()");
        c.cb.disconnect(h, &value, r.userValue);
        return;
    }
    case Transport::None: return;
    }
}

void onUnit(InstanceRecord& r, EftContext& c, const Pdu& p, bool more) {
    switch (p.code) {
    case kConnect: return serveConnect(r, c, p);
    case kNegotiate: return serveNegotiation(r, c, p);
    case kRelease:
    case kEnd: return (void)sendPdu(r, c, response(true, p.code, 0));
    case kDirectory: return serveDirectory(r, c, p);
    case kGet: return serveGet(r, c, p);
    case kSend: return serveSend(r, c, p);
    case kRename:
    case kDelete: return serveDeleteOrRename(r, c, p);
    case kPositive: return onPositive(r, c, p);
    case kNegative:
    case kResult: return onRefusal(r, c, p);
    case kData: return receiveData(r, c, p, more);
    case kAbort:
    case kError: return onAbort(r, c, p);
    default: return;
    }
}

// ---- Client requests -------------------------------------------------------------------

// Sends a request and waits for its answer; state is what the request waits in.
uint32_t request(InstanceRecord& r, EftContext& c, const Pdu& pdu, uint16_t state,
                 std::unique_lock<std::recursive_mutex>& lk) {
    c.answer.reset();
    const uint32_t rc = sendPdu(r, c, pdu);
    if (rc != 0) {
        c.sendFile.close();
        c.recvFile.close();
        c.state = 4;
        return rc;
    }
    c.state = state;
    lk.unlock();
    const bool answered = c.answer.wait(waitFor(WaitKind::FileTransferConfirmation));
    lk.lock();
    if (!answered) {
        c.state = 4;
        return ZELO32_ERR_TIMEOUT;
    }
    return c.result;
}

uint32_t waitOrDrop(InstanceRecord& r, EftContext& c, const Pdu& pdu, uint16_t state, bool dropLocal,
                    std::unique_lock<std::recursive_mutex>& lk) {
    const uint32_t rc = request(r, c, pdu, state, lk);
    if (rc == ZELO32_ERR_TIMEOUT) {
        if (dropLocal) dropReceiveFile(c);
        c.sendFile.close();
    }
    return rc;
}

Pdu namedRequest(uint8_t code, const EftContext& c, const std::string& name, bool options) {
    Pdu p{code, {}, {}};
    if (options) p.add(kOptions, Bytes{static_cast<uint8_t>(c.mode), 64});
    p.add(kName, cut(name, kNameMax));
    return p;
}

}  // namespace

void eftSetCallback(InstanceRecord& r, const std::string& which, void* cb) {
    EftContext& c = ctxOf(r);
    std::lock_guard lk(c.mu);
    if (which == "CONNECT") c.cb.connect = reinterpret_cast<ZELO32_EFTCONNECT_PROC>(cb);
    else if (which == "DISCONNECT") c.cb.disconnect = reinterpret_cast<ZELO32_EFTDISCONNECT_PROC>(cb);
    else if (which == "GETDIR") c.cb.getDir = reinterpret_cast<ZELO32_EFTNAME_PROC>(cb);
    else if (which == "GETFILE") c.cb.getFile = reinterpret_cast<ZELO32_EFTNAME_PROC>(cb);
    else if (which == "SENDFILE") c.cb.sendFile = reinterpret_cast<ZELO32_EFTNAME_PROC>(cb);
    else if (which == "DELETEFILE") c.cb.deleteFile = reinterpret_cast<ZELO32_EFTNAME_PROC>(cb);
    else if (which == "RENAMEFILE") c.cb.renameFile = reinterpret_cast<ZELO32_EFTRENAME_PROC>(cb);
}

uint32_t eftConnect(InstanceRecord& r, EftTexts* texts, int32_t* flags) {
    EftContext& c = ctxOf(r);
    std::unique_lock lk(c.mu);
    c.textA = cut(texts->a, kTextMax);
    c.textB = cut(texts->b, kTextMax);
    c.textK = cut(texts->k, kTextMax);
    c.flags = flags ? static_cast<uint32_t>(*flags) : 0;
    c.answer.reset();
    const uint32_t rc = putBlock(r, c, transportConnect(), kQualifier);
    if (rc != 0) return rc;
    lk.unlock();
    const bool answered = c.answer.wait(waitFor(WaitKind::FileTransferConfirmation));
    lk.lock();
    *texts = {c.textA, c.textB, c.textK};
    if (flags) *flags = static_cast<int32_t>(c.flags);
    return answered ? c.result : uint32_t{ZELO32_ERR_TIMEOUT};
}

uint32_t eftDisconnect(InstanceRecord& r) {
    EftContext& c = ctxOf(r);
    std::lock_guard lk(c.mu);
    Pdu p{kEnd, {}, {}};
    p.add(kResultParam, Bytes{111, 37});
    return sendPdu(r, c, p);
}

uint32_t eftGetDir(InstanceRecord& r, bool extended, const std::string& pattern, const std::string& local) {
    EftContext& c = ctxOf(r);
    std::unique_lock lk(c.mu);
    c.recvFile.close();
    c.localName = local;
    c.recvFile.f = openFile(local, true);
    if (!c.recvFile) return ZELO32_ERR_FILE_OPEN;
    c.dirPattern = cut(pattern, kNameMax);
    c.dirExtended = extended;
    c.simple = SimpleListingReader{};
    c.extended.clear();
    c.continuation = false;
    return waitOrDrop(r, c, directoryRequest(c), extended ? 5 : 13, true, lk);
}

uint32_t eftGetFile(InstanceRecord& r, const std::string& remote, const std::string& local) {
    EftContext& c = ctxOf(r);
    std::unique_lock lk(c.mu);
    c.recvFile.close();
    c.localName = local;
    c.recvFile.f = openFile(local, true);
    if (!c.recvFile) return ZELO32_ERR_FILE_OPEN;
    c.continuation = false;
    c.header = FileHeader{};
    return waitOrDrop(r, c, namedRequest(kGet, c, remote, true), 7, true, lk);
}

uint32_t eftSendFile(InstanceRecord& r, const std::string& remote, const std::string& local, bool typeD) {
    EftContext& c = ctxOf(r);
    std::unique_lock lk(c.mu);
    closeSending(c);
    c.localName = local;
    if (!openForSending(c, local, typeD ? 10 : 0)) return ZELO32_ERR_FILE_OPEN;
    return waitOrDrop(r, c, namedRequest(kSend, c, remote, true), 11, false, lk);
}

uint32_t eftDeleteFile(InstanceRecord& r, const std::string& remote) {
    EftContext& c = ctxOf(r);
    std::unique_lock lk(c.mu);
    return waitOrDrop(r, c, namedRequest(kDelete, c, remote, false), 14, false, lk);
}

uint32_t eftRenameFile(InstanceRecord& r, const std::string& oldName, const std::string& newName) {
    EftContext& c = ctxOf(r);
    std::unique_lock lk(c.mu);
    Pdu p = namedRequest(kRename, c, oldName, false);
    p.add(kNewName, cut(newName, kNameMax));
    return waitOrDrop(r, c, p, 15, false, lk);
}

uint32_t eftAbort(InstanceRecord& r, uint32_t code) {
    EftContext& c = ctxOf(r);
    std::lock_guard lk(c.mu);
    closeSending(c);
    c.recvFile.close();
    Pdu p{kAbort, {}, {}};
    p.add(kResultParam, diagnosticParam(code == 0 ? kDiagGeneral : code));
    return sendPdu(r, c, p);
}

void eftActive(InstanceRecord& r) {
    EftContext& c = ctxOf(r);
    std::lock_guard lk(c.mu);
    closeSending(c);
    c.recvFile.close();
    c.state = 0;
    c.mode = '1';
    c.flags = 0;  // a new connection starts a new association
    c.textA.clear();
    c.textB.clear();
    c.textK.clear();
    c.window = 1;
    c.blockSize = 512;
    c.continuation = false;
    c.busy.fill(false);
}

void eftDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t length, uint16_t flags) {
    EftContext& c = ctxOf(r);
    std::lock_guard lk(c.mu);
    if (flags & kQualifier) return onTransport(r, c, data, length);
    if (c.continuation) {
        if (!c.recvFile) {
            c.continuation = false;
            return;
        }
        return takeBlockBytes(r, c, data, length, c.pendingLast, c.pendingBlock, (flags & kMoreData) != 0);
    }
    auto pdu = decodePdu(data, length);
    if (!pdu) {
        tracef(r.handle.load(), 2, "INT-> EFT unit not readable (%u bytes)", length);
        return;
    }
    onUnit(r, c, *pdu, (flags & kMoreData) != 0);
}

void eftDataConfirmation(InstanceRecord& r, int connection, uint16_t slot) {
    if (connection != 0) return;
    EftContext& c = ctxOf(r);
    std::lock_guard lk(c.mu);
    if (slot < kMaxEftSlots) c.busy[slot] = false;
    if (c.lastSlot >= 0 && slot == c.lastSlot) {
        c.lastSlot = -1;
        complete(r, 0, kKindSent);
    }
}

void eftEndConnection(InstanceRecord& r, int connection) {
    if (connection != 0) return;
    EftContext& c = ctxOf(r);
    std::lock_guard lk(c.mu);
    closeSending(c);
    c.recvFile.close();
    c.busy.fill(false);
    c.lastSlot = -1;
}

void eftReset(InstanceRecord& r, bool newRegistration) {
    EftContext& c = ctxOf(r);
    std::lock_guard lk(c.mu);
    closeSending(c);
    c.recvFile.close();
    c.busy.fill(false);
    c.state = 0;
    if (newRegistration) c.cb = EftCallbacks{};
}

void freeEftTable() { contexts.free(); }

}  // namespace zelo32
