#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QUrlQuery>

#include "fake_host.h"
#include "flood.h"
#include "host/call_reader.h"
#include "host/services/services.h"
#include "http_server.h"

namespace {

using fake::invoke;

QByteArray b64(const QJsonValue& v) { return QByteArray::fromBase64(v.toString().toLatin1()); }

// Echoes what it received as JSON; /status/<n> answers with that status.
fake::HttpResponse echo(const fake::HttpRequest& req) {
    fake::HttpResponse res;
    if (req.target.startsWith("/status/")) {
        res.status = req.target.mid(8).toInt();
        res.reason = res.status == 404 ? "Not Found" : "Internal Server Error";
        res.headers = {{"X-Reason", "because"}, {"Content-Type", "text/plain"}};
        res.body = "body of " + req.target.mid(8);
        return res;
    }
    if (req.target == "/stall") {
        res.body = QByteArray(1000, 'x');
        res.stallAfter = 10;
        return res;
    }
    if (req.target == "/cut") {
        res.body = R"({"code":0,"msg":"","data":")" + QByteArray(1000, 'x') + R"("})";
        res.dropAfter = 10;
        return res;
    }
    if (req.target == "/endless" || req.target == "/endless-chunked") {
        res.body = R"({"code":0,"msg":"","data":")";
        res.endless = true;
        res.chunked = req.target == "/endless-chunked";
        return res;
    }
    if (req.target == "/announced") {  // says 64 MiB, sends a little and waits
        res.body = "{";
        res.announced = 64 * 1024 * 1024;
        res.stallAfter = 1;
        return res;
    }
    if (req.target == "/bomb") {  // 100 KiB on the wire, 96 MiB once inflated
        static const QByteArray inflated(96 * 1024 * 1024, ' ');
        static const QByteArray deflated = qCompress(inflated, 9).mid(4);  // zlib, not Qt's framing
        res.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "deflate"}};
        res.body = deflated;
        return res;
    }
    if (req.target.startsWith("/exact/")) {
        res.body = QByteArray(req.target.mid(7).toInt(), 'x');
        return res;
    }
    QJsonObject headers;
    for (const auto& [n, v] : req.headers) headers[QString(n)] = QString(v);
    res.headers = {{"Content-Type", "application/json"}, {"X-Echo", "yes"}};
    // A large body comes back as its digest only: the reply stays an API reply's size.
    const QByteArray digest = QCryptographicHash::hash(req.body, QCryptographicHash::Sha256);
    res.body = QJsonDocument(QJsonObject{{"method", QString(req.method)},
                                         {"target", QString(req.target)},
                                         {"headers", headers},
                                         {"sha256", QString(digest.toHex())},
                                         {"body", req.body.size() > 1024 * 1024
                                                      ? QString()
                                                      : QString(req.body.toBase64())}})
                   .toJson(QJsonDocument::Compact);
    return res;
}

