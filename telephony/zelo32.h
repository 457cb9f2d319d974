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
    ZELO32_ERR_HANDLE = 1,          /* -1, or not a handle this process registered */
    ZELO32_ERR_NO_SLOT = 3,         /* no free instance slot */
    ZELO32_ERR_THREAD = 6,          /* receive thread cannot be started */
    ZELO32_ERR_TIMEOUT = 7,         /* no confirmation from CAPI in time */
    ZELO32_ERR_MEMORY = 8,          /* out of memory */
    ZELO32_ERR_PROFILE = 9,         /* start-up: the driver's profile cannot be read */
    ZELO32_ERR_STATE = 10,          /* not possible in the call's state or B-channel mode */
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

/* ---- Calls ----------------------------------------------------------------------------
 *
 * Every call event callback gets the instance handle first and the registration's user value
 * last. The fax block (168 bytes, little-endian) starts with two texts, the remote station's
 * id in 32 bytes and its page header in 128, followed by 16-bit words for resolution, rate,
 * pages and Reason_B3. The
 * V.110 block holds 4 x uint16: rate (bit/s), number of data bits, parity code, number of
 * stop bits. */
enum { ZELO32_FAXINFO_SIZE = 168 };

/* Incoming call. The result is the reject value: 0 lets the call wait for ZELO32_ALERT,
 * ZELO32_PROCEEDING or ZELO32_ACCEPT. */
typedef int32_t (*ZELO32_CONNECT_PROC)(int32_t handle, int32_t kind, const char* called,
                                       const char* calledSub, const char* calling,
                                       const char* callingSub, const void* v110, uintptr_t user);
typedef int32_t (*ZELO32_CONNECT2_PROC)(int32_t handle, int32_t kind, const char* called,
                                        const char* calledSub, const char* calling,
                                        const char* secondCalling, const char* callingSub,
                                        const void* v110, uintptr_t user);
/* Runs with the instance's callback lock held: it must not call ZELO32_CONNECT*,
 * ZELO32_DISCONNECT or another export that takes that lock for the same handle. */
typedef int32_t (*ZELO32_DISCONNECT_PROC)(int32_t handle, int32_t reason, const void* faxBlock,
                                          int32_t held, uintptr_t user);
typedef int32_t (*ZELO32_ACTIVE_PROC)(int32_t handle, int32_t bMode, const char* number,
                                      const char* subaddress, const void* faxBlock, uintptr_t user);
/* kind: 0 the far end rings, 1 call proceeding, 2 connected, 3 the network disconnects,
 * 4 transfer done. */
typedef int32_t (*ZELO32_PROGRESS_PROC)(int32_t handle, int32_t kind, int32_t zero, const char* text,
                                        uintptr_t user);
typedef int32_t (*ZELO32_CHARGE_PROC)(int32_t handle, int32_t type, int32_t amount, uintptr_t user);
/* Display, keypad, user-user and DDI texts. */
typedef int32_t (*ZELO32_TEXT_PROC)(int32_t handle, const char* text, uintptr_t user);
typedef int32_t (*ZELO32_CHANID_PROC)(int32_t handle, int32_t channel, int32_t zero, uintptr_t user);
typedef int32_t (*ZELO32_TIME_PROC)(int32_t handle, int64_t calendarTime, uintptr_t user);
typedef int32_t (*ZELO32_REDIR_PROC)(int32_t handle, int32_t reason, const char* number, uintptr_t user);
typedef int32_t (*ZELO32_NAME_PROC)(int32_t handle, int32_t type, const char* name, uintptr_t user);
/* state: 0 held, 1 retrieved, 2 suspended, 3 resumed. */
typedef int32_t (*ZELO32_HOLD_PROC)(int32_t handle, int32_t state, uintptr_t user);
typedef int32_t (*ZELO32_MWI_PROC)(int32_t handle, int32_t basicService, int32_t messages,
                                   int32_t status, int32_t reference, const char* controllingUser,
                                   const char* controllingProvided, const char* empty,
                                   const char* receivingUser, uintptr_t user);
/* The result goes back to the network. */
typedef int32_t (*ZELO32_MWI_INTERROGATE_PROC)(int32_t handle, int32_t basicService,
                                               const char* servedUser, const char* controllingUser,
                                               int32_t zero, uintptr_t user);
typedef int32_t (*ZELO32_ENERGY_PROC)(int32_t handle, int32_t level, uintptr_t user);

