#pragma once
// The FTP element: log on, upload, download, delete, rename, list, and change, create and
// remove directories. The connection (and with it the remote working directory) belongs to
// the line and outlives the element; the end of the call closes it.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "txElement.h"
#include "txNetOperation.h"

namespace tavrix::service {

// The line's FTP client: a control connection in CR LF lines and one data connection per
// transfer (PASV, or EPSV where PASV is refused, or PORT), binary type after the log-on.
class tFtpClient : public tNetClient {
public:
    // Set on the engine thread before the log-on's worker starts.
    void SetServer(const std::string& host, int32_t port, const std::string& user,
                   const std::string& password, bool passive);
    void Close() override;

    // On a worker; tNetError (with the server's text) on failure.
    void Connect();
    void Store(const std::string& localFile, const std::string& remote);
    // More than maxBytes ends the transfer and the connection; the target stays as it was.
    void Retrieve(const std::string& remote, const std::string& localFile, uint64_t maxBytes);
    void Delete(const std::string& remote);
    void Rename(const std::string& from, const std::string& to);
    // The listing's lines (without CR LF) handed to onLine as they arrive, also those of a
    // listing that fails later. More than maxBytes ends the transfer and the connection.
    void List(const std::string& mask, bool details, uint64_t maxBytes,
              const std::function<void(const std::string&)>& onLine);
    void ChangeDir(const std::string& dir);
    void MakeDir(const std::string& dir);
    void RemoveDir(const std::string& dir);
    // The orderly log-off ("QUIT" without waiting for the answer); the connection closes.
    void Disconnect() override;

    struct tReply {
        int Code = 0;
        std::string Text;  // the reply's last line without its code
    };

private:
    class tData;
    std::shared_ptr<tLineSocket> Control();
    tReply Reply(tLineSocket& s);
    // Sends a command (refused when an argument holds CR or LF) and reads its reply.
    tReply Command(const std::string& verb, const std::string& arg = {}, bool secret = false);
    // A command whose reply must be of the class first (2 or 3).
    void Expect(int first, const std::string& verb, const std::string& arg = {});
    // Opens the data connection, sends the transfer command and waits for its preliminary reply.
    std::unique_ptr<tData> Transfer(const std::string& verb, const std::string& arg);
    void EndTransfer(std::unique_ptr<tData> data);

    std::mutex settingsLock_;
    std::string host_, user_, password_;
    int32_t port_ = 21;
    bool passive_ = false;
    std::mutex dataLock_;
    std::vector<int> dataFds_;  // shut down by Close
    friend class tData;
};

class tFTPElement : public tElement {
public:
    TX_ELEMENT_CREATE(tFTPElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool TimerTick() override;
    bool OnLineEvent(uint16_t Code) override;
    int32_t Start() override;
    void Stop() override {}
    void EndWorkOnHangUp() override {
        if (Action != 1) op_.EndOnHangUp(*this, tNetProtocol::Ftp);
    }

    int32_t Action = 0;
    std::string HostName = EmptyExpression, PortNum = "21", UserName = EmptyExpression,
                Password = EmptyExpression, ConnectTimeout = "0";
    std::string PutSource = EmptyExpression, PutDest = EmptyExpression, PutTimeout = "0";
    std::string GetSource = EmptyExpression, GetDest = EmptyExpression, GetTimeout = "0";
    std::string DelName = EmptyExpression, DelTimeout = "0";
    std::string RenameFrom = EmptyExpression, RenameTo = EmptyExpression, RenameTimeout = "0";
    std::string GetDirMask = EmptyExpression;
    bool GetDirDetail = false;
    bool Passive = false;
    std::string GetDirFile = EmptyExpression, GetDirTimeout = "0";
    std::string ChangeDir = EmptyExpression, ChangeDirTimeout = "0";
    std::string MakeDir = EmptyExpression, MakeDirTimeout = "0";
    std::string RemoveDir = EmptyExpression, RemoveDirTimeout = "0";
    int32_t Result = 0;
    std::string ErrorText;
    bool Hidden = false;

private:
    void LogOn();
    void LogOff();
    void Remote();
    bool Refuse(const char* err, int text, const std::string& more = {});
    tNetOperation op_;
};

}  // namespace tavrix::service
