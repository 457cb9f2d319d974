// The fax exports: switching a voice call to fax, sending and receiving, progress, and the
// SFF file services (page census, TIFF conversion).
#include <strings.h>

#include <cstring>

#include "capi/CapiBuilders.h"
#include "calls/Handc20.h"
#include "calls/Handc20Message.h"
#include "fax/Handsff.h"
#include "fax/HandsffTiff.h"
#include "core/InternalWaits.h"
#include "core/MiscTrace.h"
#include "core/SetupLibrary.h"
#include "exports/Zelo32Frame.h"
#include "tavrix/platform/BlockingAllowances.h"

namespace zelo32 {

namespace {

// Entries lie in a row at fixed steps of kFaxNameSize bytes, so entry 2 starts at byte 512.
// strnlen stops at the end of the entry, so a name without a terminator does not run on into the
// next one.
std::string nameAt(const char* names, size_t i) {
    const char* p = names + i * kFaxNameSize;
    return std::string(p, strnlen(p, kFaxNameSize));
}

// Upper and lower case count alike. The size test keeps the pointer from landing before the start
// of a name shorter than four characters.
bool hasSffExtension(const std::string& name) {
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".sff") == 0;
}

// The state a fax request needs: a fax call without a transfer under way. Media lock held.
bool faxIdle(InstanceRecord& r, FaxState& f) { return faxCallActive(r) && !f.sending() && !f.receiving(); }

uint32_t capabilities(const InstanceRecord& r) {
    return lib().block().controllerField(r.controller, blk::CtrlCapabilities);
}

// Waits for the confirmation a switch step asked for: 7 when none came, else its Info.
uint32_t awaitSwitch(InstanceRecord& r, std::chrono::milliseconds ms) {
    const tavrix::platform::ScopedAllowBlocking allowedWait(tavrix::platform::kTelephonyRequest);
    if (!r.event(Confirm::Switch).wait(ms)) return ZELO32_ERR_TIMEOUT;
    return r.info(Confirm::Switch).load();
}

std::chrono::milliseconds scaled(std::chrono::milliseconds ms) {
    // The confirmation wait of the table is 4000 ms; the switch waits keep their own lengths
    // in the same proportion, so a shortened test build shortens them too.
    const auto base = waitFor(WaitKind::Confirmation);
    // Multiplying before dividing keeps the integer result exact enough: with a base of 4000 a
    // wait of 3000 stays 3000, with a base of 400 it becomes 3000 * 400 / 4000 = 300.
    return std::chrono::milliseconds(ms.count() * base.count() / 4000);
}

struct SwitchRequest {
    std::string headLine, stationId;
    uint32_t options = 0;
    int32_t rate = 0;
    uint32_t flags = 0;
};

// Runs three requests in strict order, since each needs the one before it: end the voice B3
// connection, select the fax protocol, open the fax connection. The first two are waited for. The
// last is only sent, so 0 does not yet mean that a fax can be sent or received; those requests
// answer 10 until faxCallActive holds.
uint32_t switchToFax(InstanceRecord& r, const SwitchRequest& q) {
    ConnectionRecord& c = r.connection[0];
    if (c.callState.load() != state::kActive || r.bMode.load() != 1) return fax_code::kState;
    // 1. End the voice B3 connection.
    r.event(Confirm::Switch).reset();
    // Cleared before the request goes out: clearing afterwards could wipe out a confirmation that
    // came quickly, and not clearing could take an earlier one for this one.
    r.info(Confirm::Switch) = 0;
    {
        OutMessage req(capi::kDisconnectB3, capi::kReq);
        SetNcci(req.out(), c.word.load());
        // Changed before sending, so that an answer already finds the call switching. If the
        // message could not be sent the voice connection still stands, and kActive is put back.
        c.callState = state::kSwitching;
        if (const uint32_t rc = sendMessage(r, req.out())) {
            c.callState = state::kActive;
            return rc;
        }
    }
    if (const uint32_t rc = awaitSwitch(r, scaled(std::chrono::milliseconds(3000)))) return rc;
    // 2. Select T.30 on the B channel.
    const uint32_t caps = capabilities(r);
    // Bit 0 of the flags asks for text instead of SFF: it takes the format from the TEXTCODING
    // setting and leads to fax mode 4 instead of 2.
    const bool text = (q.flags & 1) != 0;
    bool answerTone = false;
    if (caps & ZELO32_CAP_BCHAN) {
        ZELO32_LOCK(r.callbackLock);  // the tone role is set where digits are delivered
        answerTone = r.toneRole == 1;
    }
    // Working copies, because the request is const and the tone role below may shorten both
    // strings.
    std::string head = q.headLine, station = q.stationId;
    FaxG3Config cfg;
    cfg.maxRate = static_cast<uint16_t>(q.rate);
    cfg.extended = (caps & ZELO32_CAP_FAXG3PLUS) != 0;
    cfg.resolution = static_cast<uint16_t>(q.options);
    cfg.format = text ? static_cast<uint16_t>(lib().block().u32(blk::TEXTCODING)) : 0;
    if (answerTone) {
        // Takes bit 1 out of the caller's options and leaves the others, so 3 becomes 1. The
        // changed value also goes into the connect request of step 3.
        cfg.resolution = static_cast<uint16_t>(cfg.resolution & ~2u);
        cfg.bChannelOperation = 1;  // the tone role: answer tone heard
        if (text) {
            if (head.size() > 80) head.resize(80);
            if (station.size() > 20) station.resize(20);
        }
    }
    cfg.stationId = station;
    cfg.headLine = head;
    // Both values count as fax modes for faxCallActive. ZELO32_SENDFAX later reads the mode as
    // well: it insists on the .sff extension in mode 2 only.
    r.bMode = text ? 4 : 2;
    r.event(Confirm::Switch).reset();
    r.info(Confirm::Switch) = 0;
    {
        OutMessage req(capi::kSelectBProtocol, capi::kReq);
        // In CAPI the low 16 bits of an NCCI are the PLCI it belongs to, so the cast turns a word
        // of 0x00010101 into PLCI 0x0101.
        SetPlci(req.out(), static_cast<uint16_t>(c.word.load()));
        SetBProtocol(req.out(), FaxG3BProtocol(cfg));
        if (const uint32_t rc = sendMessage(r, req.out())) {
            // Unlike a failure in step 1 there is no way back here: the voice connection has
            // already ended and no fax protocol is selected, so the whole call is cleared.
            disconnectCall(r, 0, false, nullptr, 0);
            return rc;
        }
    }
    if (const uint32_t rc = awaitSwitch(r, scaled(std::chrono::milliseconds(2000)))) return rc;
    // 3. The side that placed the call (or heard the answer tone) opens the fax connection.
    if (c.direction.load() == 2 || answerTone) {
        // The words go out low byte first behind a length byte, as CAPI structures are built: a
        // rate of 14400 (0x3840) gives 06 40 38, then two bytes each for resolution and format.
        const uint16_t words[3] = {cfg.maxRate, cfg.resolution, cfg.format};
        CapiBytes n;
        for (uint16_t w : words) {
            n.push_back(static_cast<uint8_t>(w));
            n.push_back(static_cast<uint8_t>(w >> 8));
        }
        CapiBytes whole;
        whole.push_back(static_cast<uint8_t>(n.size()));
        whole.insert(whole.end(), n.begin(), n.end());
        OutMessage req(capi::kConnectB3, capi::kReq);
        SetPlci(req.out(), static_cast<uint16_t>(c.word.load()));
        SetNcpi(req.out(), whole);
        c.callState = state::kB3Connecting;
        if (const uint32_t rc = sendMessage(r, req.out())) {
            // Back to kConnected and not to kActive, because no B3 connection exists at this
            // point.
            c.callState = state::kConnected;
            return rc;
        }
    }
    return 0;
}

}  // namespace

}  // namespace zelo32