class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        group = host::services::makeHttp();
        ASSERT_FALSE(group->initialise(app).has_value());
    }

    // A GET that is expected to fail: its error, from whichever step gave it.
    QString getFailure(const QString& url) {
        auto rid = invoke(
            *group, "http|fetch",
            QJsonObject{{"clientConfig",
                         QJsonObject{{"method", "GET"}, {"url", url}, {"headers", QJsonArray{}}}}},
            1, fake::httpScope());
        if (!rid.ok) return rid.error();
        auto head = invoke(*group, "http|fetch_send", QJsonObject{{"rid", rid.value}});
        if (!head.ok) return head.error();
        return invoke(*group, "http|fetch_read_body", QJsonObject{{"rid", rid.value}}).error();
    }

    struct Response {
        QJsonObject head;
        QByteArray body;
        QString error;
    };

    // How a request body crosses the bridge: none, Base64 in the JSON arguments, or the call's
    // raw body (read as the application reads a page's call) with the request in its headers.
    enum class Body { None, Base64, Raw };

    // The page's three steps: fetch, fetch_send, fetch_read_body.
    Response fetch(const QString& method, const QString& url, QJsonArray headers = {},
                   const QByteArray& body = {}, Body how = Body::None) {
        Response out;
        QJsonObject config{{"method", method}, {"url", url}, {"headers", headers}};
        fake::Result rid;
        if (how == Body::Raw) {
            const host::CallRead read = host::readCall(
                "http|fetch", QString::fromLatin1(body.toBase64()),
                QString::fromUtf8(QJsonDocument(QJsonObject{{"clientConfig", config}})
                                      .toJson(QJsonDocument::Compact)),
                true);
            EXPECT_EQ(read.fault, host::CallRead::Fault::None) << read.error.toStdString();
            fake::AnswerPtr answer = std::make_shared<fake::Answer>();
            auto call = host::Call::withRawBody(
                "http|fetch", read.raw.value_or(QByteArray()), read.headers,
                host::CallOrigin{1, "main", "main", QUrl("tovek://localhost/index.html")},
                [answer](bool ok, const QJsonValue& v) {
                    std::lock_guard lock(answer->mutex);
                    answer->done = true;
                    answer->ok = ok;
                    answer->value = v;
                });
            call->setScope(fake::httpScope());
            group->handle(call);
            rid = fake::wait(answer);
        } else {
            config["data"] = how == Body::Base64 ? QJsonValue(QString(body.toBase64())) : QJsonValue();
            rid = invoke(*group, "http|fetch", QJsonObject{{"clientConfig", config}}, 1,
                         fake::httpScope());
        }
        EXPECT_TRUE(rid.answered);
        if (!rid.ok) {
            out.error = rid.error();
            return out;
        }
        auto head = invoke(*group, "http|fetch_send", QJsonObject{{"rid", rid.value}});
        EXPECT_TRUE(head.answered);
        if (!head.ok) {
            out.error = head.error();
            return out;
        }
        out.head = head.value.toObject();
        auto body2 =
            invoke(*group, "http|fetch_read_body", QJsonObject{{"rid", out.head.value("rid")}});
        EXPECT_TRUE(body2.ok) << body2.error().toStdString();
        out.body = b64(body2.value);
        return out;
    }

    static QString header(const QJsonObject& head, const QString& name) {
        for (const QJsonValue& h : head.value("headers").toArray())
            if (h.toArray()[0].toString().compare(name, Qt::CaseInsensitive) == 0)
                return h.toArray()[1].toString();
        return {};
    }

    fake::Host app;
    fake::HttpServer server{echo};
    std::unique_ptr<host::ServiceGroup> group;
};

TEST_F(HttpTest, RequestsReachTheServerAsThePageWroteThem) {
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i) allBytes.append(char(i));
    // A busy 4K screenshot's size: past the 16 MiB that one JSON message of the bridge may hold.
    QByteArray picture(17 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < picture.size(); ++i) picture[i] = char((i * 7919) >> 3);
    struct Case {
        const char* name;
        QString method;
        QString path;
        QJsonArray headers;
        QByteArray body;
        Body how;
    } cases[] = {
        {"get with query", "GET", "/echo?fileName=a%20b.png&targetId=7", {}, {}, Body::None},
        // A QJsonArray of one QJsonArray copies it under some compilers: the inner array goes
        // in as a QJsonValue.
        {"post json", "POST", "/json",
         QJsonArray{QJsonValue(QJsonArray{"Content-Type", "application/json"})},
         R"({"a":1,"b":"中"})", Body::Base64},
        {"raw bytes", "POST", "/raw", {}, allBytes, Body::Base64},
        {"custom headers",
         "GET",
         "/h",
         QJsonArray{QJsonArray{"x-token", "tok en"}, QJsonArray{"msgId", "42"}},
         {},
         Body::None},
        {"bytes as the raw body", "POST", "/raw",
         QJsonArray{QJsonValue(QJsonArray{"x-token", "t"})}, allBytes, Body::Raw},
        {"a 17 MiB picture as the raw body", "POST", "/upload",
         QJsonArray{QJsonValue(QJsonArray{"Content-Type", "image/png"})}, picture, Body::Raw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Response r = fetch(c.method, server.url(c.path), c.headers, c.body, c.how);
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(r.head.value("status").toInt(), 200);
        EXPECT_EQ(r.head.value("statusText").toString(), "OK");
        EXPECT_EQ(r.head.value("url").toString(), server.url(c.path));
        EXPECT_EQ(header(r.head, "X-Echo"), "yes");
        const QJsonObject seen = QJsonDocument::fromJson(r.body).object();
        EXPECT_EQ(seen.value("method").toString(), c.method);
        EXPECT_EQ(seen.value("target").toString(), c.path);
        EXPECT_EQ(seen.value("sha256").toString(),
                  QCryptographicHash::hash(c.body, QCryptographicHash::Sha256).toHex())
            << c.body.size() << " bytes sent";
        for (const QJsonValue& h : c.headers) {
            EXPECT_EQ(seen.value("headers").toObject().value(h.toArray()[0].toString().toLower()),
                      h.toArray()[1].toString());
        }
    }
}

