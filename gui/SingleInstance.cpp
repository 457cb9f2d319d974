#include "SingleInstance.h"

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
#include <cstring>
#include <utility>

namespace tavrix::gui {

namespace {

constexpr int kHandOverTimeoutMs = 5000;
constexpr quint32 kMaxPathBytes = 64 * 1024;
constexpr char kAck = 'k';

QString Errno(const QString& what, int err) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err)));
}

// Same user only: the kernel's record of who connected.
bool PeerIsUs(qintptr fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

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

SingleInstance::Role SingleInstance::Start(const QString& path) {
    folder_ = SocketFolder(error_);
    if (folder_.isEmpty()) return Role::Failed;
    if (HandOver(path)) return Role::HandedOver;
    if (Listen()) return Role::Primary;
    // Another start won the race between our attempt and our listen.
    return HandOver(path) ? Role::HandedOver : Role::Failed;
}

bool SingleInstance::HandOver(const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kHandOverTimeoutMs)) return false;
    const QByteArray utf8 = path.toUtf8();
    QByteArray message;
    QDataStream(&message, QIODevice::WriteOnly) << static_cast<quint32>(utf8.size());
    message += utf8;
    socket.write(message);
    if (!socket.waitForBytesWritten(kHandOverTimeoutMs)) return false;
    // Delivered only when the first instance confirms; then this start may end.
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(kHandOverTimeoutMs)) return false;
    return socket.read(1) == QByteArray(1, kAck);
}

bool SingleInstance::Listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        // Nobody answered on the socket: a killed instance left it behind.
        QLocalServer::removeServer(socketPath());
        if (!server_->listen(socketPath())) {
            error_ = server_->errorString();
            delete server_;
            server_ = nullptr;
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::Accept);
    return true;
}

void SingleInstance::Release() {
    if (server_) server_->close();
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

void RestoreAndRaise(QWidget* window) {
    if (!window) return;
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace tavrix::gui