using namespace zelo32;

extern "C" {

ZELO32_API int32_t ZELO32_SWITCHT30(int32_t handle, const char* headLine, const char* stationId, uint32_t options,
                                    int32_t rate, uint32_t flags) {
    ZELO32_FRAME_INSTANCE("ZELO32_SWITCHT30", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    SwitchRequest q;
    q.headLine = headLine ? headLine : "";
    q.stationId = stationId ? stationId : "";
    q.options = options;
    q.rate = rate;
    q.flags = flags;
    const uint32_t rc = switchToFax(r, q);
    tracef(handle, 8, "APPL-> ZELO32_SWITCHT30(): 0x%02lx", rc);
    return static_cast<int32_t>(rc);
}

ZELO32_API int32_t ZELO32_SWITCHFAX(int32_t handle, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                    uintptr_t, uintptr_t, uintptr_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_SWITCHFAX", handle, slot);
    const InstanceRecord& r = instanceAt(slot);
    const bool voice = r.connection[0].callState.load() == state::kActive && r.bMode.load() == 1;
    const uint32_t rc = voice ? 0 : fax_code::kState;
    tracef(handle, 8, "APPL-> ZELO32_SWITCHFAX(): 0x%02lx", rc);
    return static_cast<int32_t>(rc);
}

// Checks the state, then the names, opens the first document without the lock and checks the state
// again before it starts. *count is also an output: -1 when sending started or the count or list
// itself was bad, the index of a refused name, or 0 when the first document could not be opened. A
// refusal for the state leaves it unchanged.
ZELO32_API int32_t ZELO32_SENDFAX(int32_t handle, int32_t* count, const char* names) {
    ZELO32_FRAME_INSTANCE("ZELO32_SENDFAX", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    if (!count) return refuse("ZELO32_SENDFAX", handle, fax_code::kArgument);
    // Kept because *count is overwritten below while the trace lines still show what the caller
    // asked for.
    const int32_t countIn = *count;
    auto refuseState = [&] {
        tracef(handle, 8, "APPL-> ZELO32_SENDFAX(%lx): 0x%02lx", countIn, fax_code::kState);
        return static_cast<int32_t>(fax_code::kState);
    };
    uint32_t rc = 0;
    std::string traced;  // the refused or only name
    std::vector<std::string> list;
    uint32_t ends = 0;
    {
        ZELO32_LOCK(r.mediaLock);
        FaxState& f = faxOf(r);
        if (!faxIdle(r, f)) return refuseState();
        // Remembered so that the second check can tell a connection that ended, even if another
        // fax connection is active by then.
        ends = f.connectionEnds;
    }
    if (countIn <= 0 || countIn > static_cast<int32_t>(kMaxFaxFiles) || !names) {
        *count = -1;
        rc = fax_code::kArgument;
    } else {
        const bool sffMode = r.bMode.load() == 2;
        for (int32_t i = 0; i < countIn && rc == 0; ++i) {
            const char* p = names + static_cast<size_t>(i) * kFaxNameSize;
            std::string name = nameAt(names, static_cast<size_t>(i));
            // An entry that fills all 256 bytes has no terminator and is refused, so the longest
            // name is 255 characters. The loop stops at the first bad entry, and nothing is opened
            // or sent then.
            if (strnlen(p, kFaxNameSize) >= kFaxNameSize || (sffMode && !hasSffExtension(name))) {
                *count = i;
                traced = std::move(name);
                rc = fax_code::kArgument;
            } else {
                list.push_back(std::move(name));
            }
        }
    }
    if (rc == 0) {
        // Copied now, since the list is moved into the fax state before the trace line at the end
        // is written.
        if (countIn == 1) traced = list[0];
        int err = 0;
        uint64_t size = 0;
        // Opened without the media lock: the receive thread and the instance's other requests
        // never wait for the document's disk.
        wave_io::Fd fd(faxOpenFirst(list[0], &size, &err));
        if (!fd.ok()) {
            rc = fax_code::kCannotOpen;
            TraceFileError(static_cast<uint32_t>(handle), list[0].c_str(), err);
            *count = 0;
            traced = list[0];
        } else {
            ZELO32_LOCK(r.mediaLock);
            FaxState& f = faxOf(r);
            // Another request of the instance, or the connection's end, came while it opened.
            if (!faxIdle(r, f) || f.connectionEnds != ends) return refuseState();
            // List and descriptor both change hands here; neither may be used afterwards in this
            // function.
            faxStartSending(r, f, std::move(list), fd.release(), size);
            *count = -1;
        }
    }
    if (!traced.empty())
        tracef(handle, 8, "APPL-> ZELO32_SENDFAX(\"%s\"): 0x%02lx", cleanTraceText(traced.c_str()), rc);
    else
        tracef(handle, 8, "APPL-> ZELO32_SENDFAX(%lx): 0x%02lx", countIn, rc);
    return static_cast<int32_t>(rc);
}

// Shared by both receive exports. A request either starts a reception on the active fax connection
// or, when that connection has already ended with data nobody took, stores those data at once.
// Which of the two applies is decided again after the file is made.
static int32_t receiveFax(const char* name, int32_t handle, const char* file, int32_t skipLines, bool traceSkip) {
    ZELO32_FRAME_INSTANCE(name, handle, slot);
    InstanceRecord& r = instanceAt(slot);
    uint32_t rc = 0;
    // -1 stands for the configured number of lines and 0 drops none; anything lower is refused
    // before the fax state is looked at.
    if (!file || !*file || skipLines < -1) {
        rc = fax_code::kArgument;
    } else {
        const uint32_t skip =
            skipLines == -1 ? lib().block().u32(blk::FAXSKIPLINES) : static_cast<uint32_t>(skipLines);
        int err = 0;
        // Late on a busy application: the fax already ended, its data are still here.
        auto late = [&r](FaxState& f) { return faxLeftUnreceived(f) && !faxCallActive(r); };
        bool open = false;
        uint32_t ends = 0;
        {
            ZELO32_LOCK(r.mediaLock);
            FaxState& f = faxOf(r);
            ends = f.connectionEnds;
            // A late request must be let through first, because faxIdle fails once the call is no
            // longer active. When the start of the document was lost, faxStartReceiving is called
            // with -1 to report it, and whatever lies at the path stays untouched.
            if (!late(f) && !faxIdle(r, f)) rc = fax_code::kState;
            else if (faxStartLost(f)) rc = faxStartReceiving(r, f, -1, skip, &err);
            else open = true;
        }
        if (open) {
            // Made without the media lock: the receive thread and the instance's other requests
            // never wait for the file's disk.
            wave_io::Fd fd(faxCreateReceived(r, file, &err));
            if (!fd.ok()) {
                rc = fax_code::kCannotOpen;
            } else {
                ZELO32_LOCK(r.mediaLock);
                FaxState& f = faxOf(r);
                // The connection may have ended, or another request come, while it was made.
                const bool ended = f.connectionEnds != ends;
                // If connectionEnds was 4 before the file was made and is 5 now, the connection
                // ended in between. Data it left are stored whole; without such data the answer is
                // 10, even if a new fax connection is already up, since the request was not meant
                // for that one.
                if (late(f) || (ended && faxLeftUnreceived(f))) rc = faxReceiveEnded(r, f, fd.release(), skip, &err);
                else if (ended || !faxIdle(r, f)) rc = fax_code::kState;
                else rc = faxStartReceiving(r, f, fd.release(), skip, &err);
            }
        }
    }
    if (traceSkip) tracef(handle, 8, "APPL-> ZELO32_RECFAX2(0x%02lx): 0x%02lx", skipLines, rc);
    else tracef(handle, 8, "APPL-> ZELO32_RECFAX(): 0x%02lx", rc);
    return static_cast<int32_t>(rc);
}

ZELO32_API int32_t ZELO32_RECFAX(int32_t handle, const char* file) {
    // -1 selects the FAXSKIPLINES setting.
    return receiveFax("ZELO32_RECFAX", handle, file, -1, false);
}

ZELO32_API int32_t ZELO32_RECFAX2(int32_t handle, const char* file, int32_t skipLines) {
    return receiveFax("ZELO32_RECFAX2", handle, file, skipLines, true);
}

ZELO32_API int32_t ZELO32_GETPROGRESS(int32_t handle, int32_t* size, int32_t* done, int32_t* index, int32_t* pages) {
    ZELO32_FRAME_INSTANCE("ZELO32_GETPROGRESS", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const uint32_t s = r.connection[0].callState.load();
    // Also answered while the B3 connection is being taken down, so the final figures can still be
    // fetched.
    if (s != state::kActive && s != state::kB3Disconnecting) return refuse("ZELO32_GETPROGRESS", handle, fax_code::kState);
    // The four values are copied together under the lock so that they belong to the same moment;
    // the caller's pointers, each of which may be null, are written after it is released.
    int32_t v[4];
    {
        ZELO32_LOCK(r.mediaLock);
        FaxState& f = faxOf(r);
        const bool receiving = f.receiving();
        // The length of an incoming fax is not known in advance, so the size is 0 while receiving.
        v[0] = receiving ? 0 : static_cast<int32_t>(f.fileSize);
        v[1] = static_cast<int32_t>(receiving ? f.bytesReceived : f.bytesSent);
        v[2] = static_cast<int32_t>(f.index);
        v[3] = static_cast<int32_t>(f.pages);
    }
    if (size) *size = v[0];
    if (done) *done = v[1];
    if (index) *index = v[2];
    if (pages) *pages = v[3];
    tracef(handle, 8, "APPL-> ZELO32_GETPROGRESS(%ld, %ld, %ld, %ld): 0x00", v[0], v[1], v[2], v[3]);
    return 0;
}

ZELO32_API int32_t ZELO32_SFFINFO(int32_t handle, const char* file, int32_t* pages, uint32_t* fineMask, int32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_SFFINFO", handle, slot);
    int32_t count = 0;
    uint32_t mask = 0;
    int err = 0;
    const uint32_t rc = file ? sff::ReadSffInfo(file, &count, &mask, &err) : sff::code::kCannotOpen;
    if (rc == sff::code::kCannotOpen && file) TraceFileError(static_cast<uint32_t>(handle), file, err);
    // The caller's variables are written on success only; after an error they keep their old
    // contents, while the trace shows 0 for both.
    if (rc == 0) {
        if (pages) *pages = count;
        if (fineMask) *fineMask = mask;
    }
    tracef(handle, 8, "APPL-> ZELO32_SFFINFO(\"%s\",%d,%x): 0x%x", cleanTraceText(file ? file : ""), count, mask, rc);
    return static_cast<int32_t>(rc);
}

ZELO32_API int32_t ZELO32_SFF2TIFF(int32_t handle, const char* sffFile, const char* tiffFile, int32_t,
                                   int32_t* flags) {
    ZELO32_FRAME_INSTANCE("ZELO32_SFF2TIFF", handle, slot);
    // *flags carries the conversion options in and the number of files out. It is overwritten
    // after a failed conversion too, so a caller must set it again before each call.
    uint32_t in = flags ? static_cast<uint32_t>(*flags) : 0;
    if (lib().block().u32(blk::TIFFDOUBLELINES) != 0) in |= sff::tiff_flag::kDoubleLines;
    int32_t files = 0;
    int err = 0;
    uint32_t rc = sff::code::kCannotOpen;
    if (sffFile && tiffFile && *tiffFile) rc = sff::ConvertSffToTiff(sffFile, tiffFile, in, &files, &err);
    // A missing or empty name also ends with kCannotOpen but leaves err at 0, so no file error is
    // traced for it. A non-zero err implies that the conversion ran and sffFile is not null.
    if (rc == sff::code::kCannotOpen && err != 0) TraceFileError(static_cast<uint32_t>(handle), sffFile, err);
    const std::string from = cleanTraceText(sffFile ? sffFile : ""), to = cleanTraceText(tiffFile ? tiffFile : "");
    if (flags) {
        *flags = files;
        tracef(handle, 8, "APPL-> ZELO32_SFF2TIFF(\"%s\"->\"%s\",0x%02lx): 0x%02lx", from, to, files, rc);
    } else {
        tracef(handle, 8, "APPL-> ZELO32_SFF2TIFF(\"%s\"->\"%s\",]: 0x%02lx", from, to, rc);
    }
    return static_cast<int32_t>(rc);
}

ZELO32_API int32_t ZELO32_SFF2PDF(int32_t handle, const char* sffFile, const char* pdfFile, int32_t, int32_t,
                                  int32_t, int32_t, int32_t* flags) {
    ZELO32_FRAME_INSTANCE("ZELO32_SFF2PDF", handle, slot);
    const std::string from = cleanTraceText(sffFile ? sffFile : ""), to = cleanTraceText(pdfFile ? pdfFile : "");
    if (flags) tracef(handle, 8, "APPL-> ZELO32_SFF2PDF(\"%s\"->\"%s\",0x%02lx): 0x%02lx", from, to, *flags, 0);
    else tracef(handle, 8, "APPL-> ZELO32_SFF2PDF(\"%s\"->\"%s\",]: 0x%02lx", from, to, 0);
    return 0;
}

}  // extern "C"