TEST_F(HttpTest, ErrorStatusesAreAnswersWithTheirBodiesAndHeaders) {
    for (int status : {404, 500}) {
        SCOPED_TRACE(status);
        const Response r = fetch("GET", server.url(QStringLiteral("/status/%1").arg(status)));
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(r.head.value("status").toInt(), status);
        EXPECT_EQ(r.head.value("statusText").toString(),
                  status == 404 ? "Not Found" : "Internal Server Error");
        EXPECT_EQ(header(r.head, "X-Reason"), "because");
        EXPECT_EQ(r.body, "body of " + QByteArray::number(status));
    }
}

TEST_F(HttpTest, UnreachableServerFailsWithTheSendError) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1/v1/api/x").arg(probe.serverPort());
    probe.close();  // nothing listens there now
    const Response r = fetch("GET", url);
    EXPECT_EQ(r.error, "error sending request for url (" + url + ")");
}

TEST_F(HttpTest, CancelInTheMiddleOfTheBodyEndsTheRead) {
    auto rid = invoke(*group, "http|fetch",
                      QJsonObject{{"clientConfig", QJsonObject{{"method", "GET"},
                                                               {"url", server.url("/stall")},
                                                               {"headers", QJsonArray{}},
                                                               {"data", QJsonValue()}}}},
                      1, fake::httpScope());
    ASSERT_TRUE(rid.ok);
    auto head = invoke(*group, "http|fetch_send", QJsonObject{{"rid", rid.value}});
    ASSERT_TRUE(head.ok) << head.error().toStdString();
    EXPECT_EQ(head.value.toObject().value("status").toInt(), 200);

    fake::AnswerPtr body;
    group->handle(fake::makeCall("http|fetch_read_body", QJsonObject{{"rid", rid.value}}, &body));
    fake::waitFor([] { return false; }, 200);  // the body is stalled
    EXPECT_FALSE(fake::wait(body, 0).answered);

    auto cancel = invoke(*group, "http|fetch_cancel", QJsonObject{{"rid", rid.value}});
    EXPECT_TRUE(cancel.ok);
    const auto read = fake::wait(body);
    ASSERT_TRUE(read.answered);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error(), "request canceled");
    // The request is gone for good.
    auto again = invoke(*group, "http|fetch_read_body", QJsonObject{{"rid", rid.value}});
    EXPECT_FALSE(again.ok);
}