/* Places a call. service: 1 audio, 2 telephony, 3 fax, 4 data, 5 paging (0 = by bMode);
 * bMode: B-channel mode 1-12 (0 = by service). flags: type octets of calling number, calling
 * subaddress, called number, called subaddress in bytes 0-3, each used when its top bit is
 * set. lineSelect: low 16 bits 0 own controller, 1 stored channel id, 2 no B channel, 3 line
 * hunt; high 16 bits controllers excluded from the hunt; bit 16 early B3. redirMode: bits
 * 31-30 encoding of the redirecting number, bits 0-6 the reason. parameters: the fax block
 * (fax modes) or the paging record (modes 5-10), may be NULL. Missing texts count as empty. */
ZELO32_API int32_t ZELO32_CONNECT3(int32_t handle, int32_t service, int32_t bMode, const char* called,
                                   const char* calledSub, const char* calling, const char* callingSub,
                                   const char* userUser, const char* redirNumber, uint32_t redirMode,
                                   uint32_t lineSelect, uint32_t flags, void* parameters);
ZELO32_API int32_t ZELO32_CONNECT2(int32_t handle, int32_t service, int32_t bMode, const char* called,
                                   const char* calledSub, const char* calling, const char* callingSub,
                                   const char* userUser, uint32_t lineSelect, uint32_t flags,
                                   void* parameters);
ZELO32_API int32_t ZELO32_CONNECT(int32_t handle, int32_t service, int32_t bMode, const char* called,
                                  const char* calledSub, const char* calling, const char* callingSub,
                                  const char* userUser, uint32_t lineSelect, void* parameters);
ZELO32_API int32_t ZELO32_ALERT(int32_t handle);
ZELO32_API int32_t ZELO32_PROCEEDING(int32_t handle);
/* answer: -1 pre-accept, 0 accept, 1 ignore, else the reject value. numberFlags: type octets
 * of the connected number (byte 0) and subaddress (byte 1), used when their top bit is set.
 * A fax block given is cut in place (station id 20, head line 80 characters). */
ZELO32_API int32_t ZELO32_ACCEPT(int32_t handle, int32_t answer, int32_t bMode, const char* number,
                                 const char* subaddress, uint32_t numberFlags, void* faxParameters);
/* flags bit 0: clear only the held call. cause: reject value for a call not yet answered. */
ZELO32_API int32_t ZELO32_DISCONNECT(int32_t handle, int32_t cause, uint32_t flags);

/* mask: 0 stops listening; else bit 30 must be set, bits 0-3 admit audio, telephony, fax and
 * data calls. 46: stored, but the instance carries a call. */
ZELO32_API int32_t ZELO32_ON_CONNECT(int32_t handle, ZELO32_CONNECT_PROC callback, uint32_t mask);
ZELO32_API int32_t ZELO32_ON_CONNECT2(int32_t handle, ZELO32_CONNECT2_PROC callback, uint32_t mask);
/* A reason from 0x1100 to 0x11FF (a CAPI message-exchange error, never a network cause): the
 * instance's CAPI application is gone (the driver failed or went away) and every call of it has
 * ended; the instance hears nothing more. Release the handle and register again. */
ZELO32_API int32_t ZELO32_ON_DISCONNECT(int32_t handle, ZELO32_DISCONNECT_PROC callback);
ZELO32_API int32_t ZELO32_ON_ACTIVE(int32_t handle, ZELO32_ACTIVE_PROC callback);
ZELO32_API int32_t ZELO32_ON_PROGRESS(int32_t handle, ZELO32_PROGRESS_PROC callback);
ZELO32_API int32_t ZELO32_ON_CHARGE(int32_t handle, ZELO32_CHARGE_PROC callback);
ZELO32_API int32_t ZELO32_ON_DISPLAY(int32_t handle, ZELO32_TEXT_PROC callback);
ZELO32_API int32_t ZELO32_ON_KEYPAD(int32_t handle, ZELO32_TEXT_PROC callback);
ZELO32_API int32_t ZELO32_ON_USERUSER(int32_t handle, ZELO32_TEXT_PROC callback);
ZELO32_API int32_t ZELO32_ON_CHANID(int32_t handle, ZELO32_CHANID_PROC callback);
ZELO32_API int32_t ZELO32_ON_TIME(int32_t handle, ZELO32_TIME_PROC callback);
ZELO32_API int32_t ZELO32_ON_DDI(int32_t handle, ZELO32_TEXT_PROC callback);
ZELO32_API int32_t ZELO32_ON_REDIR(int32_t handle, ZELO32_REDIR_PROC callback);
ZELO32_API int32_t ZELO32_ON_MWI(int32_t handle, ZELO32_MWI_PROC callback);
ZELO32_API int32_t ZELO32_ON_NAME(int32_t handle, ZELO32_NAME_PROC callback);
ZELO32_API int32_t ZELO32_ON_HOLD(int32_t handle, ZELO32_HOLD_PROC callback);
ZELO32_API int32_t ZELO32_ON_MWI_INTERROGATE(int32_t handle, ZELO32_MWI_INTERROGATE_PROC callback);
ZELO32_API int32_t ZELO32_ON_ENERGY(int32_t handle, ZELO32_ENERGY_PROC callback, int32_t threshold);

