// "http": requests made by the host for the pages, in four steps: fetch starts the request and
// hands back an id, fetch_send waits for the status line and headers, fetch_read_body for the
// body, fetch_cancel aborts. Every HTTP status is an answer; only a transport failure rejects.
// A request body comes either as Base64 in the JSON arguments or, with the request in the header
// `clientConfig`, as the call's raw body: a large picture does not fit into one JSON message.
// A reply is held until the page reads it, so its body is bounded (`maxBytes` in the request
// may lower the bound): past it the request is aborted and fails. A large body may be read at an
// address of the app origin instead (`address` in fetch_read_body), released with fetch_release.
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <map>

#include "host/services/internal.h"

namespace host::services {
namespace {

// A body this large, asked for by address, is served at one: as Base64 inside the bridge's JSON
// text, megabytes (a list of thousands of conversations) cost the host and the page several
// copies, escapes and parses of their text on their main threads.
constexpr qsizetype kAddressFromBytes = 64 * 1024;

class HttpGroup final : public Answering<HttpGroup> {
  public:
    HttpGroup() : Answering(QStringLiteral("http")) {}
    ~HttpGroup() override { dropAll(); }

    std::optional<QString> initialise(HostApp& app) override {
        ServiceGroup::initialise(app);
        // Proxies as the desktop configures them.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        nam_ = std::make_unique<QNetworkAccessManager>();
        nam_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
        return std::nullopt;
    }

    static const Operations<HttpGroup>& operations() {
        static const Operations<HttpGroup> table = {
            {"fetch", [](HttpGroup& g, const CallPtr& call) { g.fetch(call); }},
            {"fetch_send", [](HttpGroup& g, const CallPtr& call) { g.send(call); }},
            {"fetch_read_body", [](HttpGroup& g, const CallPtr& call) { g.readBody(call); }},
            {"fetch_cancel", [](HttpGroup& g, const CallPtr& call) { g.cancel(call); }},
            {"fetch_release", [](HttpGroup& g, const CallPtr& call) { g.release(call); }},
        };
        return table;
    }

