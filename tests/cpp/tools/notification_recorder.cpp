// A stand-in for the desktop's notification service on a session bus the test started: it owns
// org.freedesktop.Notifications, answers as a service that reads body markup, and writes every
// call it gets as one JSON line on standard output ({"call": "Notify", ...}). Lines on standard
// input act as the user would: "click <id>" invokes the default action, "dismiss <id>" closes.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace {

// Compact JSON contains no line breaks, so each record is exactly one line. The flush matters
// because stdout is block-buffered when it is a pipe, and a reading test would otherwise wait for
// lines still held here.
void record(const QJsonObject& line) {
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Qt exports the public slots as D-Bus methods under the interface named in Q_CLASSINFO, so their
// names and parameter types are the wire contract. emitSignal() is kept out of the slots section
// and is therefore not callable over the bus.
class Service final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    using QObject::QObject;

  public slots:
    QStringList GetCapabilities() {
        record({{"call", "GetCapabilities"}});
        return {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};
    }
    // QtDBus sends the return value as the first output argument and the non-const references
    // after it, in order.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("tovek tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("notification-recorder");
    }
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout) {
        // A replacement keeps the id it names, and other calls count up from 1: replacesId 0, 0, 1
        // gives the ids 1, 2, 1.
        const uint id = replacesId != 0 ? replacesId : ++last_;
        record({{"call", "Notify"},
                {"id", double(id)},
                {"appName", appName},
                {"replacesId", double(replacesId)},
                {"appIcon", appIcon},
                {"summary", summary},
                {"body", body},
                {"actions", QJsonArray::fromStringList(actions)},
                {"hints", QJsonArray::fromStringList(hints.keys())},
                {"expireTimeout", expireTimeout}});
        return id;
    }
    void CloseNotification(uint id) {
        record({{"call", "CloseNotification"}, {"id", double(id)}});
        // Reason 3 means closed by a call, while the 2 sent for "dismiss" means closed by the
        // user. The `u` suffix keeps the argument an unsigned D-Bus integer, as the signal's
        // signature requires.
        emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
    }

  public:
    void emitSignal(const QString& name, const QVariantList& args) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
        signal.setArguments(args);
        QDBusConnection::sessionBus().send(signal);
    }

  private:
    uint last_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Service service;
    // The object is registered before the name, so a client that sees the name appear already
    // finds the methods behind it. Registering the name fails if another service holds it.
    if (!bus.isConnected() ||
        !bus.registerObject(kPath, &service, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "notification_recorder: cannot serve on the session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    // Written once the name is owned, so a test can wait for this line before it sends
    // notifications.
    record({{"ready", true}});
    // Watching stdin from the event loop lets one thread serve both the bus and the test's
    // commands.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        // One byte is held back for the terminator written below.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        // End of input ends the program, so a test can stop the recorder by closing its stdin.
        if (n <= 0) return app.quit();
        buffer[n] = 0;
        // One read may bring several commands, and each line is handled in turn; a line that is
        // not exactly two words is skipped.
        for (const QString& line : QString::fromUtf8(buffer).split('\n', Qt::SkipEmptyParts)) {
            const QStringList words = line.split(' ', Qt::SkipEmptyParts);
            if (words.size() != 2) continue;
            const uint id = words[1].toUInt();
            if (words[0] == u"click") {
                service.emitSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")});
            } else if (words[0] == u"dismiss") {
                service.emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
            }
        }
    });
    return app.exec();
}

#include "notification_recorder.moc"