/* ---- DTMF ------------------------------------------------------------------------------
 *
 * The DTMF callback (a ZELO32_TEXT_PROC) gets the detected characters: "0"-"9", "*", "#",
 * "A"-"D", "X" for a fax machine's calling tone, "Y" for an answer tone, "Z" for both, and
 * from the software detector a " " after every character unless mode bit 30 is set. mode: bit 31 selects the
 * controller's tone detection instead of its DTMF detection; low 16 bits 1..100 set the
 * detector's threshold. callback NULL removes it (digits are kept for two seconds). */
ZELO32_API int32_t ZELO32_ON_DTMF(int32_t handle, ZELO32_TEXT_PROC callback, uint32_t mode);
/* At most 256 characters (14 for more); 10 outside an active voice call or while sending. */
ZELO32_API int32_t ZELO32_DTMF_SEND(int32_t handle, const char* digits, int32_t toneMs, int32_t gapMs);

/* ---- Voice play and record --------------------------------------------------------------
 *
 * Completion callback (ZELO32_ON_COMPLETE): result 0 for a normal end, else a library code or
 * a CAPI Info; kind 0 wave list ended, 1 recording ended (value = milliseconds recorded),
 * 2 fax sent, 3 fax received, 4 file transfer sent or data sent, 5 file transfer received,
 * 6 paging answered, 7 text to speech ended, 8 SMS unit sent; bit 31 of kind: held call. */
typedef int32_t (*ZELO32_COMPLETE_PROC)(int32_t handle, int32_t result, int32_t value, int32_t kind,
                                        uintptr_t user);
ZELO32_API int32_t ZELO32_ON_COMPLETE(int32_t handle, ZELO32_COMPLETE_PROC callback);
/* names: *count file names of 256 bytes each (up to 128), played in order into the active
 * voice call. *count 0 stops (or queries) and receives the 1-based file index, *position the
 * samples played of it. flags: bit 0 plays one file ahead of the running list, bit 1 reports
 * a stop through the completion callback, bit 31 the held call. *count comes back -1 when the
 * list started, else the index of the failing file. *position: start in samples on entry. */
ZELO32_API int32_t ZELO32_SENDWAVE2(int32_t handle, int32_t* count, const char* names, uint32_t flags,
                                    int32_t* position);
ZELO32_API int32_t ZELO32_SENDWAVE(int32_t handle, int32_t* count, const char* names, uint32_t flags);
/* State checks only: 0 in an active voice call, else 10. */
ZELO32_API int32_t ZELO32_SETWAVEPOS(int32_t handle, int32_t a, int32_t b, int32_t c);
ZELO32_API int32_t ZELO32_BACKGROUND(int32_t handle, const char* file, int32_t reserved);
/* Records the caller into file (NULL or "" ends the recording, maxSeconds then cuts that many
 * milliseconds from its end). maxSeconds 0 = no limit; profile 1-8 the silence thresholds,
 * 0 the default; flags bit 0 16-bit PCM (else the line's law), 1 append to a matching file,
 * 2 stop after silenceSeconds of silence, 3 cut that silence off; precutMs -1 = option PRECUT.
 * Ends (kind 1) with 0 application, 26 maximum, 33 write error, 39 silence, 42 call ended. */
ZELO32_API int32_t ZELO32_RECWAVE2(int32_t handle, const char* file, int32_t maxSeconds, int32_t silenceSeconds,
                                   int32_t profile, uint32_t flags, const char* comment, int32_t precutMs);
ZELO32_API int32_t ZELO32_RECWAVE(int32_t handle, const char* file, int32_t maxSeconds, int32_t silenceSeconds,
                                  int32_t profile, uint32_t flags, const char* comment);

/* ---- Wave files -------------------------------------------------------------------------
 *
 * Result codes besides those above: 34 short or damaged file, 35 unsupported format, 40 not
 * RIFF WAVE, 43 no target file could be created, 44 the result could not be moved over the
 * source.
 * application and comment (each may be NULL) receive at most 255 characters and a zero:
 * buffers of ZELO32_WAVE_TEXT_SIZE bytes. */
