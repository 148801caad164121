// A stand-in for the running application, for the tests of the service groups, the native
// commands and the tray: records the events emitted, what groups post on channels, the windows
// brought forward and the bytes published; holds the allow-list, the image tables and the
// groups registered; and drives calls through the event loop until they answer.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>
#include <mutex>
#include <ostream>
#include <set>

#include "host/fs_allow_list.h"
#include "host/service.h"
#include "wait_for.h"

// Readable QString and JSON values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace fake {

using host::CallPtr;
using host::WebViewId;

class Host final : public host::HostApp {
  public:
    Host() {
        const QString root = dir_.path();
        appDirs = {root + "/config", root + "/data", root + "/local",
                   root + "/cache",  root + "/log",  root + "/resource"};
    }

    // What the groups read; tests may change them.
    host::AppInfo appInfo{QStringLiteral("托维"), QStringLiteral("0.0.1"), QStringLiteral("com.velumo")};
    host::AppDirs appDirs;  // in a temporary folder of the test's own
    std::optional<host::Image> icon;
    QStringList labels;  // the open windows

    // What was asked of the application.
    std::vector<QString> broughtForward;
    int firstWindowReopened = 0;
    std::map<QString, std::pair<QByteArray, QByteArray>> published;  // bytes and type, by address

    const host::AppInfo& info() const override { return appInfo; }
    const host::AppDirs& dirs() const override { return appDirs; }

    std::optional<host::Channel> channel(const host::Call& call, const QJsonValue& arg) override {
        if (!arg.isObject() || !arg.toObject().value("__channel").isDouble()) return std::nullopt;
        const quint32 id = arg.toObject().value("__channel").toInt();
        const WebViewId webview = call.origin().webview;
        return host::Channel(id, webview, [this, id, webview](const QJsonValue& message) {
            std::lock_guard lock(mutex_);
            if (gone_.count(webview)) return false;
            messages_[id].push_back(message);
            return true;
        });
    }

    host::FsAllowList& fsAllowList() override { return allow_; }

    host::ResourceId addImage(WebViewId webview,
                              std::shared_ptr<const host::Image> image) override {
        std::lock_guard lock(mutex_);
        const host::ResourceId id = nextImage_++;
        images_[{webview, id}] = std::move(image);
        return id;
    }
    std::shared_ptr<const host::Image> image(WebViewId webview,
                                             host::ResourceId id) const override {
        std::lock_guard lock(mutex_);
        auto it = images_.find({webview, id});
        return it == images_.end() ? nullptr : it->second;
    }
    const host::Image* defaultWindowIcon() const override { return icon ? &*icon : nullptr; }

    void emitEvent(const QString& event, const QJsonValue& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({event, payload});
    }
    QStringList windowLabels() const override { return labels; }
    QWidget* windowWidget(const QString&) const override { return nullptr; }
    bool showRestoreFocus(const QString& label) override {
        if (!labels.contains(label)) return false;
        broughtForward.push_back(label);
        return true;
    }
    bool reopenFirstWindow() override {
        ++firstWindowReopened;
        return true;
    }

    std::optional<QString> registerService(std::unique_ptr<host::ServiceGroup> group) override {
        if (auto error = group->initialise(*this)) return error;
        groups_[group->name()] = std::move(group);
        return std::nullopt;
    }
    host::ServiceGroup* service(const QString& name) const override {
        const auto it = groups_.find(name);
        return it == groups_.end() ? nullptr : it->second.get();
    }
    void exit(int) override {}

    QString publish(const QByteArray& bytes, const QByteArray& contentType) override {
        const QString address = QStringLiteral("tovek://app/.published/%1").arg(++lastPublished_);
        published[address] = {bytes, contentType};
        return address;
    }
    void withdraw(const QString& address) override { published.erase(address); }

    // What arrived on a channel so far.
    std::vector<QJsonValue> messages(quint32 channel) {
        std::lock_guard lock(mutex_);
        return messages_[channel];
    }
    size_t count(quint32 channel) { return messages(channel).size(); }
    // The events emitted to every window so far.
    std::vector<std::pair<QString, QJsonValue>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The page of a web view is gone: its channels refuse further messages.
    void closePage(WebViewId webview) {
        std::lock_guard lock(mutex_);
        gone_.insert(webview);
    }

    QString root() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    host::FsAllowList allow_;
    mutable std::mutex mutex_;
    std::map<quint32, std::vector<QJsonValue>> messages_;
    std::vector<std::pair<QString, QJsonValue>> events_;
    std::set<WebViewId> gone_;
    std::map<std::pair<WebViewId, host::ResourceId>, std::shared_ptr<const host::Image>> images_;
    host::ResourceId nextImage_ = 1;
    int lastPublished_ = 0;
    std::map<QString, std::unique_ptr<host::ServiceGroup>> groups_;
};

// The answer a call received, as it stands.
struct Result {
    bool answered = false;
    bool ok = false;
    QJsonValue value;
    // The rejection's text, plain or the `message` of a structured one.
    QString error() const {
        if (ok) return QString();
        return value.isObject() ? value[QLatin1String("message")].toString() : value.toString();
    }
};

// Shared with the call's responder, which may run on another thread.
struct Answer {
    std::mutex mutex;
    bool done = false;
    bool ok = false;
    QJsonValue value;
};
using AnswerPtr = std::shared_ptr<Answer>;

inline QJsonObject channelArg(quint32 id) { return QJsonObject{{"__channel", double(id)}}; }

// A call from the page of a web view in the window `label`.
inline CallPtr makeCall(const QString& name, const QJsonValue& args, AnswerPtr* answer,
                        WebViewId webview = 1, host::Scope scope = {},
                        const QString& label = QStringLiteral("main")) {
    auto a = std::make_shared<Answer>();
    *answer = a;
    host::CallOrigin origin{webview, label, label, QUrl("tovek://localhost/index.html")};
    auto call = std::make_shared<host::Call>(name, args, origin, [a](bool ok, const QJsonValue& v) {
        std::lock_guard lock(a->mutex);
        a->done = true;
        a->ok = ok;
        a->value = v;
    });
    call->setScope(std::move(scope));
    return call;
}

// The answer so far, without waiting.
inline Result now(const AnswerPtr& a) {
    std::lock_guard lock(a->mutex);
    return {a->done, a->ok, a->value};
}

inline Result wait(const AnswerPtr& a, int ms = 10000) {
    waitFor([&] { return now(a).answered; }, ms);
    return now(a);
}

// Sends one call to a group and waits for its answer.
inline Result invoke(host::ServiceGroup& group, const QString& name, const QJsonValue& args,
                     WebViewId webview = 1, host::Scope scope = {}) {
    AnswerPtr answer;
    group.handle(makeCall(name, args, &answer, webview, std::move(scope)));
    return wait(answer);
}

inline host::Scope httpScope() {
    return {QJsonArray{QJsonObject{{"url", "http://**"}}, QJsonObject{{"url", "https://**"}},
                       QJsonObject{{"url", "http://*:*"}}, QJsonObject{{"url", "https://*:*"}}},
            QJsonArray{}};
}

// A JSON value written as text, so that tests can give arguments exactly as a page sends them.
inline QJsonValue json(const char* text) {
    const QByteArray wrapped = QByteArray("[") + text + "]";
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

}  // namespace fake
