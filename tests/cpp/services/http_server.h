// A small HTTP/1.1 server on the loopback for the tests: one request per connection, answered
// by a handler the test gives; every request is recorded.
#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <map>

namespace fake {

struct HttpRequest {
    QByteArray method;
    QByteArray target;                         // path and query
    std::map<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;
};

struct HttpResponse {
    int status = 200;
    QByteArray reason = "OK";
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When set, only this many body bytes are sent and the connection is left open.
    std::optional<qsizetype> stallAfter;
    // When set, the connection is dropped after this many body bytes.
    std::optional<qsizetype> dropAfter;
    // The body never ends: `body`, then filler as fast as the client takes it (or, with
    // trickleMs, one byte that often), without a Content-Length, until the client goes.
    bool endless = false;
    int trickleMs = 0;
    // An endless body framed as chunks (Transfer-Encoding: chunked) in place of the close.
    bool chunked = false;
    // Sent as the Content-Length in place of the body's own.
    std::optional<qint64> announced;
};

class HttpServer {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpServer(Handler handler) : handler_(std::move(handler)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) serve(s);
        });
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    const std::vector<HttpRequest>& requests() const { return requests_; }
    // Connections the client has not closed yet.
    int openConnections() const { return open_; }

  private:
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        ++open_;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            --open_;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            HttpRequest req;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = first.value(0);
            req.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    req.headers[lines[i].left(colon).trimmed().toLower()] =
                        lines[i].mid(colon + 1).trimmed();
            }
            const qsizetype length = req.headers["content-length"].toLongLong();
            if (buffer->size() < end + 4 + length) return;
            req.body = buffer->mid(end + 4, length);
            buffer->clear();
            requests_.push_back(req);
            const HttpResponse res = handler_(req);
            QByteArray out =
                "HTTP/1.1 " + QByteArray::number(res.status) + " " + res.reason + "\r\n";
            for (const auto& [n, v] : res.headers) out += n + ": " + v + "\r\n";
            if (res.endless && res.chunked)
                out += "Transfer-Encoding: chunked\r\n";
            else if (!res.endless)
                out += "Content-Length: " +
                       QByteArray::number(res.announced.value_or(res.body.size())) + "\r\n";
            out += "Connection: close\r\n\r\n";
            if (res.endless) {
                socket->write(out + (res.chunked ? chunk(res.body) : res.body));
                feed(socket, res.trickleMs, res.chunked);
                return;
            }
            if (res.stallAfter) {
                socket->write(out + res.body.left(*res.stallAfter));
                return;
            }
            if (res.dropAfter) {
                socket->write(out + res.body.left(*res.dropAfter));
                socket->flush();
                socket->abort();
                return;
            }
            socket->write(out + res.body);
            socket->disconnectFromHost();
        });
    }

    static QByteArray chunk(const QByteArray& data) {
        return data.isEmpty() ? data : QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    }

    static void feed(QTcpSocket* socket, int trickleMs, bool chunked) {
        const auto frame = [chunked](const QByteArray& data) {
            return chunked ? chunk(data) : data;
        };
        if (trickleMs > 0) {
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket,
                             [socket, frame] { socket->write(frame("x")); });
            timer->start(trickleMs);
            return;
        }
        // More only once the last has mostly gone: the server's own memory stays flat.
        const auto more = [socket, frame] {
            if (socket->bytesToWrite() < 256 * 1024)
                socket->write(frame(QByteArray(64 * 1024, 'x')));
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    QTcpServer server_;
    Handler handler_;
    std::vector<HttpRequest> requests_;
    int open_ = 0;
};

}  // namespace fake
