// "notification": desktop notifications through the freedesktop notification service on the
// session bus (D-Bus org.freedesktop.Notifications), for desktops where no tray icon can show
// news. A click on one is handed to the page that showed it, on the channel it passed.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusArgument>
#include <QJsonObject>
#include <QPointer>
#include <map>

#include "host/services/internal.h"

namespace host::services {
namespace {

// Turns a page's show call into two asynchronous bus calls: one asks what the service can do,
// whose answer is kept, and then Notify, whose reply supplies the id the page gets back. That id
// keys a map from notification to owning page and channel, which decides who may replace or close
// it and where later events go. The bus signals enter through a small QObject whose callbacks look
// the id up in the same map. Signals are subscribed to before the first Notify goes out. An entry
// leaves the map when its notification is closed or replaced, or when its page or the host goes.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A peer's name or text can be of any length; a notification shows a line or two.
constexpr int kTitleLimit = 100;
constexpr int kBodyLimit = 300;
// Bounds each bus call separately: a first show that waits for both the capabilities and Notify
// can take up to about 10 seconds before it fails.
constexpr int kCallTimeoutMs = 5000;

// The text cut to limit UTF-16 units without splitting a pair, an ellipsis marking the cut.
QString cut(const QString& text, int limit) {
    if (text.size() <= limit) return text;
    // One unit is kept back for the ellipsis, so the result stays within limit: a title of 150
    // units keeps at most 99 and ends at 100 or fewer.
    return leftWhole(text, limit - 1) + QChar(0x2026);
}

// What the service tells the notifications' owner (a QObject, so that D-Bus signals reach it).
class Listener final : public QObject {
    Q_OBJECT
  public:
    std::function<void(uint, const QString&)> onAction;
    std::function<void(uint, uint)> onClosed;
  public slots:
    void actionInvoked(uint id, const QString& key) {
        if (onAction) onAction(id, key);
    }
    void notificationClosed(uint id, uint reason) {
        if (onClosed) onClosed(id, reason);
    }
};

class NotificationGroup final : public Answering<NotificationGroup> {
  public:
    NotificationGroup() : Answering(QStringLiteral("notification")) {
        listener_.onAction = [this](uint id, const QString& key) {
            // An id that is not in the map is ignored, since the service's signals may concern
            // notifications of other programs.
            const auto it = shown_.find(id);
            if (it != shown_.end()) it->second.channel.post(QJsonObject{{"action", key}});
        };
        listener_.onClosed = [this](uint id, uint reason) {
            const auto it = shown_.find(id);
            if (it == shown_.end()) return;
            // Posted before the erase, because the channel lives in the entry. A notification the
            // page closed itself has already left the map when this signal comes, so the page
            // hears nothing of it here.
            it->second.channel.post(QJsonObject{{"closed", double(reason)}});
            shown_.erase(it);
        };
    }

    static const Operations<NotificationGroup>& operations() {
        static const Operations<NotificationGroup> table = {
            {"show", [](NotificationGroup& g, const CallPtr& call) { g.show(call); }},
            {"close", [](NotificationGroup& g, const CallPtr& call) { g.close(call); }},
        };
        return table;
    }

    void webviewDestroyed(WebViewId webview) override {
        // Nobody is left to act on a click: the notifications go with their page.
        for (auto it = shown_.begin(); it != shown_.end();) {
            if (it->second.owner == webview) {
                // The id is read from the entry, so the service is told before the entry is
                // erased.
                closeOnService(it->first);
                it = shown_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void exiting() override {
        for (const auto& [id, entry] : shown_) closeOnService(id);
        shown_.clear();
    }

  private:
    struct Shown {
        WebViewId owner = 0;
        Channel channel;
    };

    QDBusConnection bus() const { return QDBusConnection::sessionBus(); }

    // The service's answer to GetCapabilities: whether it reads the body as markup.
    void withCapabilities(std::function<void(bool ok)> then) {
        // With the answer known, the job runs at once, inside this call; otherwise it runs later
        // from the event loop. Callers must work either way.
        if (capabilities_) return then(true);
        waiting_.push_back(std::move(then));
        // Jobs that arrive while the question is out only queue up: three quick shows send one
        // GetCapabilities, and its reply runs all three in order.
        if (waiting_.size() > 1) return;  // already asked
        QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                          QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(ask, kCallTimeoutMs), &listener_);
        // The listener is both parent and context, so the handler, which uses this, cannot run
        // once the group and its listener are gone.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &listener_,
                         [this, watcher] {
                             watcher->deleteLater();
                             const QDBusPendingReply<QStringList> reply = *watcher;
                             if (!reply.isError()) {
                                 // Kept only on success. After an error it stays empty, so the
                                 // next show asks again, and a service started later is found.
                                 capabilities_ = reply.value();
                                 subscribe();
                             }
                             const bool ok = !reply.isError();
                             // The queue is emptied before the jobs run, so a job that queues
                             // another neither disturbs this loop nor is mistaken for one already
                             // asked for.
                             for (auto& then : std::exchange(waiting_, {})) then(ok);
                         });
    }

    void subscribe() {
        bus().connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), &listener_,
                      SLOT(actionInvoked(uint, QString)));
        bus().connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"),
                      &listener_, SLOT(notificationClosed(uint, uint)));
    }

