#pragma once
// The file-transfer engine of a call in B-channel mode 3 or 11: the client requests the
// exports make and wait for, the server answers to the peer's requests, and the data blocks
// of a running transfer in both directions.
#include <cstdint>
#include <string>

#include "zelo32.h"

namespace zelo32 {

struct InstanceRecord;

struct EftCallbacks {
    ZELO32_EFTCONNECT_PROC connect = nullptr;
    ZELO32_EFTDISCONNECT_PROC disconnect = nullptr;
    ZELO32_EFTNAME_PROC getDir = nullptr, getFile = nullptr, sendFile = nullptr, deleteFile = nullptr;
    ZELO32_EFTRENAME_PROC renameFile = nullptr;
};
// Stores a callback: which names the registration ("CONNECT", "GETDIR", ...).
void eftSetCallback(InstanceRecord& r, const std::string& which, void* callback);

// Client requests (application thread): the result the export returns.
struct EftTexts {
    std::string a, b, k;
};
uint32_t eftConnect(InstanceRecord& r, EftTexts* texts, int32_t* flags);
uint32_t eftDisconnect(InstanceRecord& r);
uint32_t eftGetDir(InstanceRecord& r, bool extended, const std::string& pattern, const std::string& local);
uint32_t eftGetFile(InstanceRecord& r, const std::string& remote, const std::string& local);
uint32_t eftSendFile(InstanceRecord& r, const std::string& remote, const std::string& local, bool typeD);
uint32_t eftDeleteFile(InstanceRecord& r, const std::string& remote);
uint32_t eftRenameFile(InstanceRecord& r, const std::string& oldName, const std::string& newName);
uint32_t eftAbort(InstanceRecord& r, uint32_t code);

// Data path (receive thread).
void eftActive(InstanceRecord& r);
void eftDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t length, uint16_t flags);
void eftDataConfirmation(InstanceRecord& r, int connection, uint16_t slot);
void eftEndConnection(InstanceRecord& r, int connection);
void eftReset(InstanceRecord& r, bool newRegistration);
void freeEftTable();

}  // namespace zelo32
