// Dial-up wrappers over the installed backend.
#include "moRas.h"

#include <mutex>
#include <utility>

namespace tavrix::runtime {

// The base class answers 599 for each operation, so a backend overrides only what it supports and
// a caller sees the same code as with no backend at all.
uint32_t RasBackend::Dial(const void*, const char*, const uint8_t*, uint32_t, void*, HRASCONN*) {
    return kRasNotAvailable;
}
uint32_t RasBackend::EnumConnections(uint8_t*, uint32_t*, uint32_t*) { return kRasNotAvailable; }
uint32_t RasBackend::GetErrorString(uint32_t, char*, uint32_t) { return kRasNotAvailable; }
uint32_t RasBackend::HangUp(HRASCONN) { return kRasNotAvailable; }
uint32_t RasBackend::GetProjectionInfo(HRASCONN, uint32_t, void*, uint32_t*) {
    return kRasNotAvailable;
}
uint32_t RasBackend::GetEntryDialParams(const char*, uint8_t*, int32_t*) {
    return kRasNotAvailable;
}
uint32_t RasBackend::EnumEntries(const char*, const char*, uint8_t*, uint32_t*, uint32_t*) {
    return kRasNotAvailable;
}
uint32_t RasBackend::CreatePhonebookEntry(void*, const char*) { return kRasNotAvailable; }
uint32_t RasBackend::EditPhonebookEntry(void*, const char*, const char*) {
    return kRasNotAvailable;
}
uint32_t RasBackend::DeleteEntry(const char*, const char*) { return kRasNotAvailable; }

namespace {

// Guards only the gBackend pointer, not the backend's work; a backend does its own locking.
std::mutex gRasMutex;
std::shared_ptr<RasBackend> gBackend;

// Returns a copy of the shared pointer, so the caller owns a share of the backend after the lock
// is released.
std::shared_ptr<RasBackend> Backend() {
    std::lock_guard lock(gRasMutex);
    return gBackend;
}

// Calls the backend's operation, or answers 599 without touching the arguments.
template <class Op>
uint32_t Call(Op op) {
    // This local share keeps the backend alive until op returns, even when SetRasBackend replaces
    // it meanwhile. The operation runs outside gRasMutex, so a dial that blocks for minutes does
    // not hold up other wrappers.
    const std::shared_ptr<RasBackend> backend = Backend();
    return backend ? op(*backend) : kRasNotAvailable;
}

}  // namespace

void SetRasBackend(std::shared_ptr<RasBackend> backend) {
    std::lock_guard lock(gRasMutex);
    gBackend = std::move(backend);
}

// Tells only the state at this moment: the backend may be replaced before the next wrapper runs,
// so callers still have to handle 599.
bool RasAvailable() { return Backend() != nullptr; }

uint32_t RasDial(const void* extensions, const char* phonebook, const uint8_t* dialParams,
                 uint32_t notifierType, void* notifier, HRASCONN* connection) {
    // Capturing by reference is enough in these wrappers, because Call runs the lambda before it
    // returns and never stores it.
    return Call([&](RasBackend& b) {
        return b.Dial(extensions, phonebook, dialParams, notifierType, notifier, connection);
    });
}

uint32_t RasEnumConnections(uint8_t* connections, uint32_t* size, uint32_t* count) {
    return Call([&](RasBackend& b) { return b.EnumConnections(connections, size, count); });
}

// After 599 the buffer is unwritten, so its content counts only when the result is 0.
uint32_t RasGetErrorString(uint32_t error, char* buffer, uint32_t size) {
    return Call([&](RasBackend& b) { return b.GetErrorString(error, buffer, size); });
}

// The handle is looked up by the backend installed now, which need not be the one that issued it.
uint32_t RasHangUp(HRASCONN connection) {
    return Call([&](RasBackend& b) { return b.HangUp(connection); });
}

uint32_t RasGetProjectionInfo(HRASCONN connection, uint32_t projection, void* buffer,
                              uint32_t* size) {
    return Call(
        [&](RasBackend& b) { return b.GetProjectionInfo(connection, projection, buffer, size); });
}

uint32_t RasGetEntryDialParams(const char* phonebook, uint8_t* dialParams,
                               int32_t* passwordReturned) {
    return Call([&](RasBackend& b) {
        return b.GetEntryDialParams(phonebook, dialParams, passwordReturned);
    });
}

// The pppd backend does not override this or the three phone-book operations below, so with it
// they answer 599 too.
uint32_t RasEnumEntries(const char* reserved, const char* phonebook, uint8_t* entries,
                        uint32_t* size, uint32_t* count) {
    return Call(
        [&](RasBackend& b) { return b.EnumEntries(reserved, phonebook, entries, size, count); });
}

uint32_t RasCreatePhonebookEntry(void* parentWindow, const char* phonebook) {
    return Call([&](RasBackend& b) { return b.CreatePhonebookEntry(parentWindow, phonebook); });
}

uint32_t RasEditPhonebookEntry(void* parentWindow, const char* phonebook, const char* entryName) {
    return Call([&](RasBackend& b) {
        return b.EditPhonebookEntry(parentWindow, phonebook, entryName);
    });
}

uint32_t RasDeleteEntry(const char* phonebook, const char* entryName) {
    return Call([&](RasBackend& b) { return b.DeleteEntry(phonebook, entryName); });
}

}  // namespace tavrix::runtime