enum { ZELO32_WAVE_TEXT_SIZE = 256 };
ZELO32_API int32_t ZELO32_WAVEINFO(int32_t handle, const char* file, char* application, char* comment,
                                   int32_t* lengthMs, int32_t* rate, int32_t* format, int32_t reserved);
/* ms > 0 keeps the first ms milliseconds, ms < 0 removes -ms milliseconds from the end. */
ZELO32_API int32_t ZELO32_WAVETRUNC(int32_t handle, const char* file, int32_t ms, int32_t reserved);
/* Examines the file; it is not changed. */
ZELO32_API int32_t ZELO32_SETWAVEVOLUME(int32_t handle, const char* file, int32_t volume, int32_t reserved);
/* flags bits 0-1 target (1 A-law, 2 u-law, 3 16-bit PCM, 0 as the source); stereo sources:
 * bit 2 alone first channel, bit 3 alone second, else the average; bit 4 source taken as
 * 8000 Hz. target NULL or "" (or another name of the same file) replaces the source. */
ZELO32_API int32_t ZELO32_CONVERT(int32_t handle, const char* source, const char* target,
                                  const char* comment, uint32_t flags);

/* ---- Speech recognition -----------------------------------------------------------------
 *
 * ZELO32_INIT fixes the number of recogniser slots; ZELO32_ASR_ALLINIT opens them all and a
 * listening instance borrows one until it stops. Lists are NUL-terminated texts
 * ended by an empty one. Engine failures come back as ZELO32_ASR_ERROR + the engine's code
 * (ZELO32_ASR_ERROR + 1: the engine lacks an entry). The recognition callback runs on the
 * engine's thread: handle, word, score (0..65535), 0, "", user value; its result is ignored. */
enum { ZELO32_ASR_ERROR = 0xFF00, ZELO32_MAX_ASR_CONTEXTS = 64 };
typedef int32_t (*ZELO32_ASR_PROC)(int32_t handle, const char* word, int32_t score, int32_t value,
                                   const char* text, uintptr_t user);
/* *count: out the number of contexts opened, or the index of the failing context. value is
 * only traced. 36 without slots, 14 for an empty list. */
ZELO32_API int32_t ZELO32_ASR_ALLINIT(const char* userName, int32_t* count, const char* contexts, int32_t value);
ZELO32_API int32_t ZELO32_ASR_ALLINIT2(const char* userName, int32_t value);
ZELO32_API int32_t ZELO32_ASR_INIT(int32_t handle, int32_t* count, const char* contexts, int32_t value);
/* The three steps of opening the instance's slot: database and contexts, recogniser, activation. */
ZELO32_API int32_t ZELO32_ASR_INIT0(int32_t handle, int32_t* count, const char* contexts, int32_t value);
ZELO32_API int32_t ZELO32_ASR_INIT1(int32_t handle, int32_t value);
ZELO32_API int32_t ZELO32_ASR_INIT2(int32_t handle, int32_t value);
/* lock: the instance keeps its slot across call ends; 0 gives it back. */
ZELO32_API int32_t ZELO32_ASR_LOCK(int32_t handle, int32_t lock);
ZELO32_API int32_t ZELO32_ASR_PARAM(int32_t handle, int32_t parameter, void* value, int32_t size);
/* callback NULL stops recognition. context: 0-based number of an opened context; words: the
 * active words; mode: the engine's mode (bits 0-1). */
ZELO32_API int32_t ZELO32_ON_ASR(int32_t handle, ZELO32_ASR_PROC callback, int32_t context, const char* words,
                                 int32_t mode);
ZELO32_API int32_t ZELO32_ON_ASR2(int32_t handle, ZELO32_ASR_PROC callback, const char* context,
                                  const char* words, int32_t mode);

/* ---- Text to speech -----------------------------------------------------------------------
 *
 * Engine failures come back as ZELO32_ERR_NO_TTS + code (code >= 0) or - code (code < 0);
 * ZELO32_ERR_NO_TTS alone: no engine. engine, voice, contextMode: the engine's numbers;
 * speech1..4: rate, pitch, volume, word gap (0 = the engine's default); dictionary: 1-based,
 * 0 none. flags: bit 0 text names a file holding the text, bits 1-2 passed to the
 * generator, bits 4-5 to the speech mode. */
enum { ZELO32_TTS_TEXT_IS_FILE = 1 };
/* The largest text file a text to speak is read from; a larger one is refused (ZELO32_ERR_FILE_OPEN). */
enum { ZELO32_TTS_TEXT_FILE_LIMIT = 1 << 20 };
/* dictionaries: NUL-terminated file names ended by an empty one, or NULL. *count: out the
 * number loaded, or the index of the failing one. */
