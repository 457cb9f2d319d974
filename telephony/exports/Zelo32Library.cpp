// Library-level exports: version, initialisation, registration, capabilities, comments.
#include <cstring>

#include "exports/Zelo32Frame.h"

using namespace zelo32;

namespace zelo32 {

// A null pointer is cleaned as an empty text, so exports can pass optional arguments straight to
// the trace.
std::string cleanTraceText(const char* text, char replacement) {
    return CleanTraceText(std::string_view(text ? text : ""), replacement);
}

// Walks zero-terminated strings laid end to end, up to an empty string. A non-zero callback result
// stops the walk and is returned, with its position in index. For "a", "b" and a limit of 5 the
// callback sees 0 and 1, and index ends as 1. When the limit cuts the walk short, index is
// maxCount and the result is still 0. A null or empty list also gives index 0.
int32_t ForEachListText(void* context, const char* list, ListTextProc callback, uint32_t maxCount,
                        uint32_t* index) {
    uint32_t last = 0;
    uint32_t i = 0;
    for (const char* p = list; p && *p; p += std::strlen(p) + 1, ++i) {
        if (i >= maxCount) {
            last = maxCount;
            break;
        }
        if (const int32_t rc = callback(context, i, p)) {
            if (index) *index = i;
            return rc;
        }
        last = i;
    }
    if (index) *index = last;
    return 0;
}

}  // namespace zelo32

namespace {

// Copies the terminator as well, so out must have room for text.size() + 1 bytes. A null out means
// the caller does not want this text.
void copyText(char* out, const std::string& text) {
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
}

// Shared by both capability exports; the older one passes no manufacturerByte. Controller 0 asks
// just for the count and leaves the other outputs as they were.
int32_t capsOf(const char* name, int32_t controller, int32_t* count, int32_t* bChannels,
               uint32_t* capabilities, int32_t* manufacturerByte) {
    SharedBlock& b = lib().block();
    const uint32_t n = b.u32(blk::ControllerCount);
    // Written before the range test, so a refused caller still learns the count. With two
    // controllers, asking for 3 gives count 2, zeros in the other outputs and ZELO32_ERR_RANGE.
    if (count) *count = static_cast<int32_t>(n);
    // The fixed limit of 32 holds even if the shared block reports more controllers, and keeps
    // larger numbers away from controllerField.
    if (controller < 0 || static_cast<uint32_t>(controller) > n || controller > 32) {
        if (bChannels) *bChannels = 0;
        if (capabilities) *capabilities = 0;
        if (manufacturerByte) *manufacturerByte = 0;
        tracef(0, 8, "APPL-> %s(%x): 0x%02lx", name, static_cast<uint32_t>(controller), 15u);
        return ZELO32_ERR_RANGE;
    }
    if (controller == 0) {
        tracef(0, 8, "APPL-> %s(%lx -> %lx): 0x00", name, 0u, n);
        return 0;
    }
    const uint32_t c = static_cast<uint32_t>(controller);
    const uint32_t channels = b.controllerField(c, blk::CtrlBChannels);
    const uint32_t caps = b.controllerField(c, blk::CtrlCapabilities);
    if (bChannels) *bChannels = static_cast<int32_t>(channels);
    if (capabilities) *capabilities = caps;
    if (manufacturerByte) *manufacturerByte = static_cast<int32_t>(b.controllerField(c, blk::CtrlManufacturerByte));
    tracef(0, 8, "APPL-> %s(%lx -> %lx %lx): 0x00", name, c, channels, caps);
    return 0;
}

}  // namespace

