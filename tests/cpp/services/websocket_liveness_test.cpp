// The WebSocket service against servers that stall: a handshake that never comes, a line that
// goes dead without closing; and headers that would split the handshake.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include "fake_host.h"
#include "host/services/services.h"

namespace {

using fake::invoke;

// Forwards bytes between a client and a server until it is told to swallow them, after which
// both ends stay open and silent: a dead line that TCP has not noticed.
class Relay {
  public:
    explicit Relay(quint16 target) : target_(target) {
        listener_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener_, &QTcpServer::newConnection, &listener_, [this] {
            while (QTcpSocket* in = listener_.nextPendingConnection()) {
                auto* out = new QTcpSocket(in);
                out->connectToHost(QHostAddress::LocalHost, target_);
                QObject::connect(in, &QTcpSocket::readyRead, in, [this, in, out] {
                    const QByteArray bytes = in->readAll();
                    if (!dead_) out->write(bytes);
                });
                QObject::connect(out, &QTcpSocket::readyRead, out, [this, in, out] {
                    const QByteArray bytes = out->readAll();
                    if (!dead_) in->write(bytes);
                });
            }
        });
    }
    quint16 port() const { return listener_.serverPort(); }
    void die() { dead_ = true; }

  private:
    quint16 target_;
    bool dead_ = false;
    QTcpServer listener_;
};

class WebSocketLivenessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        group = host::services::makeWebSocket({.handshake = 400, .idle = 150, .pong = 500});
        ASSERT_FALSE(group->initialise(app).has_value());
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            while (QWebSocket* s = server.nextPendingConnection()) {
                s->setParent(&server);  // goes with the fixture
                peers.push_back(s);
            }
        });
    }

    fake::Result connect(quint16 port, quint32 channel, const QJsonArray& headers = {}) {
        return invoke(*group, "websocket|connect",
                      QJsonObject{{"url", QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)},
                                  {"onMessage", fake::channelArg(channel)},
                                  {"config", QJsonObject{{"headers", headers}}}});
    }

    fake::Host app;
    QWebSocketServer server{"test", QWebSocketServer::NonSecureMode};
    std::vector<QWebSocket*> peers;
    std::unique_ptr<host::ServiceGroup> group;
};

TEST_F(WebSocketLivenessTest, AServerThatNeverAnswersTheHandshakeFailsTheConnectInTime) {
    QTcpServer mute;  // accepts, reads nothing, says nothing
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> held;
    QObject::connect(&mute, &QTcpServer::newConnection, &mute,
                     [&] { held.push_back(mute.nextPendingConnection()); });
    QElapsedTimer clock;
    clock.start();
    // The client's retry policy then works as for a refused connection: every attempt fails
    // promptly with its error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto r = connect(mute.serverPort(), 10);
        ASSERT_TRUE(r.answered);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error(), "WebSocket handshake timed out after 400 ms");
    }
    // Two timeouts of 400 ms; the margin is for a sanitizer build on a busy machine, still far
    // below what one connect left to Qt's own timeout would take.
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(held.size(), 2u);
    EXPECT_EQ(app.count(10), 0u);
}

TEST_F(WebSocketLivenessTest, AQuietLiveLineStaysAndADeadOneIsReportedAsAnError) {
    Relay relay(server.serverPort());
    auto id = connect(relay.port(), 20);
    ASSERT_TRUE(id.ok) << id.error().toStdString();
    // Several idle periods with pings answered: the connection stays and the page sees none of
    // the service's own pongs.
    fake::waitFor([] { return false; }, 800);
    EXPECT_EQ(app.count(20), 0u);
    ASSERT_EQ(peers.size(), 1u);
    peers[0]->sendTextMessage("still here");
    ASSERT_TRUE(fake::waitFor([&] { return app.count(20) == 1; }));

    relay.die();
    ASSERT_TRUE(fake::waitFor([&] { return app.count(20) == 2; }, 3000));
    EXPECT_EQ(app.messages(20)[1], QJsonValue("connection lost: no answer to a ping within 500 ms"));
    fake::waitFor([] { return false; }, 300);
    EXPECT_EQ(app.count(20), 2u) << "nothing after the error";
    auto sent = invoke(*group, "websocket|send",
                       QJsonObject{{"id", id.value},
                                   {"message", QJsonObject{{"type", "Text"}, {"data", "heart"}}}});
    EXPECT_FALSE(sent.ok) << "the dead connection is forgotten";
}

TEST_F(WebSocketLivenessTest, HeadersThatWouldSplitTheHandshakeAreRefused) {
    // Each inner array goes in as a QJsonValue: a QJsonArray of one QJsonArray copies it under
    // some compilers.
    const QJsonArray bad[] = {
        {QJsonValue(QJsonArray{"X-A", "1\r\nX-Injected: 2"})},
        {QJsonValue(QJsonArray{"X-A", "1\nX-Injected: 2"})},
        {QJsonValue(QJsonArray{"X-A\r\nX-Injected", "2"})},
        {QJsonValue(QJsonArray{"X A", "1"})},
        {QJsonValue(QJsonArray{"", "1"})},
    };
    for (const QJsonArray& headers : bad) {
        auto r = connect(server.serverPort(), 30, headers);
        ASSERT_TRUE(r.answered);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error().startsWith("invalid header")) << r.error().toStdString();
    }
    EXPECT_TRUE(peers.empty()) << "a refused connect reaches no server";
    auto good = connect(server.serverPort(), 31, {QJsonValue(QJsonArray{"X-A", "1"})});
    EXPECT_TRUE(good.ok) << good.error().toStdString();
    ASSERT_TRUE(fake::waitFor([&] { return peers.size() == 1; }));
}

}  // namespace

namespace {

// A group's sockets are deleted later than the group itself (deleteLater); the watch timer of
// each must not fire into the group that is gone (a use after free, which the sanitizer build
// reports), and the connections end with the group.
TEST_F(WebSocketLivenessTest, AGroupThatIsGoneIsNeitherCalledBackNorConnected) {
    auto r = connect(server.serverPort(), 40);
    ASSERT_TRUE(r.ok) << r.error().toStdString();
    ASSERT_TRUE(fake::waitFor([&] { return peers.size() == 1; }));
    group.reset();
    fake::waitFor([] { return false; }, 500);  // the idle watch (150 ms) would have fired
    EXPECT_EQ(peers[0]->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(app.count(40), 0u);
}

}  // namespace