ZELO32_API int32_t ZELO32_TTS_ALLINIT(const char* userName, int32_t* count, const char* dictionaries,
                                      int32_t ignored);
/* Always 36. */
ZELO32_API int32_t ZELO32_TTS_INIT(int32_t handle, int32_t* value, int32_t a, int32_t b);
/* Writes an 8 kHz mono A-law wave file; blocks until it is written. */
ZELO32_API int32_t ZELO32_TTS_FILE(int32_t handle, const char* text, const char* waveFile, int32_t engine,
                                   int32_t voice, int32_t contextMode, int32_t speech1, int32_t speech2,
                                   int32_t speech3, int32_t speech4, int32_t dictionary, uint32_t flags);
/* Speaks into the active voice call; the end is reported with completion kind 7. text NULL or
 * "" stops a running text. */
ZELO32_API int32_t ZELO32_TTS_LINE(int32_t handle, const char* text, int32_t engine, int32_t voice,
                                   int32_t contextMode, int32_t speech1, int32_t speech2, int32_t speech3,
                                   int32_t speech4, int32_t dictionary, uint32_t flags);

/* ---- Sound card ---------------------------------------------------------------------------
 *
 * device: number of a sound device: the option SOUNDDEVICE<n> names its ALSA PCM, else -1 is
 * "default" and n >= 0 "plughw:<n>". prequeue: blocks collected before the first
 * write, 0 = the window size, else 3 up to it. mode bits: 1 open input, 2 close input, 4 open
 * output, 8 close output. Further results: 17 open or playing already; 18-22 the device
 * failed (unknown, busy, out of memory, format, anything else); 23 not open; 24 bad handle;
 * 25 the line's law is not known. */
enum {
    ZELO32_SOUND_OPEN_IN = 1, ZELO32_SOUND_CLOSE_IN = 2, ZELO32_SOUND_OPEN_OUT = 4, ZELO32_SOUND_CLOSE_OUT = 8
};
ZELO32_API int32_t ZELO32_SOUNDCARD(int32_t handle, int32_t device, int32_t outPrequeue, int32_t inPrequeue,
                                    uint32_t mode);
/* *result: formats the device plays (A-law 0x10, u-law 0x20, PCM16 0x80, PCM8 0x40), records
 * (0x01, 0x02, 0x08, 0x04) and opened both ways (0x100, 0x200, 0x800, 0x400). */
ZELO32_API int32_t ZELO32_TESTSOUND(int32_t device, uint32_t* result);

/* ---- Fax ------------------------------------------------------------------------------
 *
 * A fax call is placed or answered in B-channel mode 2 (SFF documents) or 4 (documents in the
 * format of option TEXTCODING), or switched from voice with ZELO32_SWITCHT30. The end of a
 * transfer comes through the completion callback: kind 2 sent, kind 3 received; results 0,
 * 28 a file cannot be opened, 33 write error, 34 a later file is not SFF, 42 the connection
 * ended (the normal end of a reception). */
enum { ZELO32_FAX_NAME_SIZE = 256, ZELO32_FAX_MAX_FILES = 128 };
enum { ZELO32_ERR_NOT_SFF = 34, ZELO32_ERR_CONNECTION_ENDED = 42 };
/* Switches an active voice call to fax. options: bit 0 fine resolution (further T.30 option
 * bits with the extended protocol); rate: highest modem rate, 0 adaptive; flags bit 0: text
 * documents (mode 4) instead of SFF (mode 2). 10 outside an active voice call. */
ZELO32_API int32_t ZELO32_SWITCHT30(int32_t handle, const char* headLine, const char* stationId,
                                    uint32_t options, int32_t rate, uint32_t flags);
/* Changes nothing: 0 in an active voice call, else 10. */
ZELO32_API int32_t ZELO32_SWITCHFAX(int32_t handle, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d,
                                    uintptr_t e, uintptr_t f, uintptr_t g, uintptr_t h);
/* Sends *count files (names of ZELO32_FAX_NAME_SIZE bytes each, at most 128; in mode 2 each
 * must end in ".sff", any case) as one document. *count comes back -1 when sending started,
 * else the index of the refused name (14), 0 when the first file cannot be opened (28), -1
 * for a bad count (14). 10 outside an active fax call or while a transfer runs. */
