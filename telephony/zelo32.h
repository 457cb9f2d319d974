/* zelo32.h: the C interface of libzelo32.so, the Tavrix telephony library over CAPI 2.0.
 *
 * Every export returns a 32-bit result code, 0 for success. While the library's start-up
 * failed, every export returns the start-up error at once. A handle that names no instance
 * of this process gives ZELO32_ERR_HANDLE.
 *
 * Numbers are 32-bit; texts, out-parameters and callbacks are real pointers; the user value
 * of a registration is pointer-sized and comes back unchanged in every callback.
 */
#ifndef TAVRIX_ZELO32_H
#define TAVRIX_ZELO32_H

#include <stdint.h>

#if defined(__GNUC__)
#define ZELO32_API __attribute__((visibility("default")))
#else
#define ZELO32_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the library. CAPI Info values and errno values pass through unchanged. */
enum {
    ZELO32_OK = 0,
    ZELO32_ERR_HANDLE = 1,          /* handle is -1 or names no instance of this process */
    ZELO32_ERR_NO_SLOT = 3,         /* no free instance slot */
    ZELO32_ERR_THREAD = 6,          /* receive thread cannot be started */
    ZELO32_ERR_TIMEOUT = 7,         /* no confirmation from CAPI in time */
    ZELO32_ERR_MEMORY = 8,          /* out of memory */
    ZELO32_ERR_PROFILE = 9,         /* start-up: the driver's profile cannot be read */
    ZELO32_ERR_STATE = 10,          /* call state or B-channel mode does not allow the request */
    ZELO32_ERR_NO_FAX = 11,         /* controller lacks fax */
    ZELO32_ERR_NO_FILETRANSFER = 12,/* controller lacks file transfer */
    ZELO32_ERR_NO_SPEECH = 13,      /* controller lacks speech */
    ZELO32_ERR_ARGUMENT = 14,       /* bad argument */
    ZELO32_ERR_RANGE = 15,          /* value out of range (controller number, count) */
    ZELO32_ERR_SPEAKING = 16,
    ZELO32_ERR_FILE_OPEN = 28,
    ZELO32_ERR_WRITE = 33,
    ZELO32_ERR_CAPABILITY = 36,     /* the controller, driver or device lacks the feature */
    ZELO32_ERR_VENDOR_REFUSED = 45,
    ZELO32_ERR_LISTEN_BUSY = 46,
    ZELO32_ERR_BLINK_THREAD = 48,
    ZELO32_ERR_NO_ASR_SLOT = 49,
    ZELO32_ERR_NO_SMS_MODEM = 50,
    ZELO32_ERR_KIND_CONFLICT = 51,  /* the other application kind holds registrations */
    ZELO32_ERR_NO_TTS = 0xFE00
};

/* Capability word of a controller (ZELO32_GETCAPS). */
enum {
    ZELO32_CAP_SPEECH = 1u << 0,
    ZELO32_CAP_FAX = 1u << 1,
    ZELO32_CAP_FAXG3PLUS = 1u << 2,
    ZELO32_CAP_DTMF = 1u << 3,
    ZELO32_CAP_HANDSET = 1u << 4,
    ZELO32_CAP_ISO8208 = 1u << 5,
    ZELO32_CAP_T90 = 1u << 6,
    ZELO32_CAP_HOLD = 1u << 7,
    ZELO32_CAP_MODEM = 1u << 8,
    ZELO32_CAP_V110 = 1u << 9,
    ZELO32_CAP_V120 = 1u << 10,
    ZELO32_CAP_V42BIS = 1u << 11,
    ZELO32_CAP_ECT = 1u << 12,
    ZELO32_CAP_CF = 1u << 13,
    ZELO32_CAP_TP = 1u << 14,
    ZELO32_CAP_EXTERNAL = 1u << 15,
    ZELO32_CAP_3PTY = 1u << 16,
    ZELO32_CAP_CD = 1u << 17,
    ZELO32_CAP_ASR = 1u << 18,
    ZELO32_CAP_MODEM2 = 1u << 19,
    ZELO32_CAP_X75 = 1u << 20,
    ZELO32_CAP_TTS = 1u << 21,
    ZELO32_CAP_BCHAN = 1u << 22,
    ZELO32_CAP_SWITCH = 1u << 23,
    ZELO32_CAP_MWI = 1u << 24,
    ZELO32_CAP_MCID = 1u << 25,
    ZELO32_CAP_CCBS = 1u << 26,
    ZELO32_CAP_MOFAX = 1u << 27,
    ZELO32_CAP_EC = 1u << 28,
    ZELO32_CAP_WATCHDOG = 1u << 29,
    ZELO32_CAP_MWI_INTERROGATE = 1u << 30
};

/* Library version, driver version and texts. Every pointer may be NULL. The text buffers
 * receive at most: version text 16 bytes, manufacturer 80, serial number 32 (terminator
 * included). */