    void webviewDestroyed(WebViewId webview) override {
        for (auto it = served_.begin(); it != served_.end();) {
            if (it->second == webview) {
                app()->withdraw(it->first);
                it = served_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = requests_.begin(); it != requests_.end();) {
            if (it->second.owner == webview) {
                abort(it->second);
                it = requests_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void exiting() override {
        dropAll();
        for (const auto& [address, owner] : served_) app()->withdraw(address);
        served_.clear();
    }

  private:
    struct Request {
        WebViewId owner = 0;
        QString url;  // as the page wrote it, for error texts
        qint64 limit = kMaxReplyBytes;
        QByteArray body;  // taken so far
        QPointer<QNetworkReply> reply;
        bool headed = false;    // status line and headers are in
        bool finished = false;  // body complete, or failed
        bool byAddress = false;  // the page reads a large body at an address
        std::optional<QString> error;
        CallPtr sendWaiter;
        CallPtr bodyWaiter;
    };

    void fetch(const CallPtr& call) {
        const std::optional<QByteArray>& raw = call->rawBody();
        const QJsonObject config =
            (raw ? call->headers() : call->object()).value("clientConfig").toObject();
        const auto method = stringArg(call, config, "method");
        if (!method) return;
        const auto urlText = stringArg(call, config, "url");
        if (!urlText) return;
        const QUrl url(*urlText, QUrl::StrictMode);
        if (!httpUrlAllowed(url, call->scope())) {
            call->reject(
                QStringLiteral("url not allowed on the configured scope: %1").arg(*urlText));
            return;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
        for (const QJsonValue& pair : config.value("headers").toArray()) {
            const QJsonArray nv = pair.toArray();
            if (nv.size() != 2 || !nv[0].isString() || !nv[1].isString()) {
                call->reject(
                    QStringLiteral("invalid args `headers` for command `fetch`: "
                                   "expected a list of [name, value] texts"));
                return;
            }
            const QByteArray name = nv[0].toString().toUtf8();
            const QByteArray value = nv[1].toString().toUtf8();
            if (!validHttpHeader(name, value)) {
                call->reject(QStringLiteral("invalid header: %1").arg(nv[0].toString()));
                return;
            }
            request.setRawHeader(name, value);
        }
        QByteArray body = raw ? *raw : QByteArray();
        const QJsonValue data = config.value("data");
        if (raw && !data.isNull() && !data.isUndefined()) {
            call->reject(QStringLiteral(
                "invalid args `data` for command `fetch`: the body came as raw bytes"));
            return;
        }
        if (data.isString()) {
            auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                call->reject(QStringLiteral("invalid args `data` for command `fetch`: not base64"));
                return;
            }
            body = *decoded;
        } else if (!data.isNull() && !data.isUndefined()) {
            call->reject(
                QStringLiteral("invalid args `data` for command `fetch`: expected base64"));
            return;
        }
        const auto limit = limitArg(call, config, "maxBytes", kMaxReplyBytes, kMaxReplyBytes);
        if (!limit) return;
        const QByteArray verb = method->toUpper().toLatin1();
        if (verb.isEmpty() || !validHttpToken(verb)) {
            call->reject(QStringLiteral("invalid HTTP method: %1").arg(*method));
            return;
        }
        // An explicit type beats Qt's form-encoding default for bodies that carry none.
        if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");

        QNetworkReply* reply = nam_->sendCustomRequest(request, verb, body);
        const quint32 rid = nextId_++;
        Request& r = requests_[rid];
        r.owner = call->origin().webview;
        r.url = *urlText;
        r.reply = reply;
        r.limit = *limit;
        // The body is taken from the reply as it comes, a little at a time: the network thread
        // then reads no further ahead of the limit's check than this.
        limitReadAhead(reply, kReplyReadAhead);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, rid] {
            auto it = requests_.find(rid);
            if (it == requests_.end() || !it->second.reply) return;
            if (isRedirect(it->second.reply)) return;
            if (!it->second.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                return;
            if (tooLarge(rid)) return;
            it->second.headed = true;
            answerSend(rid);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, rid] { tooLarge(rid); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, rid] { finished(rid); });
        followRedirectsWithinOrigin(reply, r.url, [this, rid](const QString& error) {
            auto it = requests_.find(rid);
            if (it == requests_.end()) return;
            it->second.error = error;
            it->second.finished = true;
            abort(it->second);
            answerSend(rid);
            answerBody(rid);
        });
        call->resolve(static_cast<double>(rid));
    }

    // Fails the request when its announced length or what has come of its body passes its limit.
    bool tooLarge(quint32 rid) {
        auto it = requests_.find(rid);
        if (it == requests_.end() || !it->second.reply) return false;
        Request& r = it->second;
        QNetworkReply* reply = r.reply;
        if (isRedirect(reply)) return false;
        if (takeWithin(reply, r.body, r.limit)) return false;
        r.body.clear();
        r.error = replyTooLarge(r.url, r.limit);
        r.finished = true;
        abort(r);
        answerSend(rid);
        answerBody(rid);
        return true;
    }

    void finished(quint32 rid) {
        auto it = requests_.find(rid);
        if (it == requests_.end()) return;
        Request& r = it->second;
        QNetworkReply* reply = r.reply;
        if (!reply || tooLarge(rid)) return;
        r.finished = true;
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            r.error = reply->error() == QNetworkReply::OperationCanceledError
                          ? QStringLiteral("request canceled")
                          : sendError(r.url);
        } else if (transportFailed(reply) || bodyCutShort(reply, r.body.size())) {
            // A body cut short is no answer: its start may even parse.
            r.error = bodyError(r.url);
        } else if (undecodable(reply)) {
            r.error = decodeError(r.url);
        } else {
            r.headed = true;
        }
        answerSend(rid);
        answerBody(rid);
    }

    Request* find(const CallPtr& call, quint32* ridOut) {
        const auto rid = numberArg(call, call->object(), "rid");
        if (!rid) return nullptr;
        auto it = requests_.find(static_cast<quint32>(*rid));
        // Another page's request is as unknown as one that never was.
        if (it == requests_.end() || it->second.owner != call->origin().webview) {
            call->reject(QStringLiteral("resource id %1 is invalid").arg(*rid));
            return nullptr;
        }
        *ridOut = it->first;
        return &it->second;
    }

    void send(const CallPtr& call) {
        quint32 rid = 0;
        Request* r = find(call, &rid);
        if (!r) return;
        if (r->sendWaiter) r->sendWaiter->reject(QStringLiteral("request replaced"));
        r->sendWaiter = call;
        answerSend(rid);
    }

    void readBody(const CallPtr& call) {
        quint32 rid = 0;
        Request* r = find(call, &rid);
        if (!r) return;
        if (r->bodyWaiter) r->bodyWaiter->reject(QStringLiteral("request replaced"));
        r->bodyWaiter = call;
        r->byAddress = call->object().value("address").toBool();
        answerBody(rid);
    }

    // A body read at its address is served no longer; only its own page may say so.
    void release(const CallPtr& call) {
        const auto address = stringArg(call, call->object(), "address");
        if (!address) return;
        auto it = served_.find(*address);
        if (it != served_.end() && it->second == call->origin().webview) {
            app()->withdraw(it->first);
            served_.erase(it);
        }
        call->resolve();
    }

    void cancel(const CallPtr& call) {
        const auto rid = numberArg(call, call->object(), "rid");
        if (!rid) return;
        auto it = requests_.find(static_cast<quint32>(*rid));
        if (it != requests_.end() && it->second.owner == call->origin().webview) {
            Request& r = it->second;
            const QString text = QStringLiteral("request canceled");
            if (r.sendWaiter) r.sendWaiter->reject(text);
            if (r.bodyWaiter) r.bodyWaiter->reject(text);
            abort(r);
            requests_.erase(it);
        }
        // Cancelling what already ended is not an error: the page cannot know it raced.
        call->resolve();
    }

    void answerSend(quint32 rid) {
        auto it = requests_.find(rid);
        if (it == requests_.end()) return;
        Request& r = it->second;
        if (!r.sendWaiter) return;
        if (r.error) {
            r.sendWaiter->reject(*r.error);
            r.sendWaiter.reset();
            if (!r.bodyWaiter) forget(it);
            return;
        }
        if (!r.headed || !r.reply) return;
        QNetworkReply* reply = r.reply;
        QJsonArray headers;
        for (const auto& [name, value] : reply->rawHeaderPairs())
            headers.append(QJsonArray{QString::fromLatin1(name), QString::fromUtf8(value)});
        QJsonObject head{
            {"status", reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()},
            {"statusText",
             QString::fromUtf8(
                 reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray())},
            {"url", reply->url().toString(QUrl::FullyEncoded)},
            {"headers", headers},
            {"rid", static_cast<double>(rid)},
        };
        r.sendWaiter->resolve(head);
        r.sendWaiter.reset();
    }

    void answerBody(quint32 rid) {
        auto it = requests_.find(rid);
        if (it == requests_.end()) return;
        Request& r = it->second;
        if (!r.bodyWaiter || !r.finished) return;
        if (r.error) {
            r.bodyWaiter->reject(*r.error);
        } else if (const QString address = r.byAddress && r.body.size() >= kAddressFromBytes
                                               ? app()->publish(r.body, "application/octet-stream")
                                               : QString();
                   !address.isEmpty()) {
            served_[address] = r.owner;
            r.bodyWaiter->resolve(QJsonObject{{"address", address}});
            r.body.clear();
        } else {
            r.bodyWaiter->resolve(QString::fromLatin1(r.body.toBase64()));
            r.body.clear();
        }
        r.bodyWaiter.reset();
        // The body is read once; the request is done.
        if (!r.sendWaiter) forget(it);
    }

    void forget(std::map<quint32, Request>::iterator it) {
        if (it->second.reply) it->second.reply->deleteLater();
        requests_.erase(it);
    }

    static void abort(Request& r) {
        if (!r.reply) return;
        QNetworkReply* reply = r.reply;
        r.reply = nullptr;
        // Only our own handlers (their context is the reply): a plain disconnect() also cuts the
        // reply's link to the network thread, which then never hears of the abort and goes on
        // reading the connection.
        reply->disconnect(reply);
        reply->abort();
        reply->deleteLater();
    }

    void dropAll() {
        for (auto& [rid, r] : requests_) {
            if (r.sendWaiter) r.sendWaiter->reject(QStringLiteral("request canceled"));
            if (r.bodyWaiter) r.bodyWaiter->reject(QStringLiteral("request canceled"));
            abort(r);
        }
        requests_.clear();
    }

    std::unique_ptr<QNetworkAccessManager> nam_;
    std::map<quint32, Request> requests_;
    // Bodies served at an address until their page releases them or goes: address → page.
    std::map<QString, WebViewId> served_;
    quint32 nextId_ = 1;
};

}  // namespace

std::unique_ptr<ServiceGroup> makeHttp() { return std::make_unique<HttpGroup>(); }

}  // namespace host::services
