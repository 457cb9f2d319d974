/*
 * Puts a callable object in front of each export of a C library: the arguments are checked at
 * compile time, the target address is looked up at run time. One list macro pairs every export
 * with its function type, and expanding it declares the variables. The untyped base holds name and
 * address, so binding code can treat all entries alike; the typed template above it casts the
 * address back and makes the call. A call loads the address once, then goes to the library or to
 * the path for unbound entries, so set() has to come first for a call to reach the library.
 */
#pragma once
// The entries of libzelo32.so that the programs bind at run time, one variable per export,
// named as the export (in namespace tavrix::runtime, so they never meet the C declarations of
// zelo32.h). Each variable is called like the export. An entry the loaded library does not
// export (or every entry while no library is bound) returns 36 (capability missing) and
// reports its name, instead of jumping through an empty pointer.
//
// Signatures: zelo32.h's declarations wherever it has them; only the exports it does not
// declare are typed here.
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "zelo32.h"

namespace tavrix::runtime {

// ---- Callbacks the library calls: handle first, the registration's user value last ----------
// zelo32.h's types where it has them.
using Zelo32ConnectProc = ZELO32_CONNECT_PROC;
using Zelo32Connect2Proc = ZELO32_CONNECT2_PROC;
using Zelo32DisconnectProc = ZELO32_DISCONNECT_PROC;
using Zelo32ActiveProc = ZELO32_ACTIVE_PROC;
using Zelo32TextProc = ZELO32_TEXT_PROC;  // DTMF, DDI, keypad, display, user-user
using Zelo32ProgressProc = ZELO32_PROGRESS_PROC;
using Zelo32ChargeProc = ZELO32_CHARGE_PROC;
using Zelo32RedirProc = ZELO32_REDIR_PROC;
using Zelo32NameProc = ZELO32_NAME_PROC;
using Zelo32HoldProc = ZELO32_HOLD_PROC;
using Zelo32EnergyProc = ZELO32_ENERGY_PROC;
using Zelo32ChanIdProc = ZELO32_CHANID_PROC;
using Zelo32CompleteProc = ZELO32_COMPLETE_PROC;
using Zelo32AsrProc = ZELO32_ASR_PROC;
using Zelo32PduProc = ZELO32_PDU_PROC;
using Zelo32EftDisconnectProc = ZELO32_EFTDISCONNECT_PROC;

// ---- Export types not declared by zelo32.h -------------------------------------------------
using Zelo32HandleFn = decltype(&::ZELO32_SWITCHSMS);  // SWITCHSMS, SWITCHVOICE
// Both exports are bound through the one alias, and the call casts a bare address to that type. If
// zelo32.h changed one of the two signatures, the cast would pass wrong arguments unnoticed; this
// check stops the build instead.
static_assert(std::is_same_v<Zelo32HandleFn, decltype(&::ZELO32_SWITCHVOICE)>);
using Zelo32SffInfoFn = decltype(&::ZELO32_SFFINFO);
using Zelo32OnAsrFn = decltype(&::ZELO32_ON_ASR);
using Zelo32OnAsr2Fn = decltype(&::ZELO32_ON_ASR2);
// The fax exports: zelo32.h's declarations.
using Zelo32GetProgressFn = decltype(&::ZELO32_GETPROGRESS);
using Zelo32SendFaxFn = decltype(&::ZELO32_SENDFAX);
using Zelo32RecFax2Fn = decltype(&::ZELO32_RECFAX2);
using Zelo32SwitchT30Fn = decltype(&::ZELO32_SWITCHT30);
using Zelo32EftConnectFn = decltype(&::ZELO32_EFTCONNECT);
using Zelo32EftTransferFn = decltype(&::ZELO32_EFTGETFILE);  // GETDIR, GETFILE, SENDFILE
// The alias is taken from ZELO32_EFTGETFILE, so the other two transfer exports have to be compared
// with it one by one.
static_assert(std::is_same_v<Zelo32EftTransferFn, decltype(&::ZELO32_EFTGETDIR)>);
// With the check above this covers all three users of the alias. An export whose signature moves
// away needs its own alias and a changed row in the list below.
static_assert(std::is_same_v<Zelo32EftTransferFn, decltype(&::ZELO32_EFTSENDFILE)>);
using Zelo32EftDeleteFn = decltype(&::ZELO32_EFTDELETEFILE);
using Zelo32EftRenameFn = decltype(&::ZELO32_EFTRENAMEFILE);
using Zelo32HandleValueFn = decltype(&::ZELO32_EFTABORT);
using Zelo32CdFn = decltype(&::ZELO32_CD);  // the name test stand-ins check their form against
using Zelo32AsrInitFn = decltype(&::ZELO32_ASR_INIT);
using Zelo32AllInitFn = decltype(&::ZELO32_ASR_ALLINIT);  // ASR_ALLINIT, TTS_ALLINIT
// Same rule for the two ALLINIT exports. ZELO32_ASR_ALLINIT2 has an alias of its own and is not
// tied to this one.
static_assert(std::is_same_v<Zelo32AllInitFn, decltype(&::ZELO32_TTS_ALLINIT)>);
using Zelo32AsrAllInit2Fn = decltype(&::ZELO32_ASR_ALLINIT2);
using Zelo32AsrParamFn = decltype(&::ZELO32_ASR_PARAM);
using Zelo32PageSendFn = decltype(&::ZELO32_PAGE_SEND);
using Zelo32TestSoundFn = decltype(&::ZELO32_TESTSOUND);
using Zelo32SoundCardFn = decltype(&::ZELO32_SOUNDCARD);
using Zelo32Sff2TiffFn = decltype(&::ZELO32_SFF2TIFF);
using Zelo32TtsFileFn = decltype(&::ZELO32_TTS_FILE);
using Zelo32TtsLineFn = decltype(&::ZELO32_TTS_LINE);
using Zelo32TtsInitFn = decltype(&::ZELO32_TTS_INIT);
using Zelo32SendPduFn = decltype(&::ZELO32_SEND_PDU);

// The 95 bound entries in binding order: X(name, function type).
#define TAVRIX_ZELO32_ENTRIES(X)                                                  \
    X(ZELO32_GETCAPS, decltype(&::ZELO32_GETCAPS))                                \
    X(ZELO32_GETVERSION, decltype(&::ZELO32_GETVERSION))                          \
    X(ZELO32_VERSION_CAN_RUN, decltype(&::ZELO32_VERSION_CAN_RUN))                \
    X(ZELO32_INIT, decltype(&::ZELO32_INIT))                                      \
    X(ZELO32_REGISTER, decltype(&::ZELO32_REGISTER))                              \
    X(ZELO32_RELEASE, decltype(&::ZELO32_RELEASE))                                \
    X(ZELO32_CONNECT3, decltype(&::ZELO32_CONNECT3))                              \
    X(ZELO32_INFO, decltype(&::ZELO32_INFO))                                      \
    X(ZELO32_DISCONNECT, decltype(&::ZELO32_DISCONNECT))                          \
    X(ZELO32_ACCEPT, decltype(&::ZELO32_ACCEPT))                                  \
    X(ZELO32_ALERT, decltype(&::ZELO32_ALERT))                                    \
    X(ZELO32_PROCEEDING, decltype(&::ZELO32_PROCEEDING))                          \
    X(ZELO32_SENDWAVE2, decltype(&::ZELO32_SENDWAVE2))                            \
    X(ZELO32_RECWAVE2, decltype(&::ZELO32_RECWAVE2))                              \
    X(ZELO32_WAVEINFO, decltype(&::ZELO32_WAVEINFO))                              \
    X(ZELO32_WAVETRUNC, decltype(&::ZELO32_WAVETRUNC))                            \
    X(ZELO32_SFFINFO, Zelo32SffInfoFn)                                            \
    X(ZELO32_SETWAVEVOLUME, decltype(&::ZELO32_SETWAVEVOLUME))                    \
    X(ZELO32_ON_ACTIVE, decltype(&::ZELO32_ON_ACTIVE))                            \
    X(ZELO32_ON_COMPLETE, decltype(&::ZELO32_ON_COMPLETE))                        \
    X(ZELO32_ON_DISCONNECT, decltype(&::ZELO32_ON_DISCONNECT))                    \
    X(ZELO32_ON_CONNECT, decltype(&::ZELO32_ON_CONNECT))                          \
    X(ZELO32_ON_CONNECT2, decltype(&::ZELO32_ON_CONNECT2))                        \
    X(ZELO32_ON_DTMF, decltype(&::ZELO32_ON_DTMF))                                \
    X(ZELO32_ON_PROGRESS, decltype(&::ZELO32_ON_PROGRESS))                        \
    X(ZELO32_ON_DDI, decltype(&::ZELO32_ON_DDI))                                  \
    X(ZELO32_ON_KEYPAD, decltype(&::ZELO32_ON_KEYPAD))                            \
    X(ZELO32_ON_CHARGE, decltype(&::ZELO32_ON_CHARGE))                            \
    X(ZELO32_ON_REDIR, decltype(&::ZELO32_ON_REDIR))                              \
    X(ZELO32_ON_NAME, decltype(&::ZELO32_ON_NAME))                                \
    X(ZELO32_ON_ASR, Zelo32OnAsrFn)                                               \
    X(ZELO32_ON_ASR2, Zelo32OnAsr2Fn)                                             \
    X(ZELO32_ON_CHANID, decltype(&::ZELO32_ON_CHANID))                            \
    X(ZELO32_ON_USERUSER, decltype(&::ZELO32_ON_USERUSER))                        \
    X(ZELO32_ON_DISPLAY, decltype(&::ZELO32_ON_DISPLAY))                          \
    X(ZELO32_ON_PDU, decltype(&::ZELO32_ON_PDU))                                  \
    X(ZELO32_ON_HOLD, decltype(&::ZELO32_ON_HOLD))                                \
    X(ZELO32_ON_ENERGY, decltype(&::ZELO32_ON_ENERGY))                            \
    X(ZELO32_GETPROGRESS, Zelo32GetProgressFn)                                    \
    X(ZELO32_SENDFAX, Zelo32SendFaxFn)                                            \
    X(ZELO32_RECFAX2, Zelo32RecFax2Fn)                                            \
    X(ZELO32_SWITCHT30, Zelo32SwitchT30Fn)                                        \
    X(ZELO32_SWITCHSMS, Zelo32HandleFn)                                           \
    X(ZELO32_SWITCHVOICE, Zelo32HandleFn)                                         \
    X(ZELO32_TRACE, decltype(&::ZELO32_TRACE))                                    \
    X(ZELO32_ON_EFTDISCONNECT, decltype(&::ZELO32_ON_EFTDISCONNECT))              \
    X(ZELO32_EFTCONNECT, Zelo32EftConnectFn)                                      \
    X(ZELO32_EFTGETDIR, Zelo32EftTransferFn)                                      \
    X(ZELO32_EFTGETFILE, Zelo32EftTransferFn)                                     \
    X(ZELO32_EFTSENDFILE, Zelo32EftTransferFn)                                    \
    X(ZELO32_EFTDELETEFILE, Zelo32EftDeleteFn)                                    \
    X(ZELO32_EFTRENAMEFILE, Zelo32EftRenameFn)                                    \
    X(ZELO32_EFTABORT, Zelo32HandleValueFn)                                       \
    X(ZELO32_HOLD, decltype(&::ZELO32_HOLD))                                      \
    X(ZELO32_RETRIEVE, decltype(&::ZELO32_RETRIEVE))                              \
    X(ZELO32_SUSPEND, decltype(&::ZELO32_SUSPEND))                                \
    X(ZELO32_RESUME, decltype(&::ZELO32_RESUME))                                  \
    X(ZELO32_ECT, decltype(&::ZELO32_ECT))                                        \
    X(ZELO32_ECT2, decltype(&::ZELO32_ECT2))                                      \
    X(ZELO32_SET_TRANSFERNUM, decltype(&::ZELO32_SET_TRANSFERNUM))                \
    X(ZELO32_SET_DISPLAY, decltype(&::ZELO32_SET_DISPLAY))                        \
    X(ZELO32_MCID, decltype(&::ZELO32_MCID))                                      \
    X(ZELO32_MWI_ON, decltype(&::ZELO32_MWI_ON))                                  \
    X(ZELO32_MWI_OFF, decltype(&::ZELO32_MWI_OFF))                                \
    X(ZELO32_ASR_INIT, Zelo32AsrInitFn)                                           \
    X(ZELO32_ASR_ALLINIT, Zelo32AllInitFn)                                        \
    X(ZELO32_ASR_ALLINIT2, Zelo32AsrAllInit2Fn)                                   \
    X(ZELO32_TTS_ALLINIT, Zelo32AllInitFn)                                        \
    X(ZELO32_ASR_PARAM, Zelo32AsrParamFn)                                         \
    X(ZELO32_DTMF_SEND, decltype(&::ZELO32_DTMF_SEND))                            \
    X(ZELO32_PAGE_SEND, Zelo32PageSendFn)                                         \
    X(ZELO32_CONVERT, decltype(&::ZELO32_CONVERT))                                \
    X(ZELO32_TESTSOUND, Zelo32TestSoundFn)                                        \
    X(ZELO32_SOUNDCARD, Zelo32SoundCardFn)                                        \
    X(ZELO32_CD, decltype(&::ZELO32_CD))                                          \
    X(ZELO32_PR, decltype(&::ZELO32_PR))                                          \
    X(ZELO32_COMMENT, decltype(&::ZELO32_COMMENT))                                \
    X(ZELO32_SFF2TIFF, Zelo32Sff2TiffFn)                                          \
    X(ZELO32_WATCHDOG2, decltype(&::ZELO32_WATCHDOG2))                            \
    X(ZELO32_TTS_FILE, Zelo32TtsFileFn)                                           \
    X(ZELO32_TTS_LINE, Zelo32TtsLineFn)                                           \
    X(ZELO32_TTS_INIT, Zelo32TtsInitFn)                                           \
    X(ZELO32_KEYPAD, decltype(&::ZELO32_KEYPAD))                                  \
    X(ZELO32_USERUSER, decltype(&::ZELO32_USERUSER))                              \
    X(ZELO32_BACKGROUND, decltype(&::ZELO32_BACKGROUND))                          \
    X(ZELO32_3PTY, decltype(&::ZELO32_3PTY))                                      \
    X(ZELO32_CROSS_CONNECT, decltype(&::ZELO32_CROSS_CONNECT))                    \
    X(ZELO32_CROSS_DISCONNECT, decltype(&::ZELO32_CROSS_DISCONNECT))              \
    X(ZELO32_CROSS_CONNECT2, decltype(&::ZELO32_CROSS_CONNECT2))                  \
    X(ZELO32_CROSS_DISCONNECT2, decltype(&::ZELO32_CROSS_DISCONNECT2))            \
    X(ZELO32_ECHO_CANCEL, decltype(&::ZELO32_ECHO_CANCEL))                        \
    X(ZELO32_SEND_PDU, Zelo32SendPduFn)                                           \
    X(ZELO32_STARTUP_NULL, decltype(&::ZELO32_STARTUP_NULL))                      \
    X(ZELO32_ENUM_SOUNDPORTS, decltype(&::ZELO32_ENUM_SOUNDPORTS))                \
    X(ZELO32_CONNECT_SOUNDPORTS, decltype(&::ZELO32_CONNECT_SOUNDPORTS))

// One bound entry: its export name and the address dlsym gave (none while unbound).
class Zelo32EntryBase {
public:
    // Keeps the pointer and does not copy the text, so the name must outlive the entry; a string
    // literal does. Being constexpr, it lets a global entry with a literal name be set up before
    // any dynamic initializer runs, so a very early call finds a null address and not an unset
    // one.
    constexpr explicit Zelo32EntryBase(const char* name) : name_(name) {}
    // An entry stands for one export. A copy would hold its own address and would miss a later
    // set() on the original.
    Zelo32EntryBase(const Zelo32EntryBase&) = delete;
    Zelo32EntryBase& operator=(const Zelo32EntryBase&) = delete;

