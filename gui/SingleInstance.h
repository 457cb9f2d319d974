#pragma once
// One running instance per user and program: the first start listens on a local socket in the
// user's runtime folder; a later start hands its argument (a path, UTF-8) to the first and ends.
// Only the same user can reach the socket: the folder is mode 0700 and every peer's uid is
// checked. A socket is removed only when nothing accepts on it (a killed instance left it); a
// first instance that is there but does not answer keeps its socket, and the later start ends
// saying so. A relative path is made absolute before it is handed over.
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <string>

class QLocalServer;
class QWidget;

namespace tavrix::gui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Failed: no single instance could be set up (error() says why); the program runs alone.
    // Refused: another instance is there but took nothing; this start ends, telling error().
    enum class Role { Primary, HandedOver, Failed, Refused };

    // name: the program's socket name ("tavrix-designer").
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands path (empty: only a raise request) to a running instance, or becomes the first one.
    Role Start(const QString& path);
    const QString& error() const { return error_; }
    // Takes no more hand-overs (a program that is ending): the socket is removed, so a later
    // start becomes the first one itself.
    void Release();
    // Takes hand-overs again after Release; false when another start took the socket meanwhile
    // (that one is the program then, and keeps its socket).
    bool Resume();
    QString socketPath() const;

    // "$XDG_RUNTIME_DIR/tavrix", else "/tmp/tavrix-<uid>"; created with mode 0700 and checked
    // to be ours. Empty with the reason in error when it is not safe to use.
    static QString SocketFolder(QString& error);

signals:
    // A later start asked us to show ourselves; path is what it was given (may be empty).
    // Emitted from the event loop, never from inside the hand-over's socket. A hand-over that
    // comes while the program is still starting (nothing connected yet) is kept and emitted
    // once the program connects.
    void activationRequested(const QString& path);

protected:
    void connectNotify(const QMetaMethod& signal) override;

    // path made absolute against the working folder (empty and absolute ones as they are).
    static QString Absolute(const QString& path);

private:
    enum class Reach { Delivered, Missing, Stale, NoAnswer };
    Reach HandOver(const QString& path);
    static QString Busy(const QString& path);
    bool Listen();
    void Accept();
    void Deliver(const QString& path);
    void DeliverKept();

    QString name_, folder_, error_;
    QStringList kept_;
    QLocalServer* server_ = nullptr;
};

class MessageSink;
// Starts `instance`: empty when this start is the program (the first one, or no single instance
// could be set up); else the code this start ends with: 0 when the running one took it over,
// kRefusedExit when it took nothing, after saying why on standard error and in a box.
inline constexpr int kRefusedExit = 1;
std::optional<int> StartsAsProgram(SingleInstance& instance, const QString& path, MessageSink& sink,
                                   const std::string& caption);

// Shows a window again that may be minimised or behind others.
void RestoreAndRaise(QWidget* window);

}  // namespace tavrix::gui
