#pragma once
// The POP3 element: log on to a mailbox, count the waiting messages, read one message's header
// into variables, fetch one message into files, delete one, log off. The connection belongs to
// the line and outlives the element and the call.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "txElement.h"
#include "txNetOperation.h"

namespace tavrix::service {

class tMailFile;

// The line's POP3 client. The workers call Connect, Stat, Top, Retr and Dele; Top, Retr and
// Dele give false when the server answers "-ERR".
class tPop3Client : public tNetClient {
public:
    void SetServer(const std::string& host, int32_t port, const std::string& user,
                   const std::string& password);
    void Connect();
    int64_t Stat();
    bool Top(int32_t number, tMailFile& message);
    bool Retr(int32_t number, tMailFile& message);
    bool Dele(int32_t number);
    // The orderly log-off ("QUIT"), bounded; the connection is closed in any case.
    void Disconnect() override;

private:
    std::mutex settingsLock_;
    std::string host_, user_, password_;
    int32_t port_ = 110;
};

// A retrieved message in an unnamed temporary file (gone when closed): a line holds a buffer of
// a message on its way to the disk and its parts on their way to their files, never the whole
// message, whatever its size under the cap.
class tMailFile {
public:
    tMailFile();  // tNetError when no temporary file can be made
    ~tMailFile();
    tMailFile(const tMailFile&) = delete;
    tMailFile& operator=(const tMailFile&) = delete;
    void Append(std::string_view bytes);  // tNetError when the disk takes no more
    void Finish();                        // writes what is buffered (tNetError as Append)
    int Fd() const { return fd_; }
    uint64_t Size() const { return size_; }

private:
    int fd_ = -1;
    std::string buffer_;
    uint64_t size_ = 0;
};

// A header as the element writes it into variables (texts in the service's bytes).
struct tMailHeader {
    std::string Sender, SenderAddress, Subject, Date;  // Date as "yyyymmddhhnnss", local time
    std::vector<std::string> To, ToAddresses, Cc, CcAddresses;
    std::string ToText, CcText;  // the whole list as one text
    int32_t Priority = 0;
};
// tNetError when the file holds no message.
tMailHeader ParseMailHeader(const tMailFile& message);

// One leaf of a fetched message; its bytes stay in the message's file until SaveMailPart.
struct tMailPart {
    bool Attachment = false;
    std::string FileName;     // as the message gives it (attachments)
    std::string ContentType;  // "type/subtype"; empty when the part has none
    bool Text = false;        // a text part: its charset is turned into the service's bytes
    void* Object = nullptr;   // the parsed part, alive while its tMailBody is
};
struct tMailBody {
    std::string ContentType;  // the message's
    std::vector<tMailPart> Parts;
    std::shared_ptr<void> Message;  // what Parts point into
};
tMailBody ParseMailBody(const tMailFile& message);
// Writes a part to path as the element saves it: an attachment's decoded bytes; any other part
// as lines ending CR LF (a text part in CP1252). "" or the error text.
std::string SaveMailPart(const tMailPart& part, const std::string& path);

// The file name of an attachment reduced to its base name; empty when it must not be used
// (empty, ".", "..", control characters).
std::string SafeAttachmentName(const std::string& name);

class tPOP3Element : public tElement {
public:
    TX_ELEMENT_CREATE(tPOP3Element)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool TimerTick() override;
    bool OnLineEvent(uint16_t Code) override;
    void EndWorkOnHangUp() override { op_.EndOnHangUp(*this, tNetProtocol::Pop3); }
    int32_t Start() override;

    int32_t Action = 0;
    int32_t Result = 0;
    std::string ConnectServer = EmptyExpression;
    std::string ConnectPort = "110";
    std::string ConnectUser = EmptyExpression;
    std::string ConnectPass = EmptyExpression;
    std::string ConnectTimeout = "0";
    std::string MsgNumVar;
    std::string MsgNumTimeout = "0";
    std::string HeadIndex;
    std::string HeadSenderVar, HeadSubjectVar, HeadRxVar, HeadTxVar, HeadCcVar, HeadRecvVar,
        HeadCcRecvVar, HeadTimeVar, HeadPrioVar;
    std::string HeadTimeout = "0";
    std::string BodyIndex;
    std::string BodyAttachVar, BodyTypeVar;
    std::string BodyFile = EmptyExpression;
    std::string BodyTimeout = "0";
    std::string AttachPath = EmptyExpression;
    std::string DeleteIndex;
    std::string DeleteTimeout = "0";
    bool BodyAllowHtml = false;
    std::string ErrorText;
    bool Hidden = false;

private:
    void LogOn();
    void LogOff();
    void Count();
    void Header();
    void Fetch();
    void Delete();
    bool Refuse(const char* err, int text, const std::string& more = {});
    // The target variable rule; false after failing. kind: 0 int, 1 string, 2 list, 3 string or list.
    bool CheckTarget(const std::string& name, int kind, int wrongKindText);
    // The connected client, or a failure with the texts for none and not connected.
    std::shared_ptr<class tPop3Client> Connected(int noClientText, int notConnectedText);
    tNetOperation op_;
};

}  // namespace tavrix::service