ZELO32_API int32_t ZELO32_SENDFAX(int32_t handle, int32_t* count, const char* names);
/* Receives into file (replaced). skipLines: lines dropped at the top of every page (twice as
 * many on fine pages); -1 takes option FAXSKIPLINES, which ZELO32_RECFAX always uses. */
ZELO32_API int32_t ZELO32_RECFAX(int32_t handle, const char* file);
ZELO32_API int32_t ZELO32_RECFAX2(int32_t handle, const char* file, int32_t skipLines);
/* In an active or ending fax call: size of the current file (0 while receiving), bytes sent
 * or received of it, its 0-based index, pages. Every pointer may be NULL. */
ZELO32_API int32_t ZELO32_GETPROGRESS(int32_t handle, int32_t* size, int32_t* done, int32_t* index,
                                      int32_t* pages);
/* Pages of an SFF file and a mask with bit (n mod 32) set for fine page n. 28 / 34. */
ZELO32_API int32_t ZELO32_SFFINFO(int32_t handle, const char* file, int32_t* pages, uint32_t* fineMask,
                                  int32_t reserved);
/* SFF to TIFF (modified Huffman). *flags on entry: bit 0 one file per page ("in.tif" ->
 * "in_1.tif", "in_2.tif", ...), bit 1 double the rows of standard pages (option
 * TIFFDOUBLELINES sets it too); on return the number of files written. flags may be NULL.
 * 28 / 33 / 34 (not SFF, damaged page, no page with rows). */
ZELO32_API int32_t ZELO32_SFF2TIFF(int32_t handle, const char* sffFile, const char* tiffFile,
                                   int32_t reserved, int32_t* flags);
/* Writes nothing; 0. */
ZELO32_API int32_t ZELO32_SFF2PDF(int32_t handle, const char* sffFile, const char* pdfFile, int32_t a,
                                  int32_t b, int32_t c, int32_t d, int32_t* flags);

/* ---- Supplementary services and in-call signalling -------------------------------------
 *
 * Where the controller offers the service (ZELO32_GETCAPS) the CAPI supplementary-services
 * facility is used, else (ECT, 3PTY, CD, PR, MWI) an ETSI invoke inside an INFO_REQ. Results
 * besides the common ones: 0x3400 the call ended while waiting, 0x36nn an error and 0x37nn a
 * reject of the network, CAPI Info values and the network's reason words.
 * exchange (HOLD, RETRIEVE): not 0 moves the call between the active and the held connection
 * of the instance without asking the network. */
ZELO32_API int32_t ZELO32_HOLD(int32_t handle, int32_t exchange);
ZELO32_API int32_t ZELO32_RETRIEVE(int32_t handle, int32_t exchange);
ZELO32_API int32_t ZELO32_SUSPEND(int32_t handle, const char* callIdentity);
ZELO32_API int32_t ZELO32_RESUME(int32_t handle, const char* callIdentity);
/* flags bit 0: the request goes on the active call (else on the held one). */
ZELO32_API int32_t ZELO32_ECT(int32_t handle, int32_t flags);
/* Transfers the call of handle to the call of second (each its active, else its held call). */
ZELO32_API int32_t ZELO32_ECT2(int32_t handle, int32_t second);
ZELO32_API int32_t ZELO32_MCID(int32_t handle, int32_t traced);
/* begin: not 0 starts the three-party conference of the active and the held call, 0 ends it. */
ZELO32_API int32_t ZELO32_3PTY(int32_t handle, int32_t begin);
/* Deflects the offered call. flags: bit 7 set = bits 0-6 are the number's type octet, bit 15
 * set = bits 8-15 the subaddress type (else options OUTTYPE and SUBTYPE). */
ZELO32_API int32_t ZELO32_CD(int32_t handle, const char* number, const char* subaddress, const char* text,
                             uint32_t flags);
/* subaddress is not used; flags are only traced. */
ZELO32_API int32_t ZELO32_PR(int32_t handle, const char* number, const char* subaddress, const char* lastRerouting,
                             uint32_t flags);
/* messages -1 = none, status 0xFFFF = no message identity, invocationMode 0xFFFF = none;
 * without the facility a count or reference above 0xFFFF gives 14. */
ZELO32_API int32_t ZELO32_MWI_ON(int32_t handle, int32_t basicService, int32_t messages, int32_t status,
                                 int32_t reference, int32_t invocationMode, const char* servedUser,
                                 const char* messageCentre, const char* originating, const char* time,
                                 int32_t traced);
ZELO32_API int32_t ZELO32_MWI_OFF(int32_t handle, int32_t basicService, int32_t invocationMode,
                                  const char* servedUser, const char* controllingUser, int32_t traced);