    const char* name() const { return name_; }
    // Acquire order: a thread that sees an address stored with release order also sees everything
    // written before that store.
    void* address() const { return address_.load(std::memory_order_acquire); }
    // A snapshot for queries. The call operator does not build on it, because the address could
    // change between this test and a second load.
    bool bound() const { return address() != nullptr; }
    // Once the stored address is null, bound() is false and calls take the NotBound() path again.
    void set(void* address);  // binding and unbinding only

protected:
    // The result of calling an entry that is not bound: 36, reported with the entry's name.
    int32_t NotBound() const;

private:
    const char* name_;
    // Held as void*, the type dlsym returns, so that entries of every signature share this base.
    // Only the derived template knows the function type to cast back to.
    std::atomic<void*> address_{nullptr};
    // Mutable because NotBound() is const, and atomic because calls of the same entry can come
    // from several threads at once.
    mutable std::atomic<bool> logged_{false};  // the running log names each entry once
};

// Declared without a body on purpose of the specialization below: a function type that does not
// return int32_t has no definition to use, so defining or calling such an entry fails to compile.
template <class Fn>
class Zelo32Entry;

// Takes the parameter list apart from the function pointer type. For int32_t (*)(int32_t,
// uint32_t) Args becomes int32_t, uint32_t, and the call operator takes exactly these two. The
// int32_t result is required because an unbound entry has to return its error code through the
// same type.
template <class... Args>
class Zelo32Entry<int32_t (*)(Args...)> final : public Zelo32EntryBase {
public:
    using Function = int32_t (*)(Args...);
    using Zelo32EntryBase::Zelo32EntryBase;