// A large body asked for by address is served at one of the app origin (no Base64 in the
// bridge's text) until its page releases it or goes; a small one, or one not asked so, is Base64.
TEST_F(HttpTest, ALargeBodyAskedByAddressIsServedThereUntilItsPageReleasesItOrGoes) {
    const auto read = [&](const QString& path, bool byAddress) {
        auto rid = invoke(*group, "http|fetch",
                          QJsonObject{{"clientConfig", QJsonObject{{"method", "GET"},
                                                                   {"url", server.url(path)},
                                                                   {"headers", QJsonArray{}},
                                                                   {"data", QJsonValue()}}}},
                          1, fake::httpScope());
        EXPECT_TRUE(rid.ok);
        EXPECT_TRUE(invoke(*group, "http|fetch_send", QJsonObject{{"rid", rid.value}}).ok);
        QJsonObject args{{"rid", rid.value}};
        if (byAddress) args["address"] = true;
        const auto body = invoke(*group, "http|fetch_read_body", args);
        EXPECT_TRUE(body.ok) << body.error().toStdString();
        return body.value;
    };
    const QByteArray large(64 * 1024, 'x');
    EXPECT_EQ(b64(read("/exact/65535", true)), QByteArray(65535, 'x'));
    EXPECT_EQ(b64(read("/exact/65536", false)), large);
    EXPECT_TRUE(app.published.empty());

    const QString address = read("/exact/65536", true).toObject().value("address").toString();
    ASSERT_EQ(app.published.count(address), 1u) << address.toStdString();
    EXPECT_EQ(app.published[address].first, large);
    // Another page cannot release it; its own page can, once.
    EXPECT_TRUE(invoke(*group, "http|fetch_release", QJsonObject{{"address", address}}, 2).ok);
    EXPECT_EQ(app.published.count(address), 1u);
    EXPECT_TRUE(invoke(*group, "http|fetch_release", QJsonObject{{"address", address}}).ok);
    EXPECT_EQ(app.published.count(address), 0u);
    EXPECT_TRUE(invoke(*group, "http|fetch_release", QJsonObject{{"address", address}}).ok);

    // Its page gone, nothing it left unread is served.
    const QString left = read("/exact/100000", true).toObject().value("address").toString();
    ASSERT_EQ(app.published.count(left), 1u);
    group->webviewDestroyed(1);
    EXPECT_TRUE(app.published.empty());
}

TEST_F(HttpTest, ABodyCutShortIsAFailureNotAShortAnswer) {
    const QString url = server.url("/cut");
    auto rid = invoke(*group, "http|fetch",
                      QJsonObject{{"clientConfig", QJsonObject{{"method", "GET"},
                                                               {"url", url},
                                                               {"headers", QJsonArray{}},
                                                               {"data", QJsonValue()}}}},
                      1, fake::httpScope());
    ASSERT_TRUE(rid.ok);
    auto head = invoke(*group, "http|fetch_send", QJsonObject{{"rid", rid.value}});
    if (head.ok) {  // the headers may come in before the cut
        EXPECT_EQ(head.value.toObject().value("status").toInt(), 200);
        auto body = invoke(*group, "http|fetch_read_body", QJsonObject{{"rid", rid.value}});
        ASSERT_TRUE(body.answered);
        EXPECT_FALSE(body.ok) << "resolved with " << body.value.toString().toStdString();
        EXPECT_EQ(body.error(), "error reading response body for url (" + url + ")");
    } else {
        EXPECT_EQ(head.error(), "error reading response body for url (" + url + ")");
    }
}

TEST_F(HttpTest, OnlyHttpAddressesOfTheScopeAreFetched) {
    const QString denied = server.url("/private");
    host::Scope withDeny = fake::httpScope();
    withDeny.deny.append(QJsonObject{{"url", denied}});
    struct Case {
        QString url;
        host::Scope scope;
    } cases[] = {
        {"file:///etc/passwd", fake::httpScope()},
        {"data:text/plain,hello", fake::httpScope()},
        {"ws://127.0.0.1:9100/ws", fake::httpScope()},
        {"ftp://example.com/x", fake::httpScope()},
        {"not a url", fake::httpScope()},
        {server.url("/echo"), host::Scope{}},  // a call without the http scope
        {denied, withDeny},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        auto r = invoke(*group, "http|fetch",
                        QJsonObject{{"clientConfig", QJsonObject{{"method", "GET"},
                                                                 {"url", c.url},
                                                                 {"headers", QJsonArray{}},
                                                                 {"data", QJsonValue()}}}},
                        1, c.scope);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error(), "url not allowed on the configured scope: " + c.url);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTest, AnotherPagesRequestIsUnknown) {
    auto rid = invoke(*group, "http|fetch",
                      QJsonObject{{"clientConfig", QJsonObject{{"method", "GET"},
                                                               {"url", server.url("/echo")},
                                                               {"headers", QJsonArray{}},
                                                               {"data", QJsonValue()}}}},
                      1, fake::httpScope());
    ASSERT_TRUE(rid.ok);
    auto other = invoke(*group, "http|fetch_send", QJsonObject{{"rid", rid.value}}, 2);
    EXPECT_FALSE(other.ok);
    auto own = invoke(*group, "http|fetch_send", QJsonObject{{"rid", rid.value}}, 1);
    EXPECT_TRUE(own.ok) << own.error().toStdString();
}

