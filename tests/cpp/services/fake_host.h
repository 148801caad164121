// A stand-in for the running application: records what groups post on channels, holds the
// allow-list and image tables, and drives calls through the event loop until they answer.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <map>
#include <mutex>
#include <ostream>
#include <set>

#include "host/fs_allow_list.h"
#include "host/service.h"
#include "../support/wait_for.h"

// Readable QString and JSON values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace fake {

using host::CallPtr;
using host::WebViewId;

// Provides an in-memory host and the helpers that carry one call from its arguments to its answer.
// makeCall builds a host::Call whose reply callback fills a shared Answer, the group's handle
// receives that call, and wait polls the Answer until it is done or time runs out, then copies it
// into a Result. Host meanwhile keeps what groups send to it, and its mutex covers channel
// messages, events, closed pages and images, so these can be used from several threads.
struct Answer {
    std::mutex mutex;
    bool done = false;
    bool ok = false;
    QJsonValue value;
};
using AnswerPtr = std::shared_ptr<Answer>;

class Host final : public host::HostApp {
  public:
    // These are just path names below the temporary directory. Nothing creates the folders here,
    // so a test that needs one makes it first.
    Host() {
        info_ = {QStringLiteral("托维"), QStringLiteral("0.0.1"), QStringLiteral("com.velumo")};
        const QString root = dir_.path();
        dirs_ = {root + "/config", root + "/data", root + "/local",
                 root + "/cache",  root + "/log",  root + "/resource"};
    }

    const host::AppInfo& info() const override { return info_; }
    const host::AppDirs& dirs() const override { return dirs_; }

    std::optional<host::Channel> channel(const host::Call& call, const QJsonValue& arg) override {
        // An argument such as {"__channel": 7} gives channel 7; anything that is not an object
        // with a numeric __channel gives no channel.
        if (!arg.isObject() || !arg.toObject().value("__channel").isDouble()) return std::nullopt;
        const quint32 id = arg.toObject().value("__channel").toInt();
        const WebViewId webview = call.origin().webview;
        // The sender keeps a pointer to this host, so the host must outlive the channels it hands
        // out. It returns false once the page that made the call is closed.
        return host::Channel(id, webview, [this, id, webview](const QJsonValue& message) {
            std::lock_guard lock(mutex_);
            if (gone_.count(webview)) return false;
            // Messages are filed by channel id alone, so tests with several pages need distinct
            // ids to tell them apart.
            messages_[id].push_back(message);
            return true;
        });
    }

    host::FsAllowList& fsAllowList() override { return allow_; }

    host::ResourceId addImage(WebViewId webview,
                              std::shared_ptr<const host::Image> image) override {
        std::lock_guard lock(mutex_);
        // One counter serves all pages, but an image is found again only with the page it was
        // added for.
        const host::ResourceId id = nextImage_++;
        images_[{webview, id}] = std::move(image);
        return id;
    }
    std::shared_ptr<const host::Image> image(WebViewId webview,
                                             host::ResourceId id) const override {
        std::lock_guard lock(mutex_);
        auto it = images_.find({webview, id});
        // An unknown pair gives a null pointer. Otherwise the caller shares ownership of the
        // image.
        return it == images_.end() ? nullptr : it->second;
    }
    const host::Image* defaultWindowIcon() const override { return nullptr; }
    void emitEvent(const QString& event, const QJsonValue& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({event, payload});
    }
    QStringList windowLabels() const override { return {}; }
    QWidget* windowWidget(const QString&) const override { return nullptr; }
    bool showRestoreFocus(const QString&) override { return false; }
    // The group handed over is destroyed, not kept, which is why service() finds none.
    std::optional<QString> registerService(std::unique_ptr<host::ServiceGroup>) override {
        return std::nullopt;
    }
    host::ServiceGroup* service(const QString&) const override { return nullptr; }
    void exit(int) override {}

    // What is served at an address of the app origin, by address.
    std::map<QString, QByteArray> published;
    QString publish(const QByteArray& bytes, const QByteArray&) override {
        // The counter is raised before use, so the first address ends in 1 and no address is given
        // out twice, even after a withdrawal.
        const QString address = QStringLiteral("tovek://app/.published/%1").arg(++lastPublished_);
        published[address] = bytes;
        return address;
    }
    void withdraw(const QString& address) override { published.erase(address); }

    // What arrived on a channel so far.
    std::vector<QJsonValue> messages(quint32 channel) {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller can read it without the lock. A channel that has received
        // nothing yet gives an empty list.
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
        // Takes the same lock as the senders, so nothing more is recorded for this page once
        // closePage has returned.
        gone_.insert(webview);
    }

    QString root() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    host::AppInfo info_;
    host::AppDirs dirs_;
    host::FsAllowList allow_;
    // Mutable because image() is const and still has to lock.
    mutable std::mutex mutex_;
    std::map<quint32, std::vector<QJsonValue>> messages_;
    std::vector<std::pair<QString, QJsonValue>> events_;
    std::set<WebViewId> gone_;
    std::map<std::pair<WebViewId, host::ResourceId>, std::shared_ptr<const host::Image>> images_;
    host::ResourceId nextImage_ = 1;
    int lastPublished_ = 0;
};

// The id becomes a double because QJsonValue has no constructor for unsigned integers.
inline QJsonObject channelArg(quint32 id) { return QJsonObject{{"__channel", double(id)}}; }

inline CallPtr makeCall(const QString& name, const QJsonValue& args, AnswerPtr* answer,
                        WebViewId webview = 1, host::Scope scope = {}) {
    auto a = std::make_shared<Answer>();
    *answer = a;
    host::CallOrigin origin{webview, "main", "main", QUrl("tovek://localhost/index.html")};
    // The callback holds its own share of the Answer, so a reply that comes after wait has given
    // up still writes to live memory. All three fields are set under one lock, so a reader never
    // sees done without the result.
    auto call = std::make_shared<host::Call>(name, args, origin, [a](bool ok, const QJsonValue& v) {
        std::lock_guard lock(a->mutex);
        a->done = true;
        a->ok = ok;
        a->value = v;
    });
    call->setScope(std::move(scope));
    return call;
}

struct Result {
    bool answered = false;
    bool ok = false;
    QJsonValue value;
    // A failed call carries its message as the value. A call that was never answered has a null
    // value and gives an empty string, so check answered to tell the two apart.
    QString error() const { return ok ? QString() : value.toString(); }
};

inline Result wait(const AnswerPtr& a, int ms = 10000) {
    const bool done = waitFor(
        [&] {
            // The lock is held just for the look at done and released between polls, so that the
            // reply callback can get in.
            std::lock_guard lock(a->mutex);
            return a->done;
        },
        ms);
    std::lock_guard lock(a->mutex);
    return {done, a->ok, a->value};
}

// Sends one call to a group and waits for its answer.
inline Result invoke(host::ServiceGroup& group, const QString& name, const QJsonValue& args,
                     WebViewId webview = 1, host::Scope scope = {}) {
    AnswerPtr answer;
    group.handle(makeCall(name, args, &answer, webview, std::move(scope)));
    return wait(answer);
}

// Allows both web schemes, each with a general pattern and one that spells out a port; the second
// list stays empty.
inline host::Scope httpScope() {
    return {QJsonArray{QJsonObject{{"url", "http://**"}}, QJsonObject{{"url", "https://**"}},
                       QJsonObject{{"url", "http://*:*"}}, QJsonObject{{"url", "https://*:*"}}},
            QJsonArray{}};
}

}  // namespace fake