/* Without the interrogation capability nothing is sent and the result is 7. */
ZELO32_API int32_t ZELO32_MWI_INTERROGATE(int32_t handle, int32_t basicService, const char* servedUser,
                                          const char* controllingUser, int32_t traced);
/* KEYPAD, USERUSER and INFO rewrite the caller's text in place once sent: every byte below 32
 * or above 127 becomes "." (pass a copy to keep the original). INFO: digits "" sends no number;
 * flags bit 23 set = bits 0-7 are the number's type octet (else option OUTTYPE). */
ZELO32_API int32_t ZELO32_KEYPAD(int32_t handle, char* text, int32_t traced);
ZELO32_API int32_t ZELO32_USERUSER(int32_t handle, char* text, int32_t traced);
ZELO32_API int32_t ZELO32_INFO(int32_t handle, char* digits, uint32_t flags);
/* EICON controllers only. */
ZELO32_API int32_t ZELO32_SET_TRANSFERNUM(int32_t handle, const char* number, int32_t unused);

/* ---- Line interconnect and echo canceller -----------------------------------------------
 *
 * Data path bits: 1 this call's audio goes to the partner, 2 the partner's comes to this call,
 * 3 both. partner may be the instance's own handle: its active call is joined with its held
 * call. CROSS_CONNECT2 takes count entries of (handle, data path) and CROSS_DISCONNECT2 count
 * handles; on return the caller's array holds the PLCIs the library used instead. */
ZELO32_API int32_t ZELO32_CROSS_CONNECT(int32_t handle, int32_t partner, int32_t mainPath, int32_t path);
ZELO32_API int32_t ZELO32_CROSS_DISCONNECT(int32_t handle, int32_t partner);
ZELO32_API int32_t ZELO32_CROSS_CONNECT2(int32_t handle, int32_t* participants, int32_t count, int32_t mainPath);
ZELO32_API int32_t ZELO32_CROSS_DISCONNECT2(int32_t handle, int32_t* handles, int32_t count);
/* onOff bit 0: 1 on, 0 off; nothing is sent when the canceller is already in that state. */
ZELO32_API int32_t ZELO32_ECHO_CANCEL(int32_t handle, uint32_t onOff, uint32_t options, int32_t tailLength,
                                      int32_t preDelay);

/* ---- Paging over a data call and the SMS data link ---------------------------------------
 *
 * A paging call is placed with ZELO32_CONNECT3, service 5, B-channel modes 5 to 10 and the
 * paging record (first word 0 = TAP, else UCP; text = the TAP password). Every message's
 * answer comes through the completion callback with kind 6: result 0 accepted, 41 refused.
 * PAGE_SEND: 10 outside an active paging call, 30 no free data slot, 14 a message that does
 * not fit the registration's data blocks. reserved is only traced. */
enum { ZELO32_ERR_NO_DATA_SLOT = 30, ZELO32_ERR_PAGE_REFUSED = 41 };
ZELO32_API int32_t ZELO32_PAGE_SEND(int32_t handle, const char* originator, const char* recipient,
                                    const char* message, int32_t reserved);
/* An active voice call switches to the SMS data link (mode 12) and back; 10 in any other
 * state or mode, 7 when the network does not confirm in time. */
ZELO32_API int32_t ZELO32_SWITCHSMS(int32_t handle);
ZELO32_API int32_t ZELO32_SWITCHVOICE(int32_t handle);
/* A unit: type, length L, L bytes and an optional checksum (appended when missing). Sent
 * units complete with kind 8. 10 outside mode 12, 14 a length that does not fit. */
ZELO32_API int32_t ZELO32_SEND_PDU(int32_t handle, const uint8_t* pdu, int32_t length, int32_t reserved);
/* Received units: the bytes, their count, the unit's length when its checksum holds (else 0),
 * 0, the user value. NULL removes the callback; reserved is only traced. */
typedef int32_t (*ZELO32_PDU_PROC)(int32_t handle, const uint8_t* bytes, int32_t length, int32_t result,
                                   int32_t zero, uintptr_t user);
ZELO32_API int32_t ZELO32_ON_PDU(int32_t handle, ZELO32_PDU_PROC callback, int32_t reserved);