    QVariantMap hints() const {
        QVariantMap h{{QStringLiteral("desktop-entry"), QStringLiteral("tovek")},
                      {QStringLiteral("category"), QStringLiteral("im.received")},
                      {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},
                      // The page plays the user's own tone, as the setting says.
                      {QStringLiteral("suppress-sound"), true}};
        if (const Image* icon = app() ? app()->defaultWindowIcon() : nullptr) {
            QDBusArgument image;
            image.beginStructure();
            // The order and types form the structure the service expects. The row length is width
            // * 4, so the pixels must be packed without padding: a 32 pixel wide icon has rows of
            // 128 bytes.
            image << icon->width << icon->height << icon->width * 4 << true << 8 << 4 << icon->rgba;
            image.endStructure();
            h.insert(QStringLiteral("image-data"), QVariant::fromValue(image));
        }
        return h;
    }

    void show(const CallPtr& call) {
        const QJsonObject args = call->object();
        const auto title = stringArg(call, args, QStringLiteral("title"));
        if (!title) return;
        const auto body = stringArg(call, args, QStringLiteral("body"));
        if (!body) return;
        const QJsonValue replacesValue = args.value(QStringLiteral("replaces"));
        // Absent or null becomes 0, which asks the service for a new notification; any other value
        // that u32Value does not accept rejects the call.
        std::optional<quint32> replaces = replacesValue.isUndefined() || replacesValue.isNull()
                                              ? std::optional<quint32>(0)
                                              : u32Value(replacesValue);
        if (!replaces)
            return call->reject(
                QStringLiteral("invalid args `replaces` for command show: expected a notification id"));
        const std::optional<Channel> channel = app()->channel(*call, args.value(QStringLiteral("onAction")));
        if (!channel)
            return call->reject(QStringLiteral("invalid args `onAction` for command show: expected a channel"));
        if (!bus().isConnected())
            return call->reject(QStringLiteral("no desktop notifications: the session bus is not running"));
        // Only a notification this page showed may be replaced.
        const auto previous = shown_.find(*replaces);
        // An unknown id, or one of another page, is no error: the notification is shown as a new
        // one.
        if (previous == shown_.end() || previous->second.owner != call->origin().webview) replaces = 0;

        const WebViewId owner = call->origin().webview;
        // Everything is captured by value, as the job may run after show has returned.
        withCapabilities([this, call, owner, title = *title, body = *body, replaces = *replaces,
                          channel = *channel](bool ok) {
            if (!ok)
                return call->reject(QStringLiteral("no desktop notifications: nothing answers on the session bus as %1").arg(kService));
            const bool markup = capabilities_->contains(QStringLiteral("body-markup"));
            // Peer text is text: where the service reads markup, it must not find any.
            const QString text = markup ? cut(body, kBodyLimit).toHtmlEscaped() : cut(body, kBodyLimit);
            QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
            notify << (app() ? app()->info().name : QString()) << uint(replaces) << QStringLiteral("tovek")
                   << cut(title, kTitleLimit) << text
                   << QStringList{QStringLiteral("default"), QStringLiteral("打开")} << hints() << -1;
            auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(notify, kCallTimeoutMs), &listener_);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &listener_,
                             [this, watcher, call, owner, replaces, channel] {
                                 watcher->deleteLater();
                                 const QDBusPendingReply<uint> reply = *watcher;
                                 if (reply.isError())
                                     return call->reject(QStringLiteral("the notification was not shown: %1").arg(reply.error().message()));
                                 const uint id = reply.value();
                                 // The one replaced hears no more of its notification.
                                 for (const uint old : {replaces, id}) {
                                     const auto it = shown_.find(old);
                                     if (it == shown_.end()) continue;
                                     it->second.channel.post(QJsonObject{{"replaced", true}});
                                     shown_.erase(it);
                                 }
                                 shown_[id] = {owner, channel};
                                 call->resolve(double(id));
                             });
        });
    }

    void close(const CallPtr& call) {
        const auto id = u32Value(call->object().value(QStringLiteral("id")));
        if (!id) return call->reject(QStringLiteral("invalid args `id` for command close: expected a notification id"));
        const auto it = shown_.find(*id);
        // An unknown id, or another page's, changes nothing and still resolves, since the
        // notification may have closed while the call was on its way.
        if (it != shown_.end() && it->second.owner == call->origin().webview) {
            closeOnService(*id);
            shown_.erase(it);
        }
        call->resolve();
    }

    void closeOnService(uint id) {
        if (!bus().isConnected()) return;
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                              QStringLiteral("CloseNotification"));
        message << id;
        // Sent without waiting for a reply, so a failure goes unnoticed and the callers drop their
        // entries regardless.
        bus().send(message);
    }

    Listener listener_;
    std::optional<QStringList> capabilities_;
    // Holds jobs only while GetCapabilities is unanswered; withCapabilities relies on this to tell
    // whether to ask.
    std::vector<std::function<void(bool)>> waiting_;
    std::map<uint, Shown> shown_;
};

}  // namespace

std::unique_ptr<ServiceGroup> makeNotification() { return std::make_unique<NotificationGroup>(); }

}  // namespace host::services

#include "notification_group.moc"
