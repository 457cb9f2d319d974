// Exports of the file transfer: the client requests and the server callbacks.
#include <cstring>

#include "calls/Handc20.h"
#include "data/handeft.h"
#include "exports/Zelo32Frame.h"

using namespace zelo32;

namespace {

// Checks the application's file transfer requests, passes them to the eft functions and registers
// the callbacks of the server side. A request passes start-up and handle checks first, then needs
// an active call with bMode 3 or 11, then usable file names where it takes any. A wrong state is
// therefore reported ahead of a missing name. Requests with a remote and a local file share one
// template, the others spell out the same steps. Registrations skip the call check, so callbacks
// can be set before a call exists.
bool transferCall(const InstanceRecord& r) {
    const uint32_t mode = r.bMode.load();
    return r.connection[0].callState.load() == state::kActive && (mode == 3 || mode == 11);
}



// The callback arrives as an untyped pointer, so the compiler cannot check it against its purpose.
// The text in which must name the event that the callback type in the export belongs to.
int32_t registration(const char* name, int32_t handle, const char* which, void* callback) {
    ZELO32_FRAME_INSTANCE(name, handle, slot);
    eftSetCallback(instanceAt(slot), which, callback);
    tracef(handle, 8, "APPL-> %s(%s): 0x00", name, tracePointer(callback));
    return 0;
}

void copyOut(char* buffer, const std::string& value) {
    if (!buffer) return;
    // One byte is kept for the closing zero, so the caller's buffer must have room for
    // ZELO32_EFT_TEXT_SIZE bytes. Longer values are cut without an error.
    const size_t n = std::min<size_t>(value.size(), ZELO32_EFT_TEXT_SIZE - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = 0;
}

// The three transfer requests that name a remote and a local file.
template <class Fn>
int32_t transfer(const char* name, int32_t handle, const char* remote, const char* local, Fn fn) {
    ZELO32_FRAME_INSTANCE(name, handle, slot);
    InstanceRecord& r = instanceAt(slot);
    // Formatted before the checks, so that refusals are traced with their arguments too.
    const std::string form = fmt::sprintf("APPL-> %s(\"%s\",\"%s\")", name, cleanTraceText(remote),
                                          cleanTraceText(local));
    if (!transferCall(r)) return tracedForm(handle, form, ZELO32_ERR_STATE);
    // Null and empty names are refused before fn runs, so the callers' lambdas can use both
    // pointers without testing them.
    if (!remote || !*remote || !local || !*local) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    return tracedForm(handle, form, fn(r));
}

}  // namespace

extern "C" {

ZELO32_API int32_t ZELO32_ON_EFTCONNECT(int32_t handle, ZELO32_EFTCONNECT_PROC cb) {
    return registration("ZELO32_ON_EFTCONNECT", handle, "CONNECT", reinterpret_cast<void*>(cb));
}
ZELO32_API int32_t ZELO32_ON_EFTDISCONNECT(int32_t handle, ZELO32_EFTDISCONNECT_PROC cb) {
    return registration("ZELO32_ON_EFTDISCONNECT", handle, "DISCONNECT", reinterpret_cast<void*>(cb));
}
// GETDIR, GETFILE, SENDFILE and DELETEFILE share one callback type; only the text passed on tells
// them apart.
ZELO32_API int32_t ZELO32_ON_EFTGETDIR(int32_t handle, ZELO32_EFTNAME_PROC cb) {
    return registration("ZELO32_ON_EFTGETDIR", handle, "GETDIR", reinterpret_cast<void*>(cb));
}
ZELO32_API int32_t ZELO32_ON_EFTGETFILE(int32_t handle, ZELO32_EFTNAME_PROC cb) {
    return registration("ZELO32_ON_EFTGETFILE", handle, "GETFILE", reinterpret_cast<void*>(cb));
}
ZELO32_API int32_t ZELO32_ON_EFTSENDFILE(int32_t handle, ZELO32_EFTNAME_PROC cb) {
    return registration("ZELO32_ON_EFTSENDFILE", handle, "SENDFILE", reinterpret_cast<void*>(cb));
}
ZELO32_API int32_t ZELO32_ON_EFTDELETEFILE(int32_t handle, ZELO32_EFTNAME_PROC cb) {
    return registration("ZELO32_ON_EFTDELETEFILE", handle, "DELETEFILE", reinterpret_cast<void*>(cb));
}
ZELO32_API int32_t ZELO32_ON_EFTRENAMEFILE(int32_t handle, ZELO32_EFTRENAME_PROC cb) {
    return registration("ZELO32_ON_EFTRENAMEFILE", handle, "RENAMEFILE", reinterpret_cast<void*>(cb));
}

// The three texts are both input and output: the buffers are read for the request and overwritten
// with what eftConnect leaves in the structure. After a state refusal they are unchanged.
ZELO32_API int32_t ZELO32_EFTCONNECT(int32_t handle, char* textB, char* textA, char* textK, int32_t* flags) {
    ZELO32_FRAME_INSTANCE("ZELO32_EFTCONNECT", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    // Built from the texts as the caller passed them, so the trace does not show the values copied
    // back later.
    const std::string form = fmt::sprintf("APPL-> ZELO32_EFTCONNECT(\"%s\",\"%s\",\"%s\")", cleanTraceText(textB),
                                          cleanTraceText(textA), cleanTraceText(textK));
    if (!transferCall(r)) return tracedForm(handle, form, ZELO32_ERR_STATE);
    // The parameters come in the order B, A, K, but the structure is filled in the order A, B, K.
    EftTexts texts{argText(textA), argText(textB), argText(textK)};
    const uint32_t rc = eftConnect(r, &texts, flags);
    // The texts are copied back whatever rc is, so the buffers can change on failure as well. Null
    // buffers are skipped by copyOut.
    copyOut(textA, texts.a);
    copyOut(textB, texts.b);
    copyOut(textK, texts.k);
    return tracedForm(handle, form, rc);
}

ZELO32_API int32_t ZELO32_EFTDISCONNECT(int32_t handle) {
    ZELO32_FRAME_INSTANCE("ZELO32_EFTDISCONNECT", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    if (!transferCall(r)) return tracedForm(handle, "APPL-> ZELO32_EFTDISCONNECT()", ZELO32_ERR_STATE);
    return tracedForm(handle, "APPL-> ZELO32_EFTDISCONNECT()", eftDisconnect(r));
}

ZELO32_API int32_t ZELO32_EFTGETDIR(int32_t handle, int32_t* option, const char* pattern, const char* local) {
    // Only bit 0 counts: 1 and 3 ask for the extended form, 2 and a null pointer do not.
    const bool extended = option && (*option & 1);
    // A missing pattern becomes "*", so the remote name check in transfer cannot fail here and
    // only the local name can be refused. The lambda refers to p, which is fine because transfer
    // calls it before returning.
    const std::string p = pattern && *pattern ? pattern : "*";
    return transfer("ZELO32_EFTGETDIR", handle, p.c_str(), local,
                    [&](InstanceRecord& r) { return eftGetDir(r, extended, p, local); });
}

// The second argument is accepted but not read.
ZELO32_API int32_t ZELO32_EFTGETFILE(int32_t handle, int32_t*, const char* remote, const char* local) {
    return transfer("ZELO32_EFTGETFILE", handle, remote, local,
                    [&](InstanceRecord& r) { return eftGetFile(r, remote, local); });
}

ZELO32_API int32_t ZELO32_EFTSENDFILE(int32_t handle, int32_t* value, const char* remote, const char* local) {
    // Only the sign of the value matters: -1 sets typeD, while 0, positive values and a null
    // pointer leave it off.
    const bool typeD = value && *value < 0;
    return transfer("ZELO32_EFTSENDFILE", handle, remote, local,
                    [&](InstanceRecord& r) { return eftSendFile(r, remote, local, typeD); });
}

ZELO32_API int32_t ZELO32_EFTDELETEFILE(int32_t handle, const char* remote) {
    ZELO32_FRAME_INSTANCE("ZELO32_EFTDELETEFILE", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string form = fmt::sprintf("APPL-> ZELO32_EFTDELETEFILE(\"%s\")", cleanTraceText(remote));
    if (!transferCall(r)) return tracedForm(handle, form, ZELO32_ERR_STATE);
    // Only a remote name is involved, so this repeats the checks of transfer without the local
    // one.
    if (!remote || !*remote) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    return tracedForm(handle, form, eftDeleteFile(r, remote));
}

ZELO32_API int32_t ZELO32_EFTRENAMEFILE(int32_t handle, const char* oldName, const char* newName) {
    ZELO32_FRAME_INSTANCE("ZELO32_EFTRENAMEFILE", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string form = fmt::sprintf("APPL-> ZELO32_EFTRENAMEFILE(\"%s\",\"%s\")", cleanTraceText(oldName),
                                          cleanTraceText(newName));
    if (!transferCall(r)) return tracedForm(handle, form, ZELO32_ERR_STATE);
    // Both names must be non-empty; one missing name refuses the whole request before anything is
    // sent.
    if (!oldName || !*oldName || !newName || !*newName) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    return tracedForm(handle, form, eftRenameFile(r, oldName, newName));
}

ZELO32_API int32_t ZELO32_EFTABORT(int32_t handle, int32_t code) {
    ZELO32_FRAME_INSTANCE("ZELO32_EFTABORT", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string form = fmt::sprintf("APPL-> ZELO32_EFTABORT(%d)", code);
    if (!transferCall(r)) return tracedForm(handle, form, ZELO32_ERR_STATE);
    // The code is passed on unchecked as an unsigned value, so -1 becomes 0xFFFFFFFF, while the
    // trace shows it signed.
    return tracedForm(handle, form, eftAbort(r, static_cast<uint32_t>(code)));
}

}  // extern "C"
