#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMetaMethod>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <QtWidgets/QWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Codec.h"
#include "MessageSink.h"
#include "NamedFiles.h"

namespace tavrix::gui {

namespace {

constexpr int kHandOverTimeoutMs = 5000;
constexpr quint32 kMaxPathBytes = 64 * 1024;
constexpr char kAck = 'k';

QString Errno(const QString& what, int err) {
    return QStringLiteral("%1: %2").arg(what, ToQString(runtime::GermanSystemError(err)));
}

// Same user only: the kernel's record of who connected.
bool PeerIsUs(qintptr fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

// One start at a time decides whether a socket is left over and takes its place, so two starts
// can never both become the first one.
class StartLock {
public:
    explicit StartLock(const QString& socketPath) {
        const QByteArray path = QFile::encodeName(socketPath + QStringLiteral(".lock"));
        fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~StartLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::SocketFolder(QString& error) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && runtime.startsWith('/')
                               ? QString::fromLocal8Bit(runtime) + QStringLiteral("/tavrix")
                               : QStringLiteral("/tmp/tavrix-%1").arg(::geteuid());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        error = Errno(folder, errno);
        return {};
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        error = Errno(folder, errno);
        return {};
    }
    // Another user's folder, or a link planted in a shared /tmp, is never used.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        error = Errno(folder, EPERM);
        return {};
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        error = Errno(folder, errno);
        return {};
    }
    return folder;
}

QString SingleInstance::socketPath() const { return folder_ + QLatin1Char('/') + name_; }

// A path handed to another process means what it meant here: relative to our working folder.
// Paths in the stored form of the data folder ("D:\\...") are left as they are.
QString SingleInstance::Absolute(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return path;
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter()) return path;
    return QDir::current().absoluteFilePath(path);
}

SingleInstance::Role SingleInstance::Start(const QString& given) {
    folder_ = SocketFolder(error_);
    if (folder_.isEmpty()) return Role::Failed;
    const QString path = Absolute(given);
    if (path.toUtf8().size() > static_cast<qsizetype>(kMaxPathBytes)) {
        error_ = QStringLiteral("Der Pfad ist zu lang, um ihn an ein laufendes Programm zu \u00fcbergeben; "
                                "dieser Start endet.");
        return Role::Refused;
    }
    const StartLock lock(socketPath());
    switch (HandOver(path)) {
    case Reach::Delivered: return Role::HandedOver;
    case Reach::NoAnswer:
        error_ = Busy(path);
        return Role::Refused;
    case Reach::Stale:
        // Nothing accepts on it: a killed instance left it behind.
        QLocalServer::removeServer(socketPath());
        break;
    case Reach::Missing: break;
    }
    return Listen() ? Role::Primary : Role::Failed;
}

QString SingleInstance::Busy(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("Das Programm l\u00e4uft bereits, antwortet aber nicht; dieser Start endet.");
    return QStringLiteral("Das Programm l\u00e4uft bereits, antwortet aber nicht. Es \u00f6ffnet \"%1\", sobald es "
                          "wieder antwortet; dieser Start endet.")
        .arg(path);
}

SingleInstance::Reach SingleInstance::HandOver(const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kHandOverTimeoutMs)) {
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError: return Reach::Missing;
        case QLocalSocket::ConnectionRefusedError: return Reach::Stale;
        default: return Reach::NoAnswer;  // there, but its queue is full: it is alive
        }
    }
    const QByteArray utf8 = path.toUtf8();
    QByteArray message;
    QDataStream(&message, QIODevice::WriteOnly) << static_cast<quint32>(utf8.size());
    message += utf8;
    socket.write(message);
    if (!socket.waitForBytesWritten(kHandOverTimeoutMs)) return Reach::NoAnswer;
    // Delivered when the first instance confirms. Without the confirmation the message stays
    // in the socket, and a first instance that is only busy takes it when it can.
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(kHandOverTimeoutMs)) return Reach::NoAnswer;
    return socket.read(1) == QByteArray(1, kAck) ? Reach::Delivered : Reach::NoAnswer;
}

bool SingleInstance::Listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        error_ = server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::Accept);
    return true;
}

void SingleInstance::Release() {
    if (server_) server_->close();
}

bool SingleInstance::Resume() {
    if (!server_) return false;
    if (server_->isListening()) return true;
    // As a start: a socket that someone accepts on is the program's now. (Listening would put
    // ours in its place, since the server binds elsewhere and renames over the path.)
    const StartLock lock(socketPath());
    QLocalSocket probe;
    probe.connectToServer(socketPath());
    if (probe.waitForConnected(kHandOverTimeoutMs)) return false;
    switch (probe.error()) {
    case QLocalSocket::ServerNotFoundError: break;
    case QLocalSocket::ConnectionRefusedError: QLocalServer::removeServer(socketPath()); break;
    default: return false;  // there, but too busy to take the connection: it is alive
    }
    return server_->listen(socketPath());
}

void SingleInstance::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsUs(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < 4) return;
            quint32 size = 0;
            QDataStream(socket->peek(4)) >> size;
            if (size > kMaxPathBytes) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < 4 + static_cast<qint64>(size)) return;
            socket->read(4);
            const QString path = QString::fromUtf8(socket->read(size));
            socket->write(QByteArray(1, kAck));
            socket->flush();
            // The program may open a modal box for the path; while it is open the starter ends and
            // the socket is deleted, so the socket's handler must have returned by then.
            QMetaObject::invokeMethod(this, [this, path] { Deliver(path); }, Qt::QueuedConnection);
        });
    }
}

void SingleInstance::Deliver(const QString& path) {
    if (isSignalConnected(QMetaMethod::fromSignal(&SingleInstance::activationRequested)))
        emit activationRequested(path);
    else
        kept_.append(path);  // the starter was told it is delivered: the program is not ready yet
}

void SingleInstance::connectNotify(const QMetaMethod& signal) {
    if (signal != QMetaMethod::fromSignal(&SingleInstance::activationRequested) || kept_.isEmpty()) return;
    // From the event loop, as every hand-over: the program finishes what it does after connecting.
    QMetaObject::invokeMethod(this, &SingleInstance::DeliverKept, Qt::QueuedConnection);
}

void SingleInstance::DeliverKept() {
    const QStringList kept = std::exchange(kept_, {});
    for (const QString& path : kept) Deliver(path);
}

std::optional<int> StartsAsProgram(SingleInstance& instance, const QString& path, MessageSink& sink,
                                   const std::string& caption) {
    switch (instance.Start(path)) {
    case SingleInstance::Role::HandedOver: return 0;
    case SingleInstance::Role::Refused:
        // A start from a launcher or a script is told too, and by its code: it did nothing.
        std::fputs((QString::fromStdString(caption) + QStringLiteral(": ") + instance.error() + QLatin1Char('\n'))
                       .toLocal8Bit()
                       .constData(),
                   stderr);
        sink.Show(FromQString(instance.error()).bytes, caption, MsgIcon::Warning);
        return kRefusedExit;
    case SingleInstance::Role::Primary:
    case SingleInstance::Role::Failed: return std::nullopt;
    }
    return std::nullopt;
}

void RestoreAndRaise(QWidget* window) {
    if (!window) return;
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace tavrix::gui