TEST_F(HttpTest, HeaderInjectionIsRefused) {
    const Response r =
        fetch("GET", server.url("/echo"),
              QJsonArray{QJsonValue(QJsonArray{"x-token", "a\r\nX-Evil: 1"})});
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(server.requests().empty());
}

// The page's headers (the session token among them) go with every hop of a redirect, so only a
// redirect within the origin the page asked for is followed: one to another port or host is
// refused before anything reaches it, and the page gets no answer from there.
TEST_F(HttpTest, RedirectsAreFollowedOnlyWithinTheOrigin) {
    fake::HttpServer other{echo};
    fake::HttpServer* self = nullptr;
    fake::HttpServer redirector{[&](const fake::HttpRequest& req) {
        if (req.target.startsWith("/echo")) return echo(req);
        // /<status>/<where>
        const QList<QByteArray> parts = req.target.split('/');
        fake::HttpResponse res;
        res.status = parts.value(1).toInt();
        res.reason = "Moved";
        const QByteArray where = parts.value(2);
        const QString localhost = self->url("/echo").replace("127.0.0.1", "localhost");
        res.headers = {{"Location", where == "same"   ? QByteArray("/echo?moved")
                                    : where == "port" ? other.url("/echo").toUtf8()
                                                      : localhost.toUtf8()}};
        res.body = "moved";
        return res;
    }};
    self = &redirector;
    const QJsonArray token{QJsonValue(QJsonArray{"x-token", "secret"})};
    struct Case {
        const char* path;
        const char* method;
        const char* followedTo;  // nullptr: refused
    } cases[] = {
        {"/302/same", "GET", "/echo?moved"}, {"/307/same", "POST", "/echo?moved"},
        {"/302/port", "GET", nullptr},      {"/307/port", "POST", nullptr},
        {"/302/host", "GET", nullptr},      {"/308/host", "POST", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::size_t before = redirector.requests().size();
        const QString url = redirector.url(c.path);
        // A POST carries its body as the page sends it: raw.
        const Response r = fetch(c.method, url, token, "{}",
                                 QByteArrayView(c.method) == "POST" ? Body::Raw : Body::None);
        if (c.followedTo) {
            ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
            EXPECT_EQ(r.head.value("status").toInt(), 200);
            const QJsonObject seen = QJsonDocument::fromJson(r.body).object();
            EXPECT_EQ(seen.value("target").toString(), c.followedTo);
            EXPECT_EQ(seen.value("method").toString(), c.method);
            if (QByteArrayView(c.method) == "POST") {
                EXPECT_EQ(b64(seen.value("body")), "{}");
            }
            EXPECT_EQ(seen.value("headers").toObject().value("x-token").toString(), "secret");
            EXPECT_EQ(redirector.requests().size(), before + 2);
        } else {
            EXPECT_EQ(r.error, "redirect to another origin refused for url (" + url + ")");
            // Only the first request was made; none went to the other port or host name.
            EXPECT_EQ(redirector.requests().size(), before + 1);
        }
    }
    EXPECT_TRUE(other.requests().empty());
    for (const fake::HttpRequest& req : redirector.requests())
        EXPECT_TRUE(req.headers.at("host").startsWith("127.0.0.1:")) << req.target.toStdString();
}

}  // namespace

