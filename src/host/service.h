// The contract between the host core and the service groups that pages call.
//
// A page call reaches a group as a Call, which is answered exactly once, from any thread.
// Groups reach the running application through HostApp.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace host {

using WebViewId = quint64;
using ResourceId = quint32;

// 8-bit RGBA, not premultiplied, rows top to bottom.
struct Image {
    quint32 width = 0;
    quint32 height = 0;
    QByteArray rgba;
};

// The merged allow and deny entries of the grants that admitted a call.
struct Scope {
    QJsonArray allow;
    QJsonArray deny;
};

// Where a call came from.
struct CallOrigin {
    WebViewId webview = 0;
    QString webviewLabel;
    QString windowLabel;
    QUrl pageUrl;
};

// A rejection the page decides on without reading its text: what kind of failure it is and,
// when a server answered, the HTTP status. It reaches the page as {message, kind, status};
// `message` is the text a plain rejection would carry.
struct Failure {
    // The server answered with a status outside 2xx.
    static constexpr const char* kStatus = "status";

    QString message;
    QString kind;
    int status = 0;

    QJsonObject toJson() const {
        QJsonObject out{{"message", message}, {"kind", kind}};
        if (status != 0) out.insert(QStringLiteral("status"), status);
        return out;
    }
};

class Call {
public:
    // ok=false: value holds the rejection text. Called at most once, on any thread.
    using Responder = std::function<void(bool ok, const QJsonValue& value)>;

    Call(QString name, QJsonValue args, CallOrigin origin, Responder responder)
        : name_(std::move(name)),
          args_(std::move(args)),
          origin_(std::move(origin)),
          responder_(std::move(responder)) {}

    // A call whose body is raw bytes rather than a JSON value.
    static std::shared_ptr<Call> withRawBody(QString name, QByteArray body, QJsonObject headers,
                                             CallOrigin origin, Responder responder) {
        auto call = std::make_shared<Call>(std::move(name), QJsonValue(), std::move(origin),
                                           std::move(responder));
        call->raw_ = std::move(body);
        call->headers_ = std::move(headers);
        return call;
    }

    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // The name as the page sent it, e.g. "window|show" or "get_user_info".
    const QString& name() const { return name_; }
    QString group() const { return name_.section('|', 0, 0); }
    QString operation() const { return name_.section('|', 1); }

    // The JSON arguments; an empty object when the page passed none. Undefined for a raw body.
    const QJsonValue& args() const { return args_; }
    QJsonObject object() const { return args_.toObject(); }
    const std::optional<QByteArray>& rawBody() const { return raw_; }
    const QJsonObject& headers() const { return headers_; }

    const CallOrigin& origin() const { return origin_; }
    const Scope& scope() const { return scope_; }
    void setScope(Scope scope) { scope_ = std::move(scope); }

    void resolve(const QJsonValue& value = QJsonValue::Null) { answer(true, value); }
    void reject(const QString& text) { answer(false, text); }
    void reject(const Failure& failure) { answer(false, failure.toJson()); }
    bool answered() const { return answered_.load(); }

private:
    void answer(bool ok, const QJsonValue& value) {
        if (answered_.exchange(true)) return;
        if (responder_) responder_(ok, value);
    }

    QString name_;
    QJsonValue args_;
    std::optional<QByteArray> raw_;
    QJsonObject headers_;
    CallOrigin origin_;
    Scope scope_;
    Responder responder_;
    std::atomic<bool> answered_{false};
};

using CallPtr = std::shared_ptr<Call>;

// An ordered message stream from the host to one page. Copies share the stream.
// post() may be called from any thread; it returns false once the page is gone.
class Channel {
public:
    using Sink = std::function<bool(const QJsonValue&)>;
    Channel() = default;
    Channel(quint32 id, WebViewId webview, Sink sink)
        : id_(id), webview_(webview), sink_(std::make_shared<Sink>(std::move(sink))) {}

    quint32 id() const { return id_; }
    WebViewId webview() const { return webview_; }
    bool valid() const { return sink_ != nullptr; }
    bool post(const QJsonValue& message) const { return sink_ && (*sink_)(message); }

private:
    quint32 id_ = 0;
    WebViewId webview_ = 0;
    std::shared_ptr<Sink> sink_;
};

class HostApp;

// One named group of operations ("http", "window", ...).
class ServiceGroup {
public:
    explicit ServiceGroup(QString name) : name_(std::move(name)) {}
    virtual ~ServiceGroup() = default;
    ServiceGroup(const ServiceGroup&) = delete;
    ServiceGroup& operator=(const ServiceGroup&) = delete;

    const QString& name() const { return name_; }

    // Runs once when the group joins a running application; an error text is fatal at start-up.
    virtual std::optional<QString> initialise(HostApp& app) {
        app_ = &app;
        return std::nullopt;
    }
    // An admitted call of this group, on the event-loop thread. Must answer, now or later.
    virtual void handle(const CallPtr& call) = 0;
    // The operations handle() answers: what a grant may name for this group.
    virtual QStringList operationNames() const = 0;
    // A web view is gone: drop what it held (registrations, channels, resources).
    virtual void webviewDestroyed(WebViewId) {}
    // The process is about to end.
    virtual void exiting() {}

protected:
    HostApp* app() const { return app_; }

private:
    QString name_;
    HostApp* app_ = nullptr;
};

struct AppDirs {
    QString config;
    QString data;
    QString localData;
    QString cache;
    QString log;
    QString resource;  // the folder that holds the executable
};

struct AppInfo {
    QString name;
    QString version;
    QString identifier;
};

class FsAllowList;

// The running application as groups and native commands reach it. Event-loop thread only,
// unless a member says otherwise.
class HostApp {
public:
    virtual ~HostApp() = default;

    virtual const AppInfo& info() const = 0;
    virtual const AppDirs& dirs() const = 0;

    // The channel a page passed as an argument ({"__channel": id}); nullopt when arg is not one.
    virtual std::optional<Channel> channel(const Call& call, const QJsonValue& arg) = 0;

    // Paths the user picked or dropped. Thread-safe.
    virtual FsAllowList& fsAllowList() = 0;

    // Per-web-view resource tables. Thread-safe.
    virtual ResourceId addImage(WebViewId webview, std::shared_ptr<const Image> image) = 0;
    virtual std::shared_ptr<const Image> image(WebViewId webview, ResourceId id) const = 0;
    virtual const Image* defaultWindowIcon() const = 0;

    // Cross-window events: to every listener of every window.
    virtual void emitEvent(const QString& event, const QJsonValue& payload) = 0;

    virtual QStringList windowLabels() const = 0;
    virtual QWidget* windowWidget(const QString& label) const = 0;
    // Shows, restores and focuses an open window; false when no window has that label.
    virtual bool showRestoreFocus(const QString& label) = 0;
    // Opens the configured first window again when it is gone, or brings it forward; false when
    // it cannot be opened.
    virtual bool reopenFirstWindow() { return false; }

    // Adds a group to the running application (the set-up step does this).
    virtual std::optional<QString> registerService(std::unique_ptr<ServiceGroup> group) = 0;
    virtual ServiceGroup* service(const QString& name) const = 0;

    // Ends the process after the host's exit handling.
    virtual void exit(int code) = 0;

    // Serves bytes to the program's own pages at a new, unguessable address of the app origin
    // (large pictures, which would cost far more as text on the bridge); the address, or an empty
    // one where nothing is served. Until withdrawn.
    virtual QString publish(const QByteArray& /*bytes*/, const QByteArray& /*contentType*/) { return {}; }
    virtual void withdraw(const QString& /*address*/) {}
};

}  // namespace host
