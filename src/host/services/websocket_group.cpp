// "websocket": connections made by the host. connect answers with an id once the connection is
// open; every incoming message but a binary one is posted on the page's channel as {type, data},
// a connection that breaks without a closing handshake as one plain text (the error), and nothing
// after that.
// A connect whose handshake does not finish in time fails; an open connection from which nothing
// is heard is pinged, and one that does not answer is given up like a broken one.
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>
#include <map>

#include "host/own_groups.h"
#include "host/services/internal.h"

namespace host::services {
namespace {

QJsonArray byteList(const QByteArray& bytes) {
    QJsonArray list;
    for (char c : bytes) list.append(static_cast<int>(static_cast<unsigned char>(c)));
    return list;
}

std::optional<QByteArray> bytesFrom(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QByteArray bytes;
    for (const QJsonValue& v : value.toArray()) {
        const int b = v.toInt(-1);
        if (!v.isDouble() || b < 0 || b > 255) return std::nullopt;
        bytes.append(static_cast<char>(b));
    }
    return bytes;
}

// The largest message and frame taken from a server unless the page asks for less. Chat pushes
// are a few KiB; a server that sends more is faulty or hostile, and the connection is closed
// before the frame is read rather than held in memory.
constexpr qint64 kMaxIncoming = 4 * 1024 * 1024;

class WebSocketGroup final : public Answering<WebSocketGroup> {
  public:
    explicit WebSocketGroup(WebSocketTimings timings)
        : Answering(QStringLiteral("websocket")), timings_(timings) {}
    ~WebSocketGroup() override { dropAll(); }

    static const Operations<WebSocketGroup>& operations() {
        static const Operations<WebSocketGroup> table = {
            {"connect", [](WebSocketGroup& g, const CallPtr& call) { g.connectTo(call); }},
            {"send", [](WebSocketGroup& g, const CallPtr& call) { g.send(call); }},
        };
        return table;
    }