/* ---- File transfer (Eurofile) -----------------------------------------------------------
 *
 * On a call in B-channel mode 3 (or 11) the library is client and server of the transfer at
 * once. Client exports wait up to 5 seconds for the peer: 0, 7 no answer, 10 not in mode 3,
 * 14 a name missing, 28 the local file cannot be opened, 30 no free data slot, 65535 the
 * transport refused, else the peer's diagnostic (a refused connect: 8192 + diagnostic).
 * A transfer reports its end through the completion callback (kind 4 when we sent, kind 5
 * when we received). Its result is 0 on success; 28 and 33 mean the local file could not be
 * opened or written, 111 that a directory listing could not be built; any other value is
 * the diagnostic the peer gave.
 * Texts are at most 127 characters (buffers of ZELO32_EFT_TEXT_SIZE bytes), names 255
 * (buffers of ZELO32_EFT_NAME_SIZE bytes). */
enum { ZELO32_EFT_TEXT_SIZE = 128, ZELO32_EFT_NAME_SIZE = 256, ZELO32_EFT_TRANSPORT_REFUSED = 65535 };
/* Server callbacks run on the receive thread; 0 accepts, anything else refuses with it as the
 * diagnostic. CONNECT: option flags and the three texts (writable). DISCONNECT: value 0, the
 * result is ignored. GETDIR: the pattern (replace it by the listing file to send) and 1 when
 * the extended form was asked (clear bit 0 for the simple form). GETFILE / SENDFILE /
 * DELETEFILE: the name (may be replaced by the local file), value (GETFILE: negative = header
 * type "D"). RENAMEFILE: old and new name. */
typedef int32_t (*ZELO32_EFTCONNECT_PROC)(int32_t handle, int32_t* flags, char* textA, char* textB, char* textK,
                                          uintptr_t user);
typedef int32_t (*ZELO32_EFTDISCONNECT_PROC)(int32_t handle, int32_t* value, uintptr_t user);
typedef int32_t (*ZELO32_EFTNAME_PROC)(int32_t handle, char* name, int32_t* value, uintptr_t user);
typedef int32_t (*ZELO32_EFTRENAME_PROC)(int32_t handle, char* oldName, char* newName, int32_t* value,
                                         uintptr_t user);
ZELO32_API int32_t ZELO32_ON_EFTCONNECT(int32_t handle, ZELO32_EFTCONNECT_PROC callback);
ZELO32_API int32_t ZELO32_ON_EFTDISCONNECT(int32_t handle, ZELO32_EFTDISCONNECT_PROC callback);
ZELO32_API int32_t ZELO32_ON_EFTGETDIR(int32_t handle, ZELO32_EFTNAME_PROC callback);
ZELO32_API int32_t ZELO32_ON_EFTGETFILE(int32_t handle, ZELO32_EFTNAME_PROC callback);
ZELO32_API int32_t ZELO32_ON_EFTSENDFILE(int32_t handle, ZELO32_EFTNAME_PROC callback);
ZELO32_API int32_t ZELO32_ON_EFTDELETEFILE(int32_t handle, ZELO32_EFTNAME_PROC callback);
ZELO32_API int32_t ZELO32_ON_EFTRENAMEFILE(int32_t handle, ZELO32_EFTRENAME_PROC callback);
/* textB, textA, textK: own texts in, the peer's out (each may be NULL); flags in/out. */
ZELO32_API int32_t ZELO32_EFTCONNECT(int32_t handle, char* textB, char* textA, char* textK, int32_t* flags);
/* Sends the end of the association and returns without waiting. */
ZELO32_API int32_t ZELO32_EFTDISCONNECT(int32_t handle);
/* option bit 0: the extended listing; pattern NULL = "*". The listing is written to local as
 * lines "name,description,size,date,,," (simple form: "name,,size,,,N|X|,"). */
ZELO32_API int32_t ZELO32_EFTGETDIR(int32_t handle, int32_t* option, const char* pattern, const char* local);
ZELO32_API int32_t ZELO32_EFTGETFILE(int32_t handle, int32_t* value, const char* remote, const char* local);
/* *value negative: header type "D". */
ZELO32_API int32_t ZELO32_EFTSENDFILE(int32_t handle, int32_t* value, const char* remote, const char* local);
ZELO32_API int32_t ZELO32_EFTDELETEFILE(int32_t handle, const char* remote);
ZELO32_API int32_t ZELO32_EFTRENAMEFILE(int32_t handle, const char* oldName, const char* newName);
/* Closes the running transfer's files and sends the abort (code 0 = 111). */
ZELO32_API int32_t ZELO32_EFTABORT(int32_t handle, int32_t code);

/* Binding checks: no trace, no start-up check. */
ZELO32_API int32_t ZELO32_TEST32(int32_t value, int32_t* out);
ZELO32_API int64_t ZELO32_TEST64(uint32_t low, uint32_t high, uint32_t* out);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIX_ZELO32_H */
