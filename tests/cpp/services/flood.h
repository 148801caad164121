#pragma once
// A server that floods its peer with one endless reply, and the process's memory figures that show
// whether the host kept up with its limits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <atomic>
#include <thread>

namespace fake {

// The process's resident memory and its peak, in KiB, from /proc/self/status.
inline qint64 statusKiB(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ')[0].toLongLong();
    return -1;
}

// Sends one endless body (in chunks, or to the connection's end) from a thread of its own, as fast
// as the peer takes it: unlike the test's server it does not wait for the test's event loop, as a
// real server does not.
class Flood {
  public:
    explicit Flood(bool chunked) : chunked_(chunked) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Flood() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/flood").arg(port_); }
    // Whether the peer has gone: the last write failed.
    bool peerGone() const { return gone_; }

  private:
    void serve() {
        const int peer = ::accept(listener_, nullptr, nullptr);
        if (peer < 0) return;
        char buf[4096];
        QByteArray request;
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, n);
        }
        const QByteArray head =
            QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n") +
            (chunked_ ? "Transfer-Encoding: chunked\r\n\r\n" : "Connection: close\r\n\r\n");
        const QByteArray data(64 * 1024, 'x');
        const QByteArray chunk =
            !chunked_ ? data : QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
        bool ok = ::send(peer, head.constData(), head.size(), MSG_NOSIGNAL) == head.size();
        while (ok && !stop_) {
            for (qsizetype at = 0; ok && at < chunk.size();) {
                const ssize_t n =
                    ::send(peer, chunk.constData() + at, chunk.size() - at, MSG_NOSIGNAL);
                ok = n > 0;
                at += n;
            }
        }
        gone_ = !ok;
        ::close(peer);
    }

    const bool chunked_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> gone_{false};
};

// Starts the peak of resident memory (VmHWM) anew.
inline bool resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace fake