    void webviewDestroyed(WebViewId webview) override {
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->second.owner == webview) {
                drop(it->second);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void exiting() override { dropAll(); }

  private:
    struct Connection {
        WebViewId owner = 0;
        QWebSocket* socket = nullptr;
        Channel channel;
        CallPtr pending;       // the connect call until the connection opens
        QHash<QString, QString> relay;  // frame type → the event every window hears
        bool closing = false;  // a closing handshake was seen (either side)
        QString error;
        QTimer* watch = nullptr;   // handshake time-out, then liveness (owned by the socket)
        bool awaitingPong = false;
    };

    // The payload of the service's own pings; their pongs are not the page's business.
    static QByteArray livenessPayload() { return QByteArrayLiteral("tovek-liveness"); }

    void connectTo(const CallPtr& call) {
        const QJsonObject args = call->object();
        const auto urlText = stringArg(call, args, "url");
        if (!urlText) return;
        const QUrl url(*urlText, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != "ws" && scheme != "wss")) {
            call->reject(
                QStringLiteral("URL error: unsupported or invalid address: %1").arg(*urlText));
            return;
        }
        auto channel = app()->channel(*call, args.value("onMessage"));
        if (!channel) {
            call->reject(
                QStringLiteral("invalid args `onMessage` for command `connect`: "
                               "expected a channel"));
            return;
        }
        QNetworkRequest request(url);
        const QJsonObject config = args.value("config").toObject();
        for (const QJsonValue& pair : config.value("headers").toArray()) {
            const QJsonArray nv = pair.toArray();
            if (nv.size() != 2) continue;
            const QByteArray name = nv[0].toString().toUtf8(), value = nv[1].toString().toUtf8();
            // A CR or LF would end the handshake's header block and let the page write its own.
            if (!nv[0].isString() || !nv[1].isString() || !validHttpHeader(name, value)) {
                call->reject(QStringLiteral("invalid header: %1").arg(nv[0].toString()));
                return;
            }
            request.setRawHeader(name, value);
        }

        QHash<QString, QString> relay;
        const QJsonObject relayArg = config.value("relay").toObject();
        for (auto it = relayArg.begin(); it != relayArg.end(); ++it) {
            if (!it.value().isString() || !validEventName(it.value().toString())) {
                call->reject(QStringLiteral("invalid args `config.relay`: %1 names no event")
                                 .arg(it.key()));
                return;
            }
            relay.insert(it.key(), it.value().toString());
        }

        auto* socket = new QWebSocket();
        const auto limit = [&config](const char* key) {
            const QJsonValue v = config.value(QLatin1String(key));
            return v.isDouble() && v.toDouble() >= 1 ? std::min<qint64>(v.toInteger(), kMaxIncoming)
                                                     : kMaxIncoming;
        };
        socket->setMaxAllowedIncomingMessageSize(limit("maxMessageSize"));
        socket->setMaxAllowedIncomingFrameSize(limit("maxFrameSize"));

        const quint32 id = nextId_++;
        Connection& c = connections_[id];
        c.owner = call->origin().webview;
        c.socket = socket;
        c.channel = *channel;
        c.pending = call;
        c.relay = std::move(relay);
        c.watch = new QTimer(socket);
        c.watch->setSingleShot(true);
        QObject::connect(c.watch, &QTimer::timeout, socket, [this, id] { watchExpired(id); });
        c.watch->start(timings_.handshake);

        QObject::connect(socket, &QWebSocket::connected, socket, [this, id] {
            auto* c = find(id);
            if (!c || !c->pending) return;
            c->pending->resolve(static_cast<double>(id));
            c->pending.reset();
            c->watch->start(timings_.idle);
        });
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                         [this, id](const QString& text) {
                             heard(id);
                             if (!relayed(id, text))
                                 deliver(id, QJsonObject{{"type", "Text"}, {"data", text}});
                         });
        // No page reads binary messages, and as a list of numbers each byte would cost the
        // host and the page tens of bytes: they only show that the line is alive.
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                         [this, id](const QByteArray&) { heard(id); });
        QObject::connect(socket, &QWebSocket::pong, socket,
                         [this, id](quint64, const QByteArray& p) {
                             heard(id);
                             if (p == livenessPayload()) return;
                             deliver(id, QJsonObject{{"type", "Pong"}, {"data", byteList(p)}});
                         });
        // Emitted when either side starts the closing handshake, never for a dropped line.
        QObject::connect(socket, &QWebSocket::aboutToClose, socket, [this, id] {
            if (auto* c = find(id)) c->closing = true;
        });
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         socket, [this, id] {
                             auto* c = find(id);
                             if (c && c->error.isEmpty()) c->error = c->socket->errorString();
                         });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [this, id] { closed(id); });
        socket->open(request);
    }

    // Anything from the server shows the line is alive.
    void heard(quint32 id) {
        auto* c = find(id);
        if (!c || c->pending) return;
        c->awaitingPong = false;
        c->watch->start(timings_.idle);
    }

    void watchExpired(quint32 id) {
        auto* c = find(id);
        if (!c) return;
        if (c->pending) {
            // A server that accepts the connection but never answers the handshake.
            CallPtr call = std::move(c->pending);
            drop(*c);
            connections_.erase(id);
            call->reject(QStringLiteral("WebSocket handshake timed out after %1 ms")
                             .arg(timings_.handshake));
            return;
        }
        if (!c->awaitingPong) {
            c->awaitingPong = true;
            c->socket->ping(livenessPayload());
            c->watch->start(timings_.pong);
            return;
        }
        // No answer to the ping: the line is dead even if TCP has not noticed yet.
        c->error = QStringLiteral("connection lost: no answer to a ping within %1 ms")
                       .arg(timings_.pong);
        // Aborting reports itself as a close; the page is told of the loss instead.
        c->socket->disconnect();
        c->socket->abort();
        c->closing = false;
        closed(id);
    }

    // A push the page asked to relay: {"type": <a relayed type>, "content": ...} goes straight to
    // every window as that type's event, with the content (null when absent) as payload. Through
    // the page that owns the connection, each push would cross the bridge twice more, and a flood
    // of them would hold every window up.
    bool relayed(quint32 id, const QString& text) {
        auto* c = find(id);
        if (!c || c->pending || c->relay.isEmpty()) return false;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isObject()) return false;
        const QJsonObject frame = doc.object();
        const QJsonValue type = frame.value(QLatin1String("type"));
        if (!type.isString()) return false;
        const auto event = c->relay.constFind(type.toString());
        if (event == c->relay.constEnd()) return false;
        const QJsonValue content = frame.value(QLatin1String("content"));
        app()->emitEvent(*event, content.isUndefined() ? QJsonValue(QJsonValue::Null) : content);
        return true;
    }

    Connection* find(quint32 id) {
        auto it = connections_.find(id);
        return it == connections_.end() ? nullptr : &it->second;
    }

    void deliver(quint32 id, const QJsonValue& message) {
        auto* c = find(id);
        if (!c || c->pending) return;
        // The page is gone: nobody reads this connection any more.
        if (!c->channel.post(message)) {
            drop(*c);
            connections_.erase(id);
        }
    }

    void closed(quint32 id) {
        auto it = connections_.find(id);
        if (it == connections_.end()) return;
        Connection c = std::move(it->second);
        connections_.erase(it);
        QWebSocket* socket = c.socket;
        if (c.pending) {
            c.pending->reject(c.error.isEmpty() ? QStringLiteral("connection closed") : c.error);
        } else if (c.closing) {
            QJsonValue data = QJsonValue::Null;
            if (socket->closeCode() != QWebSocketProtocol::CloseCodeMissingStatusCode)
                data = QJsonObject{{"code", static_cast<int>(socket->closeCode())},
                                   {"reason", socket->closeReason()}};
            c.channel.post(QJsonObject{{"type", "Close"}, {"data", data}});
        } else {
            c.channel.post(c.error.isEmpty()
                               ? QStringLiteral("connection reset without closing handshake")
                               : c.error);
        }
        silence(c);
        socket->deleteLater();
    }

    void send(const CallPtr& call) {
        const QJsonObject args = call->object();
        const auto id = numberArg(call, args, "id");
        if (!id) return;
        Connection* c = find(static_cast<quint32>(*id));
        if (!c || c->pending || c->owner != call->origin().webview) {
            call->reject(QStringLiteral("connection not found: %1").arg(*id));
            return;
        }
        const QJsonObject message = args.value("message").toObject();
        const QString type = message.value("type").toString();
        const QJsonValue data = message.value("data");
        if (type == "Text" && data.isString()) {
            c->socket->sendTextMessage(data.toString());
        } else if (type == "Binary" || type == "Ping") {
            const auto bytes = bytesFrom(data);
            if (!bytes) {
                call->reject(QStringLiteral("invalid args `message`: expected a list of bytes"));
                return;
            }
            if (type == "Binary")
                c->socket->sendBinaryMessage(*bytes);
            else
                c->socket->ping(*bytes);
        } else if (type == "Close") {
            const QJsonObject frame = data.toObject();
            const auto code = static_cast<QWebSocketProtocol::CloseCode>(
                frame.value("code").toInt(QWebSocketProtocol::CloseCodeNormal));
            c->socket->close(code, frame.value("reason").toString());
        } else if (type == "Pong") {
            // Qt answers pings itself and offers no unsolicited pong.
            rejectUnsupported(call);
            return;
        } else {
            call->reject(QStringLiteral("invalid args `message`: unknown message %1").arg(type));
            return;
        }
        call->resolve();
    }

    // The socket and its watch go later, maybe after this group: nothing may call back into it.
    static void silence(const Connection& c) {
        c.watch->stop();
        c.watch->disconnect();
        c.socket->disconnect();
    }

    void drop(Connection& c) {
        if (c.pending) c.pending->reject(QStringLiteral("connection canceled"));
        silence(c);
        c.socket->abort();
        c.socket->deleteLater();
    }

    void dropAll() {
        for (auto& [id, c] : connections_) drop(c);
        connections_.clear();
    }

    WebSocketTimings timings_;
    std::map<quint32, Connection> connections_;
    quint32 nextId_ = 1;
};

}  // namespace

std::unique_ptr<ServiceGroup> makeWebSocket(WebSocketTimings timings) {
    return std::make_unique<WebSocketGroup>(timings);
}

}  // namespace host::services
