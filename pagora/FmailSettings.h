#pragma once
// The forwarding dialog's settings in the user's store (key FaxSend of the viewer's tree) and
// its archive of documents (FaxSend\Archive, one value per document in list order).
#include <string>
#include <vector>

#include "FmailHttp.h"
#include "FmailSmtp.h"

namespace tavrix::pagora {

inline constexpr const char* FaxSendKey = "SOFTWARE\\Morvane\\ISDNPagora\\FaxSend";
inline constexpr const char* ArchiveKey = "SOFTWARE\\Morvane\\ISDNPagora\\FaxSend\\Archive";

struct FaxSendSettings {
    int TransferType = 0;
    std::string SMTPServer;
    int SMTPPort = 25;
    std::string POP3Server;
    int POP3Port = 110;
    std::string Username, Password, Gateway, OwnAddress, HTTPServer;
    int HTTPPort = 80;
    bool UseProxy = false;
    std::string ProxyServer;
    int ProxyPort = 80;
    bool UseAuth = false;
    int SSLVersion = 0;
    bool AllowRedir = true;
    bool Crypted = true;
    std::string DestDir;
    int Retries = 80;
    std::vector<std::string> DialedNums, Headlines, StationIDs;
    std::string UsedStore;
    bool DontShowConfig = false, DontChangeIDs = false;
    bool VerifyCertificate = true;
    std::string CAFile;
    std::vector<std::string> ContactFiles;
};

// Every value read, a missing or unreadable one giving its default; the key is created.
FaxSendSettings LoadFaxSend();
// What a send writes back (whether it succeeded or not).
// False when the store refused a value.
bool SaveFaxSend(const FaxSendSettings& s);
// The retries field as the dialog leaves it (only into an existing FaxSend key).
bool SaveRetries(int retries);
// The retries field (1 to 10) from the stored value and the one handed in (-1: none).
int RetriesField(int stored, int handedIn);
// Whether the current type lacks what it needs (then the settings tab is shown).
bool SettingsMissing(const FaxSendSettings& s);

// The fields of a transfer page as typed (ports as text).
struct TransferFields {
    std::string SMTPPort = "25", POP3Port = "110", HTTPPort = "80", ProxyPort = "80";
    std::string OwnAddress, Gateway, SMTPServer, POP3Server, HTTPServer, ProxyServer, Username, Password, DestDir;
    bool UseProxy = false, UseAuth = false;
};
// The checks of a transfer type's page, in their order: the first failure's message, or nothing.
// Ports must always be numbers; the emptiness checks apply only when strict.
std::optional<std::string> CheckTransfer(int type, const TransferFields& f, bool strict);

std::vector<ArchiveEntry> LoadArchive();
// The archive written anew in list order (ticks are not kept).
bool SaveArchive(const std::vector<ArchiveEntry>& entries);

HttpTransfer HttpOf(const FaxSendSettings& s);
MailTransfer MailOf(const FaxSendSettings& s);

}  // namespace tavrix::pagora
