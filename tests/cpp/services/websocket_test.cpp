/*
 * Runs the host's WebSocket service against a real QWebSocketServer on the loopback address, with
 * the server driven by the test's own event loop. A test connects through fake::invoke, which
 * spins that loop until the service answers. What the server sends then shows up in fake::Host, as
 * messages under the channel number given at connect or as events, while text sent through the
 * service is recorded per server socket. Both directions take time, so the tests spin the loop
 * with waitFor until a count is reached and only then compare contents.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include "fake_host.h"
#include "host/services/services.h"

namespace {

using fake::invoke;

class WebSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        group = host::services::makeWebSocket();
        ASSERT_FALSE(group->initialise(app).has_value());
        // Port 0 lets the system pick a free port, which url() reads back, so parallel runs do not
        // collide.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            // Drains the whole queue, as nextPendingConnection() returns null once nothing is
            // waiting.
            while (QWebSocket* s = server.nextPendingConnection()) {
                s->setParent(&server);  // goes with the fixture
                peers.push_back(s);
                QObject::connect(s, &QWebSocket::textMessageReceived, s,
                                 [this, s](const QString& t) { received[s].push_back(t); });
            }
        });
    }

    QString url() const {
        return QStringLiteral("ws://127.0.0.1:%1/ws?x-token=abc").arg(server.serverPort());
    }

    // On success this also waits until the server side has been added to `peers`, because the
    // client may get its answer before the newConnection handler has run. Without that wait
    // peers.back() could be the previous socket, or the vector could be empty. A failed connect
    // skips the wait, which would otherwise last its full ten seconds.
    fake::Result connect(quint32 channel, host::WebViewId webview = 1) {
        // Taken before the call, since the peer may already be added while invoke() spins the
        // loop.
        const size_t before = peers.size();
        auto r = invoke(*group, "websocket|connect",
                        QJsonObject{{"url", url()},
                                    {"onMessage", fake::channelArg(channel)},
                                    {"config", QJsonObject{}}},
                        webview);
        if (r.ok) {
            EXPECT_TRUE(fake::waitFor([&] { return peers.size() > before; }));
        }
        return r;
    }

    // The id is a QJsonValue rather than a number so that a test can pass one of the wrong type.
    fake::Result send(const QJsonValue& id, const QString& text, host::WebViewId webview = 1) {
        return invoke(
            *group, "websocket|send",
            QJsonObject{{"id", id}, {"message", QJsonObject{{"type", "Text"}, {"data", text}}}},
            webview);
    }

    fake::Host app;
    QWebSocketServer server{"test", QWebSocketServer::NonSecureMode};
    // In order of acceptance. Closed sockets stay in the list and remain valid, as the server owns
    // them.
    std::vector<QWebSocket*> peers;
    std::map<QWebSocket*, QStringList> received;
    // Declared last and so destroyed first, while the `app` it was initialised with still exists.
    std::unique_ptr<host::ServiceGroup> group;
};

TEST_F(WebSocketTest, FramesArriveInOrderAndAServerCloseEndsTheStream) {
    auto id = connect(21);
    ASSERT_TRUE(id.ok) << id.error().toStdString();
    QWebSocket* peer = peers.back();
    EXPECT_EQ(peer->requestUrl().query(), "x-token=abc");

    for (const char* t : {"one", "two", "three"}) peer->sendTextMessage(t);
    ASSERT_TRUE(fake::waitFor([&] { return app.count(21) == 3; }));

    ASSERT_TRUE(send(id.value, "heart").ok);
    ASSERT_TRUE(fake::waitFor([&] { return received[peer].size() == 1; }));
    EXPECT_EQ(received[peer], QStringList{"heart"});

    // 4000 is in the range the WebSocket protocol leaves to applications; the code and the reason
    // must both reach the page unchanged.
    peer->close(QWebSocketProtocol::CloseCode(4000), "bye");
    ASSERT_TRUE(fake::waitFor([&] { return app.count(21) == 4; }));
    // A predicate that is never true spins the loop for the whole 200 ms, giving a stray fifth
    // message the time to arrive before the count is checked.
    fake::waitFor([] { return false; }, 200);

    const auto m = app.messages(21);
    ASSERT_EQ(m.size(), 4u);  // nothing after the close
    EXPECT_EQ(m[0], QJsonObject({{"type", "Text"}, {"data", "one"}}));
    EXPECT_EQ(m[1], QJsonObject({{"type", "Text"}, {"data", "two"}}));
    EXPECT_EQ(m[2], QJsonObject({{"type", "Text"}, {"data", "three"}}));
    EXPECT_EQ(m[3], QJsonObject({{"type", "Close"},
                                 {"data", QJsonObject{{"code", 4000}, {"reason", "bye"}}}}));
    // The connection is gone.
    EXPECT_FALSE(send(id.value, "heart").ok);
}

// A server's message is small or the connection ends: one too large is not read into memory
// and the page hears of the loss (and reconnects). Binary messages, which no page reads, are not
// carried at all.
TEST_F(WebSocketTest, AMessageOverTheLimitEndsTheConnectionAndBinaryIsNotCarried) {
    auto id = connect(22);
    ASSERT_TRUE(id.ok) << id.error().toStdString();
    QWebSocket* peer = peers.back();
    // 3 MiB of ASCII must pass and the 5 MiB sent below must not, so the test pins the limit only
    // to somewhere between the two.
    const QString large(3 * 1024 * 1024, QLatin1Char('x'));
    // Sent ahead of the text, so that the text being the channel's first message shows that the
    // binary one was dropped without ending the connection.
    peer->sendBinaryMessage(QByteArray(1024, '\1'));
    peer->sendTextMessage(large);
    ASSERT_TRUE(fake::waitFor([&] { return app.count(22) == 1; }));
    EXPECT_EQ(app.messages(22)[0], QJsonObject({{"type", "Text"}, {"data", large}}));

    peer->sendTextMessage(QString(5 * 1024 * 1024, QLatin1Char('y')));
    ASSERT_TRUE(fake::waitFor([&] { return app.count(22) == 2; }));
    fake::waitFor([] { return false; }, 200);
    const auto m = app.messages(22);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1]["type"], "Close");
    EXPECT_EQ(m[1]["data"]["code"], 1009);  // too big
    EXPECT_FALSE(send(id.value, "heart").ok);
}

// Pushes of the types the page names go to every window as events straight from the host, in
// order, without a round through the page; anything else still reaches the page.
TEST_F(WebSocketTest, RelayedPushesBecomeEventsForEveryWindow) {
    const QJsonObject relay{{"msg", "on-receive-msg"}, {"video", "on-receive-video"}};
    // Invoked directly because connect() always sends an empty config; the wait for the peer
    // therefore has to be repeated here.
    auto id = invoke(*group, "websocket|connect",
                     QJsonObject{{"url", url()},
                                 {"onMessage", fake::channelArg(23)},
                                 {"config", QJsonObject{{"relay", relay}}}});
    ASSERT_TRUE(id.ok) << id.error().toStdString();
    ASSERT_TRUE(fake::waitFor([&] { return !peers.empty(); }));
    QWebSocket* peer = peers.back();
    for (const char* text :
         {R"({"type":"msg","content":{"id":"m1","fromId":"9"}})", R"({"type":"typing","content":{}})",
          "not json", R"({"type":"video"})", R"(["msg"])", R"({"type":"msg","content":"m2"})"})
        peer->sendTextMessage(text);
    // Six messages split three and three. Both "msg" texts and the "video" one match a key of
    // `relay` and become events carrying their `content`, or null where it is absent. The unlisted
    // type, the text that is not JSON and the array go to the channel as they came.
    ASSERT_TRUE(fake::waitFor([&] { return app.events().size() == 3 && app.count(23) == 3; }));

    using Event = std::pair<QString, QJsonValue>;
    EXPECT_EQ(app.events(), (std::vector<Event>{
                                {"on-receive-msg", QJsonObject{{"id", "m1"}, {"fromId", "9"}}},
                                {"on-receive-video", QJsonValue::Null},
                                {"on-receive-msg", "m2"},
                            }));
    std::vector<QJsonValue> texts;
    for (const QJsonValue& m : app.messages(23)) texts.push_back(m["data"]);
    EXPECT_EQ(texts, (std::vector<QJsonValue>{R"({"type":"typing","content":{}})", "not json",
                                              R"(["msg"])"}));

    // A name with a space, a number and an empty string are each refused at connect. error() is
    // empty for a successful call, so the comparison also fails if one of them is accepted.
    for (const QJsonValue& event : {QJsonValue("on receive"), QJsonValue(7), QJsonValue("")}) {
        auto refused = invoke(*group, "websocket|connect",
                              QJsonObject{{"url", url()},
                                          {"onMessage", fake::channelArg(24)},
                                          {"config", QJsonObject{{"relay", QJsonObject{{"msg", event}}}}}});
        EXPECT_EQ(refused.error(), "invalid args `config.relay`: msg names no event");
    }
}

TEST_F(WebSocketTest, ConnectionsAreIndependent) {
    auto a = connect(31);
    ASSERT_TRUE(a.ok);
    QWebSocket* peerA = peers.back();
    auto b = connect(32);
    ASSERT_TRUE(b.ok);
    QWebSocket* peerB = peers.back();
    EXPECT_NE(a.value.toInteger(), b.value.toInteger());

    peerA->sendTextMessage("to a");
    peerB->sendTextMessage("to b");
    ASSERT_TRUE(fake::waitFor([&] { return app.count(31) == 1 && app.count(32) == 1; }));
    EXPECT_EQ(app.messages(31)[0]["data"], "to a");
    EXPECT_EQ(app.messages(32)[0]["data"], "to b");

    // Closing one connection must give only its own channel a Close; the other still sends, and
    // its count stays at 1.
    peerA->close();
    ASSERT_TRUE(fake::waitFor([&] { return app.count(31) == 2; }));
    EXPECT_EQ(app.messages(31)[1]["type"], "Close");
    ASSERT_TRUE(send(b.value, "still here").ok);
    ASSERT_TRUE(fake::waitFor([&] { return received[peerB].size() == 1; }));
    EXPECT_EQ(app.count(32), 1u);
}

TEST_F(WebSocketTest, SendNeedsAConnectionOfThisPage) {
    auto id = connect(41);
    ASSERT_TRUE(id.ok);
    // In turn: an id that was not handed out, a real id used from another web view, and an id
    // given as a string.
    struct Case {
        QJsonValue id;
        host::WebViewId webview;
    } cases[] = {{999, 1}, {id.value, 2}, {"1", 1}};
    for (const Case& c : cases) {
        auto r = send(c.id, "heart", c.webview);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error().isEmpty());
    }
    EXPECT_TRUE(received[peers.back()].isEmpty());
}

TEST_F(WebSocketTest, ALineDroppedWithoutHandshakeIsReportedAsText) {
    auto id = connect(51);
    ASSERT_TRUE(id.ok);
    // abort() drops the TCP connection without a close frame, so there is no code or reason to
    // pass on and the channel gets a plain string instead of a Close object.
    peers.back()->abort();
    ASSERT_TRUE(fake::waitFor([&] { return app.count(51) == 1; }));
    const QJsonValue m = app.messages(51)[0];
    EXPECT_TRUE(m.isString()) << "expected the error text, got an object";
    EXPECT_FALSE(m.toString().isEmpty());
}

TEST_F(WebSocketTest, ConnectFailsForUnreachableOrNonWebSocketAddresses) {
    // Listening and then closing yields a port that was free a moment ago, so a connect to it is
    // refused at once.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString closed = QStringLiteral("ws://127.0.0.1:%1/ws").arg(probe.serverPort());
    probe.close();
    for (const QString& u :
         {closed, QStringLiteral("http://127.0.0.1:9100/ws"), QStringLiteral("file:///tmp/x")}) {
        SCOPED_TRACE(u.toStdString());
        auto r =
            invoke(*group, "websocket|connect",
                   QJsonObject{
                       {"url", u}, {"onMessage", fake::channelArg(61)}, {"config", QJsonObject{}}});
        // Tells a call that was rejected from one that got no answer before invoke() stopped
        // waiting; `ok` is false in both cases.
        ASSERT_TRUE(r.answered);
        EXPECT_FALSE(r.ok);
    }
    // A failed connect is reported through the call's answer alone, not on the channel as well.
    EXPECT_EQ(app.count(61), 0u);
}

TEST_F(WebSocketTest, AClosedPageLosesItsConnections) {
    auto id = connect(71, 5);
    ASSERT_TRUE(id.ok);
    QWebSocket* peer = peers.back();
    bool dropped = false;
    QObject::connect(peer, &QWebSocket::disconnected, [&] { dropped = true; });
    group->webviewDestroyed(5);
    EXPECT_TRUE(fake::waitFor([&] { return dropped; }));
    // Sent from web view 5, the connection's own, so the refusal comes from the connection being
    // gone and not from a mismatch of pages.
    EXPECT_FALSE(send(id.value, "heart", 5).ok);
}

}  // namespace
