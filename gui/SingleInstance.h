#pragma once
// One running instance per user and program: the first start listens on a local socket in the
// user's runtime folder; a later start hands its argument (a path, UTF-8) to the first and ends.
// Only the same user can reach the socket: the folder is mode 0700 and every peer's uid is
// checked. A socket left behind by a killed instance is removed by the next first start.
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QLocalServer;
class QWidget;

namespace tavrix::gui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { Primary, HandedOver, Failed };

    // name: the program's socket name ("tavrix-designer").
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands path (empty: only a raise request) to a running instance, or becomes the first one.
    Role Start(const QString& path);
    const QString& error() const { return error_; }
    // Takes no more hand-overs (a program that is ending): the socket is removed, so a later
    // start becomes the first one itself.
    void Release();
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

private:
    bool HandOver(const QString& path);
    bool Listen();
    void Accept();
    void Deliver(const QString& path);
    void DeliverKept();

    QString name_, folder_, error_;
    QStringList kept_;
    QLocalServer* server_ = nullptr;
};

// Shows a window again that may be minimised or behind others.
void RestoreAndRaise(QWidget* window);

}  // namespace tavrix::gui