// A reply is held until the page reads it: past its limit (the shipped one, or a lower one the
// page asks for) the request is aborted and fails, whether the body never ends or its length
// says it is too long. A body of exactly the limit is an answer.
TEST_F(HttpTest, RepliesPastTheirLimitFail) {
    const qint64 shipped = 16 * 1024 * 1024;
    struct Case {
        const char* target;
        QJsonValue maxBytes;
        qint64 limit;  // 0: answered
    } cases[] = {
        {"/endless", QJsonValue(), shipped},
        {"/endless", 1000, 1000},
        {"/endless-chunked", QJsonValue(), shipped},
        {"/endless-chunked", 1000, 1000},
        {"/announced", QJsonValue(), shipped},
        {"/exact/1000", 1000, 0},
        {"/exact/1001", 1000, 1000},
    };
    for (const Case& c : cases) {
        const QString url = server.url(c.target);
        SCOPED_TRACE(url.toStdString() + " " + std::to_string(c.maxBytes.toInteger()));
        QJsonObject config{{"method", "GET"}, {"url", url}, {"headers", QJsonArray{}},
                           {"data", QJsonValue()}};
        if (!c.maxBytes.isNull()) config["maxBytes"] = c.maxBytes;
        auto rid = invoke(*group, "http|fetch", QJsonObject{{"clientConfig", config}}, 1,
                          fake::httpScope());
        ASSERT_TRUE(rid.ok) << rid.error().toStdString();
        auto head = invoke(*group, "http|fetch_send", QJsonObject{{"rid", rid.value}});
        ASSERT_TRUE(head.answered);
        fake::Result body;
        if (head.ok)
            body = invoke(*group, "http|fetch_read_body", QJsonObject{{"rid", rid.value}});
        const QString error = head.ok ? body.error() : head.error();
        if (c.limit == 0) {
            ASSERT_TRUE(body.ok) << error.toStdString();
            EXPECT_EQ(b64(body.value).size(), 1000);
        } else {
            if (head.ok) ASSERT_TRUE(body.answered && !body.ok);
            EXPECT_EQ(error, QStringLiteral("reply too large for url (%1): more than %2 bytes")
                                 .arg(url)
                                 .arg(c.limit));
        }
        // The request is gone for good.
        EXPECT_FALSE(invoke(*group, "http|fetch_read_body", QJsonObject{{"rid", rid.value}}).ok);
    }
    for (const QJsonValue bad : {QJsonValue(0), QJsonValue(shipped + 1), QJsonValue(1.5),
                                 QJsonValue("16")}) {
        auto refused = invoke(
            *group, "http|fetch",
            QJsonObject{{"clientConfig", QJsonObject{{"method", "GET"},
                                                     {"url", server.url("/exact/1")},
                                                     {"headers", QJsonArray{}},
                                                     {"maxBytes", bad}}}},
            1, fake::httpScope());
        EXPECT_EQ(refused.error(), "invalid args `maxBytes`: expected a whole number of bytes "
                                   "from 1 to 16777216");
    }
}

// A compressed body that inflates far past its size fails at Qt's decompression safety check: the
// failure is told as such, not answered as an empty success.
TEST_F(HttpTest, ACompressedBodyPastTheDecompressionCheckFails) {
    const QString url = server.url("/bomb");
    EXPECT_EQ(getFailure(url), "error decoding response body for url (" + url + ")");
}

// A body without end from a fast server fails like any other, and the network thread stops taking
// it: the process does not grow past the limit and some read-ahead, neither before the failure nor
// after it. Framed as chunks, Qt's network thread read such a body without bound.
TEST_F(HttpTest, AnEndlessReplyFromAFastServerStaysWithinItsLimitsMemory) {
    for (const bool chunked : {true, false}) {
        SCOPED_TRACE(chunked ? "chunked" : "to the connection's end");
        fake::Flood flood(chunked);
        const QString url = flood.url();
        const qint64 before = fake::statusKiB("VmRSS");
        ASSERT_GT(before, 0);
        ASSERT_TRUE(fake::resetPeakMemory());  // from here on the peak counts anew
        EXPECT_EQ(
            getFailure(url),
            QStringLiteral("reply too large for url (%1): more than 16777216 bytes").arg(url));
        // The connection goes with the failure; a while after it, still nothing more is taken.
        EXPECT_TRUE(fake::waitFor([&] { return flood.peerGone(); }, 5000));
        fake::waitFor([] { return false; }, 1000);
        const qint64 grown = fake::statusKiB("VmHWM") - before;
        EXPECT_LT(grown, 200 * 1024) << "grew by " << grown << " KiB";
    }
}