ZELO32_API int32_t ZELO32_GETVERSION(int32_t* libMajor, int32_t* libMinor, char* versionText,
                          int32_t* capiMajor, int32_t* capiMinor, int32_t* manuMajor,
                          int32_t* manuMinor, char* manufacturer, char* serialNumber);

/* Once before registering. channels: B-channel count per controller (controllers entries,
 * may be NULL); value1/value2 are only traced; asrSlots and ttsSlots are clamped to 0..512. */
ZELO32_API int32_t ZELO32_INIT(const int32_t* channels, int32_t controllers, const char* applicationKind,
                    const char* description, uint32_t value1, uint32_t value2, uint32_t unused1,
                    uint32_t unused2, int32_t asrSlots, uint32_t unused3, int32_t ttsSlots);

ZELO32_API int32_t ZELO32_FREE(void);

/* Registers one instance on a controller (1-based). blockLength/windowCount 0 take the
 * options PACKETSIZE/WINDOWSIZE. *handle receives the new handle (0 when none is free). */
ZELO32_API int32_t ZELO32_REGISTER(int32_t* handle, int32_t controller, const char* applicationName,
                        const char* applicationText, int32_t blockLength, int32_t windowCount,
                        int32_t reserved, uintptr_t userValue);

ZELO32_API int32_t ZELO32_RELEASE(int32_t handle);

/* 51 when the other application kind ("Tavrix" / "Sorvik 4") holds registrations, else 0. */
ZELO32_API int32_t ZELO32_VERSION_CAN_RUN(const char* applicationKind);

/* controller 0: only *count. */
ZELO32_API int32_t ZELO32_GETCAPS(int32_t controller, int32_t* count, int32_t* bChannels,
                       uint32_t* capabilities);
ZELO32_API int32_t ZELO32_GETCAPS2(int32_t controller, int32_t* count, int32_t* bChannels,
                        uint32_t* capabilities, int32_t* manufacturerByte);

/* Trace mask bits. */
enum {
    ZELO32_TRACE_DATA = 1,
    ZELO32_TRACE_INTERNAL = 2,
    ZELO32_TRACE_APPL = 8,
    ZELO32_TRACE_CAPI_IN = 16,
    ZELO32_TRACE_CAPI_OUT = 32,
    ZELO32_TRACE_DATA_IN = 128,
    ZELO32_TRACE_DATA_OUT = 256
};

/* Global trace (handle only names the instance in the header lines) and per-instance trace.
 * file NULL or "" = no file. */
ZELO32_API int32_t ZELO32_TRACE(int32_t handle, uint32_t mask, const char* file);
ZELO32_API int32_t ZELO32_TRACELINE(int32_t handle, uint32_t mask, const char* file);
ZELO32_API int32_t ZELO32_COMMENT(int32_t handle, const char* text);

/* Vendor start-up call on an idle instance; channelMask is hexadecimal text, two digits per
 * byte of the channel mask. */
ZELO32_API int32_t ZELO32_STARTUP_NULL(int32_t handle, uint32_t value1, uint32_t value2,
                            const char* channelMask);

/* Vendor requests of the maker's IP CAPI and of EICON controllers. numbers: texts, each
 * zero-terminated, ended by an empty text. */
ZELO32_API int32_t ZELO32_SET_NUMBERS(int32_t handle, const char* numbers, uint32_t typeOctet,
                           uint32_t unused);
ZELO32_API int32_t ZELO32_SET_DISPLAY(int32_t handle, const char* text, uint32_t unused);
ZELO32_API int32_t ZELO32_CONNECT_SOUNDPORTS(int32_t handle, int32_t port1, int32_t port2, int32_t value3,
                                  int32_t value4);
typedef int32_t (*ZELO32_SOUNDPORT_PROC)(int32_t portId, int32_t direction, const char* name,
                                         const char* text, int32_t value);
ZELO32_API int32_t ZELO32_ENUM_SOUNDPORTS(ZELO32_SOUNDPORT_PROC callback);

ZELO32_API int32_t ZELO32_WATCHDOG(uint32_t value);
/* 0 = is a device there, 1 = arm, 2 = trigger, 3 = stop. */
ZELO32_API int32_t ZELO32_WATCHDOG2(uint32_t command);

/* durations: milliseconds, ended by 0 (at most 65 taken); NULL stops blinking. */
ZELO32_API int32_t ZELO32_TRIGGER_LED(const uint16_t* durations, uint32_t value);

/* Binding checks: no trace, no start-up check. */
ZELO32_API int32_t ZELO32_TEST32(int32_t value, int32_t* out);
ZELO32_API int64_t ZELO32_TEST64(uint32_t low, uint32_t high, uint32_t* out);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIX_ZELO32_H */
