#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cerrno>

namespace host {

namespace {

constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "ok\n";
// How long a second start waits for the first: long enough for a program that is still starting
// or still ending (it lets go of the folder when it has ended).
constexpr int kWaitMs = 10000;

// The holder's answer to one request, or false.
bool askHolder(const QString& path, QDeadlineTimer deadline) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(std::min<qint64>(1000, deadline.remainingTime())))) return false;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
    QByteArray reply;
    while (!reply.contains('\n') && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) break;
        reply += socket.read(16);
    }
    return reply == kAnswer;
}

}  // namespace

QString SingleInstance::socketPath(const QString& dataDir) {
    // In the user's runtime folder where there is one (private to the user), named after the
    // folder it guards: one name per data folder, short enough for a socket's address.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QFileInfo runtimeDir(QString::fromLocal8Bit(runtime));
    const QString base = !runtime.isEmpty() && runtimeDir.isAbsolute() && runtimeDir.isDir()
                             ? runtimeDir.absoluteFilePath()
                             : QDir::tempPath();
    const QString folder = QDir(dataDir).absolutePath();
    const QByteArray hash =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(base).filePath(QStringLiteral("%1-%2-%3.sock")
                                   .arg(QFileInfo(folder).fileName())
                                   .arg(::getuid())
                                   .arg(QString::fromLatin1(hash)));
}

SingleInstance::SingleInstance(const QString& dataDir) : socketPath_(socketPath(dataDir)) {
    QDir().mkpath(dataDir);
    const QByteArray lockPath = QFile::encodeName(QDir(dataDir).filePath(QStringLiteral("instance.lock")));
    // Not inherited by the web engine's helper processes: the lock ends with this process.
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A folder that cannot hold the lock (read-only, a file system without locks) is not guarded.
    if (lockFd_ < 0) return;
    const QDeadlineTimer deadline(kWaitMs);
    for (;;) {
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
        if (askHolder(socketPath_, deadline)) {
            role_ = Role::Forwarded;
            return;
        }
        if (deadline.hasExpired()) {
            role_ = Role::Unanswered;
            return;
        }
        // The holder is starting (not listening yet) or ending (the lock is about to go).
        QThread::msleep(100);
    }
}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
        delete server_;
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

void SingleInstance::listen(std::function<void()> onActivate) {
    if (role_ != Role::First || lockFd_ < 0 || server_) return;
    onActivate_ = std::move(onActivate);
    server_ = new QLocalServer;
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left behind by a program that did not end cleanly; the lock says it is gone.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) return;
    // A program on its way out answers no more: a new start waits for the lock instead.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, server_,
                     [server = server_] { server->close(); });
    QObject::connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QPointer<QLocalSocket> peer(socket);
            // A peer that says nothing useful is let go soon.
            QTimer::singleShot(3000, socket, [peer] {
                if (peer) peer->abort();
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer) return;
                if (peer->bytesAvailable() > 64) return peer->abort();
                if (!peer->canReadLine()) return;
                const bool asked = peer->readLine(64) == kRequest;
                if (asked) {
                    peer->write(kAnswer);
                    peer->flush();
                }
                peer->disconnectFromServer();
                if (asked && onActivate_) onActivate_();
            });
        }
    });
}

}  // namespace host