extern "C" {

// Each output is optional. The numbers come from the shared block, where minor follows major by
// four bytes; major 2 and minor 5 give the text "2.5". The text buffers must hold the whole text
// and its terminator, as no sizes are passed.
int32_t ZELO32_GETVERSION(int32_t* libMajor, int32_t* libMinor, char* versionText, int32_t* capiMajor,
                          int32_t* capiMinor, int32_t* manuMajor, int32_t* manuMinor, char* manufacturer,
                          char* serialNumber) {
    ZELO32_FRAME_STARTUP("ZELO32_GETVERSION");
    SharedBlock& b = lib().block();
    const uint32_t major = b.u32(blk::LibraryVersion), minor = b.u32(blk::LibraryVersion + 4);
    const uint32_t cMajor = b.u32(blk::DriverVersions), cMinor = b.u32(blk::DriverVersions + 4);
    if (libMajor) *libMajor = static_cast<int32_t>(major);
    if (libMinor) *libMinor = static_cast<int32_t>(minor);
    copyText(versionText, fmt::format("{}.{}", major, minor));
    if (capiMajor) *capiMajor = static_cast<int32_t>(cMajor);
    if (capiMinor) *capiMinor = static_cast<int32_t>(cMinor);
    if (manuMajor) *manuMajor = static_cast<int32_t>(b.u32(blk::DriverVersions + 8));
    if (manuMinor) *manuMinor = static_cast<int32_t>(b.u32(blk::DriverVersions + 12));
    copyText(manufacturer, b.text(blk::ManufacturerText, blk::ManufacturerTextSize));
    copyText(serialNumber, b.text(blk::SerialNumber, blk::SerialNumberSize));
    tracef(0, 8, "APPL-> ZELO32_GETVERSION(%lx,%lx,%d.%d)", major, minor, cMajor, cMinor);
    return 0;
}

int32_t ZELO32_INIT(const int32_t* channels, int32_t controllers, const char* applicationKind,
                    const char* description, uint32_t value1, uint32_t value2, uint32_t, uint32_t,
                    int32_t asrSlots, uint32_t, int32_t ttsSlots) {
    ZELO32_FRAME_STARTUP("ZELO32_INIT");
    if (controllers < 0 || controllers > 32) return refuse("ZELO32_INIT", 0, ZELO32_ERR_RANGE);
    // Needed for the trace alone. With 64 bits, 32 entries of any int32_t value cannot overflow
    // the sum.
    int64_t sum = 0;
    for (int32_t i = 0; channels && i < controllers; ++i) sum += channels[i];
    // Negative slot counts mean none.
    const uint32_t asr = static_cast<uint32_t>(std::clamp(asrSlots, 0, kMaxAsrSlots));
    const uint32_t tts = static_cast<uint32_t>(std::clamp(ttsSlots, 0, kMaxAsrSlots));
    {
        LibraryState& L = lib();
        // The count and the slot table change under one lock, so code that takes slotMu never sees
        // a new count with old entries.
        std::lock_guard lk(L.slotMu);
        L.asrSlotCount = asr;
        // Resets just the slots below the new count; entries above it keep their previous owner
        // and state.
        for (uint32_t i = 0; i < asr; ++i) L.asrSlotOwner[i] = -1, L.asrSlotState[i] = 1;
        L.ttsSlotCount = tts;
    }
    tracef(0, 8, "APPL-> ZELO32_INIT(%ld,%ld,\"%s\",\"%s\",0x%lx,0x%lx,0x%lx,0x%lx): 0", controllers, sum,
           cleanTraceText(applicationKind), cleanTraceText(description), value1, value2, asr, tts);
    return 0;
}

// Does no teardown of its own: instances end through ZELO32_RELEASE, and the library stops when it
// is unloaded.
int32_t ZELO32_FREE(void) {
    ZELO32_FRAME_STARTUP("ZELO32_FREE");
    tracef(0, 8, "APPL-> ZELO32_FREE(): 0");
    return 0;
}

// The controller is checked first, then the sizes, and then the instance is created. The two early
// refusals return before handle is written, so the caller's variable keeps its old value there.
int32_t ZELO32_REGISTER(int32_t* handle, int32_t controller, const char* applicationName,
                        const char* applicationText, int32_t blockLength, int32_t windowCount, int32_t,
                        uintptr_t userValue) {
    ZELO32_FRAME_STARTUP("ZELO32_REGISTER");
    const uint32_t count = lib().block().u32(blk::ControllerCount);
    if (controller < 1 || static_cast<uint32_t>(controller) > count || controller > 32) {
        tracef(0, 8, "APPL-> ZELO32_REGISTER(0x%02lx): 0x%02lx", static_cast<uint32_t>(controller), 15u);
        return ZELO32_ERR_RANGE;
    }
    // Must come before the casts below: -1 would turn into 4294967295 and pass as a huge size.
    if (blockLength < 0 || windowCount < 0) return refuse("ZELO32_REGISTER", 0, ZELO32_ERR_ARGUMENT);
    const std::string name = applicationName ? applicationName : "";
    const std::string text = applicationText ? applicationText : "";
    int32_t newHandle = 0;
    uint32_t rc = registerInstance(&newHandle, static_cast<uint32_t>(controller), name, text,
                                   static_cast<uint32_t>(blockLength), static_cast<uint32_t>(windowCount),
                                   userValue);
    // A failed registration stores 0, and its trace line is written under handle 0 too.
    if (handle) *handle = rc == 0 ? newHandle : 0;
    tracef(rc == 0 ? newHandle : 0, 8, "APPL-> ZELO32_REGISTER(%ld,\"%s\",\"%s\",0x%lx,0x%lx,0x%lx): 0x%02lx",
           controller, cleanTraceText(applicationName), cleanTraceText(applicationText), blockLength,
           windowCount, static_cast<uint64_t>(userValue), rc);
    return static_cast<int32_t>(rc);
}

// The macro turns the handle into slot, which the release needs together with the handle.
int32_t ZELO32_RELEASE(int32_t handle) {
    ZELO32_FRAME_INSTANCE("ZELO32_RELEASE", handle, slot);
    uint32_t rc = releaseInstance(slot, handle);
    tracef(handle, 8, "APPL-> ZELO32_RELEASE(): 0x%02lx", rc);
    return static_cast<int32_t>(rc);
}

// Tells whether an application of this kind may run beside those already counted. The result is a
// snapshot: the counts can change right after the call.
int32_t ZELO32_VERSION_CAN_RUN(const char* applicationKind) {
    // No trace and no start-up check; without a shared block nothing can be in the way.
    LibraryState& L = lib();
    if (!L.block().valid() || !applicationKind) return 0;
    // The qualified name is needed because the parameter hides the function of the same name.
    const uint32_t kind = zelo32::applicationKind(applicationKind);
    // The two kinds exclude each other, so each is checked against the count of the other. Further
    // applications of the same kind pass, and so does any other kind.
    if (kind == kKindTavrix && L.block().counter(blk::KindCountSorvik).load() != 0) return ZELO32_ERR_KIND_CONFLICT;
    if (kind == kKindSorvik && L.block().counter(blk::KindCountTavrix).load() != 0) return ZELO32_ERR_KIND_CONFLICT;
    return 0;
}

int32_t ZELO32_GETCAPS(int32_t controller, int32_t* count, int32_t* bChannels, uint32_t* capabilities) {
    ZELO32_FRAME_STARTUP("ZELO32_GETCAPS");
    return capsOf("ZELO32_GETCAPS", controller, count, bChannels, capabilities, nullptr);
}

int32_t ZELO32_GETCAPS2(int32_t controller, int32_t* count, int32_t* bChannels, uint32_t* capabilities,
                        int32_t* manufacturerByte) {
    ZELO32_FRAME_STARTUP("ZELO32_GETCAPS2");
    return capsOf("ZELO32_GETCAPS2", controller, count, bChannels, capabilities, manufacturerByte);
}

int32_t ZELO32_COMMENT(int32_t handle, const char* text) {
    // The handle only names the trace line; it is not looked up.
    const std::string clean = cleanTraceText(text);
    // Checked by hand and not through the frame macro, so that the comment text still appears in
    // the trace line of a failed start-up.
    if (uint32_t e = lib().startupError.load()) {
        tracef(0, 8, "APPL-> ZELO32_COMMENT(%s): 0x%02lx", clean, e);
        return static_cast<int32_t>(e);
    }
    tracef(handle, 8, "APPL-> ZELO32_COMMENT(%s): 0x00", clean);
    return 0;
}

int32_t ZELO32_TEST32(int32_t value, int32_t* out) {
    if (out) *out = value;
    return value;
}

// Joins two halves into one value: low 1 and high 2 give 0x200000001. If given, out must have room
// for two words and receives the low one first.
int64_t ZELO32_TEST64(uint32_t low, uint32_t high, uint32_t* out) {
    if (out) {
        out[0] = low;
        out[1] = high;
    }
    // high is widened before the shift, since shifting a 32-bit value by 32 bits is undefined.
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

}  // extern "C"