    // Arguments are converted to the export's own parameter types here, as in a direct call, so a
    // wrong count or an unconvertible type is a compile error at the caller.
    int32_t operator()(Args... args) const {
        // Loaded once into a local, so the test and the call use the same address even if set()
        // runs in between.
        void* const p = address();
        if (p == nullptr) return NotBound();
        // The cast is right only if the row in the list carries the export's true type; nothing
        // checks it at run time.
        return reinterpret_cast<Function>(p)(args...);
    }
};

// The declaration is extern, so each name still needs exactly one definition in a source file,
// with the same type.
#define TAVRIX_DECLARE_ZELO32_ENTRY(name, type) extern Zelo32Entry<type> name;
// The row X(ZELO32_SWITCHSMS, Zelo32HandleFn) becomes extern Zelo32Entry<Zelo32HandleFn>
// ZELO32_SWITCHSMS. From here on the plain name inside this namespace means the entry, and the
// leading :: in the list's decltype is what still reaches the C function. A type written with a
// bare comma would split into two macro arguments, so it needs an alias first.
TAVRIX_ZELO32_ENTRIES(TAVRIX_DECLARE_ZELO32_ENTRY)
#undef TAVRIX_DECLARE_ZELO32_ENTRY

// Every entry in binding order (95).
int Zelo32EntryCount();
// Returns the base because the entries differ in their call types. Through it name, address and
// set() can be used, but the entry cannot be called.
Zelo32EntryBase& Zelo32EntryAt(int index);

}  // namespace tavrix::runtime
