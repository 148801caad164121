/*
 * Drives host::EventBus with no web view: a Recorder stands in for the pages, parsing each message
 * the bus sends and storing it with the web view it was meant for. The tests register listeners,
 * cause deliveries, then use the listener id inside each message to tell who was reached. The
 * first two tests cover events kept for a window's creator, where a page calls listen and then
 * replayFor; the others cover targets and how listeners end. Every table row starts with a new
 * Recorder, so no listener or kept event passes from one row to the next.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "host/event_bus.h"

namespace {

using host::EventBus;
using host::WebViewId;

const QString kCreated = QStringLiteral("host://window-created");
const QString kReady = QStringLiteral("host://webview-created");

// What reached the pages, in order.
struct Delivery {
    WebViewId webview;
    QJsonObject message;
};

// The bus callback holds `this`, so a Recorder must stay where it was built; a copy would go on
// writing to the first one. `seen` comes before `bus` so that it exists first and is destroyed
// last.
struct Recorder {
    std::vector<Delivery> seen;
    EventBus bus{[this](WebViewId webview, const QByteArray& message) {
        seen.push_back({webview, QJsonDocument::fromJson(message).object()});
    }};
    // The windows the deliveries to one listener were about, in order.
    QStringList labelsFor(quint64 listener) const {
        QStringList labels;
        for (const Delivery& d : seen) {
            const QJsonObject v = d.message.value("v").toObject();
            // JSON numbers are read as doubles, which hold whole ids exactly up to 2^53.
            if (quint64(v.value("id").toDouble()) == listener)
                labels << v.value("windowLabel").toString();
        }
        return labels;
    }
};

// The home page (web view 1) opened windows; a page listens only after the events about them.
TEST(EventBus, EventsAboutANewWindowAreHandedToItsCreatorsLateListenerOnce) {
    struct Late {
        WebViewId webview;
        std::optional<QString> target;
        QString event = kCreated;
    };
    // `late` and `got` run in parallel. In the row "one per listener, oldest first", chat and info
    // are kept and three listeners come: the first gets chat, the second info, the third nothing.
    // A `got` of {{}} means one listener that gets nothing.
    struct Row {
        const char* rule;
        QStringList opened;                           // by web view 1, in order
        std::function<void(EventBus&)> before = {};   // what happens before the listeners come
        std::vector<Late> late;                       // each listens, then asks for its replay
        std::vector<QStringList> got;                 // per late listener: the windows replayed
    } rows[] = {
        {"a late listener of the creator gets it", {"chat"}, {}, {{1, {}}}, {{"chat"}}},
        {"only once", {"chat"}, {}, {{1, {}}, {1, {}}}, {{"chat"}, {}}},
        {"one per listener, oldest first",
         {"chat", "info"}, {}, {{1, {}}, {1, {}}, {1, {}}}, {{"chat"}, {"info"}, {}}},
        {"never to another page", {"chat"}, {}, {{2, {}}, {1, {}}}, {{}, {"chat"}}},
        {"never for another event", {"chat"}, {}, {{1, {}, kReady}, {1, {}}}, {{}, {"chat"}}},
        {"a listener for one window gets only that window's",
         {"chat", "info"}, {}, {{1, QString("info")}, {1, QString("info")}, {1, {}}},
         {{"info"}, {}, {"chat"}}},
        {"heard live, it is not replayed",
         {"chat"},
         [](EventBus& bus) {
             // This listener belongs to the creator and names no window, so hearing the event live
             // uses up the kept one.
             bus.listen(1, "home", kCreated, std::nullopt, 7);
             bus.emitTo(kCreated, QJsonObject{{"label", "chat"}}, std::nullopt, QString("chat"));
         },
         {{1, {}}},
         {{}}},
        {"heard live by a listener for another window, it is still replayed",
         {"chat"},
         [](EventBus& bus) {
             // An event without a target also reaches listeners for other windows, but this one
             // asked for info, so hearing about chat does not use up what is kept.
             bus.listen(1, "home", kCreated, QString("info"), 7);
             bus.emitTo(kCreated, QJsonObject{{"label", "chat"}}, std::nullopt, QString("chat"));
         },
         {{1, {}}},
         {{"chat"}}},
        {"heard live by another page, it is still replayed",
         {"chat"},
         [](EventBus& bus) {
             // The event is kept for web view 1, so web view 2 hearing it changes nothing.
             bus.listen(2, "other", kCreated, std::nullopt, 7);
             bus.emitTo(kCreated, QJsonObject{{"label", "chat"}}, std::nullopt, QString("chat"));
         },
         {{1, {}}},
         {{"chat"}}},
        {"the creator gone, nothing is kept for it",
         {"chat"}, [](EventBus& bus) { bus.windowGone(1, "home"); }, {{1, {}}}, {{}}},
        {"the new window gone, nothing is kept about it",
         {"chat", "info"}, [](EventBus& bus) { bus.windowGone(5, "chat"); }, {{1, {}}, {1, {}}},
         {{"info"}, {}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        Recorder r;
        // Only the creator's id and the new window's label are given here, so the row that closes
        // chat as web view 5 relies on the label.
        for (const QString& label : row.opened)
            r.bus.keepForCreator(1, kCreated, label, QJsonObject{{"label", label}});
        // An empty std::function would throw if called.
        if (row.before) row.before(r.bus);
        // Drops what was heard live, leaving only replays to be checked.
        r.seen.clear();
        ASSERT_EQ(row.late.size(), row.got.size());
        for (size_t i = 0; i < row.late.size(); ++i) {
            const Late& l = row.late[i];
            // The returned id names the listener in replayFor and labelsFor; the 40 + i passed in
            // is the page's callback number, a separate thing.
            const quint64 id = r.bus.listen(l.webview, "home", l.event, l.target, 40 + quint32(i));
            r.bus.replayFor(l.webview, id);
            EXPECT_EQ(r.labelsFor(id), row.got[i]) << "late listener " << i;
        }
    }
}

TEST(EventBus, AReplayIsTheEventAsItWasSent) {
    Recorder r;
    r.bus.keepForCreator(1, kReady, "chat", QJsonObject{{"label", "chat"}});
    const quint64 id = r.bus.listen(1, "home", kReady, std::nullopt, 9);
    r.bus.replayFor(1, id);
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].webview, 1u);
    // The outer id is the callback number given to listen, 9, and the inner one is the listener's
    // own id.
    const QJsonObject expected{
        {"t", "cb"},
        {"id", 9},
        {"v", QJsonObject{{"id", double(id)},
                          {"event", kReady},
                          {"payload", QJsonObject{{"label", "chat"}}},
                          {"windowLabel", "chat"}}}};
    EXPECT_EQ(r.seen[0].message, expected);
}

// Who hears an event: listeners living in "home" and "chat", some for one window only.
TEST(EventBus, ATargetedEventReachesTheListenersForThatWindowAndThoseLivingInIt) {
    // Names read as where the listener lives, then which window it asked for. Target chat reaches
    // home/for-chat, which asked for it, and chat/any, which lives there and asked for none. It
    // misses chat/for-home: living in the window does not count once another was asked for.
    struct Row {
        std::optional<QString> target;
        QStringList heardBy;
    } rows[] = {
        {std::nullopt, {"home/any", "home/for-chat", "chat/any", "chat/for-home"}},
        {QString("chat"), {"home/for-chat", "chat/any"}},
        {QString("home"), {"home/any", "chat/for-home"}},
        {QString("info"), {}},
    };
    for (const Row& row : rows) {
        Recorder r;
        std::map<quint64, QString> names;
        names[r.bus.listen(1, "home", "ping", std::nullopt, 1)] = "home/any";
        names[r.bus.listen(1, "home", "ping", QString("chat"), 2)] = "home/for-chat";
        names[r.bus.listen(2, "chat", "ping", std::nullopt, 3)] = "chat/any";
        names[r.bus.listen(2, "chat", "ping", QString("home"), 4)] = "chat/for-home";
        // Left out of `names`, so if ping reached it, an empty name would appear in `heard` and
        // fail the comparison.
        r.bus.listen(2, "chat", "pong", std::nullopt, 5);
        // As a page's emit without a payload.
        r.bus.emitTo("ping", QJsonValue(QJsonValue::Undefined), row.target, row.target);
        QStringList heard;
        for (const Delivery& d : r.seen) {
            const QJsonObject v = d.message.value("v").toObject();
            heard << names[quint64(v.value("id").toDouble())];
            EXPECT_FALSE(v.contains("payload")) << "an event without payload carries none";
        }
        // Lists compare in order, so delivery must also follow the order of registration.
        EXPECT_EQ(heard, row.heardBy) << row.target.value_or("all").toStdString();
        // heard() has to agree with the real deliveries; without a target there is no window to
        // ask it about.
        if (row.target)
            EXPECT_EQ(r.bus.heard("ping", *row.target), !row.heardBy.isEmpty());
    }
}

TEST(EventBus, ListenersGoWithTheirPageOrWhenTheyStop) {
    Recorder r;
    const quint64 a = r.bus.listen(1, "home", "ping", std::nullopt, 1);
    const quint64 b = r.bus.listen(1, "home", "ping", std::nullopt, 2);
    const quint64 c = r.bus.listen(2, "chat", "ping", std::nullopt, 3);
    r.bus.unlisten(2, "ping", a);     // not its own: stays
    r.bus.unlisten(1, "other", a);    // not that event: stays
    r.bus.unlisten(1, "ping", b);
    r.bus.emitTo("ping", 1, std::nullopt, std::nullopt);
    // labelsFor adds an entry for each message even when its label is empty, so the size counts
    // deliveries although this emit names no window.
    EXPECT_EQ(r.labelsFor(a).size(), 1);
    EXPECT_TRUE(r.labelsFor(b).isEmpty());
    EXPECT_EQ(r.labelsFor(c).size(), 1);
    r.bus.dropListeners(1);
    r.seen.clear();
    r.bus.emitTo("ping", 2, std::nullopt, std::nullopt);
    EXPECT_TRUE(r.labelsFor(a).isEmpty());
    EXPECT_EQ(r.labelsFor(c).size(), 1);
    // The listener left lives in chat and asked for no window, so it counts for chat but not for
    // home.
    EXPECT_FALSE(r.bus.heard("ping", "home"));
    EXPECT_TRUE(r.bus.heard("ping", "chat"));
}

}  // namespace
