// A HostApp that records what the native commands and the tray do to it.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <map>
#include <mutex>
#include <vector>

#include "host/fs_allow_list.h"
#include "host/service.h"

namespace native_test {

struct Emitted {
    QString event;
    QJsonValue payload;
};

// The lock covers only the image tables and their id counter. The recording members are plain
// containers, so tests must not read them while another thread may still be writing.
class FakeApp : public host::HostApp {
public:
    host::AppInfo appInfo{"tovek", "0.0.1", "com.tovek.test"};
    host::AppDirs appDirs;
    std::optional<host::Image> icon;
    QStringList labels;
    std::vector<Emitted> emitted;
    std::vector<QString> broughtForward;
    int firstWindowReopened = 0;

    const host::AppInfo& info() const override { return appInfo; }
    const host::AppDirs& dirs() const override { return appDirs; }
    std::optional<host::Channel> channel(const host::Call&, const QJsonValue&) override { return std::nullopt; }
    // There is no list to return a reference to, so code under test that asks for it ends the
    // whole test process.
    host::FsAllowList& fsAllowList() override { std::abort(); }

    host::ResourceId addImage(host::WebViewId webview, std::shared_ptr<const host::Image> image) override {
        std::lock_guard guard(lock_);
        // One counter serves all web views and starts at 1, so an id is never shared between two
        // tables.
        const host::ResourceId id = ++lastId_;
        images_[webview][id] = std::move(image);
        return id;
    }
    // Null for an unknown web view as well as for an unknown id. The caller shares ownership, so
    // the image outlives the lock.
    std::shared_ptr<const host::Image> image(host::WebViewId webview, host::ResourceId id) const override {
        std::lock_guard guard(lock_);
        const auto table = images_.find(webview);
        if (table == images_.end()) return nullptr;
        const auto it = table->second.find(id);
        return it == table->second.end() ? nullptr : it->second;
    }
    // Points into the optional above, so the pointer is no longer valid once a test resets the
    // icon.
    const host::Image* defaultWindowIcon() const override { return icon ? &*icon : nullptr; }

    void emitEvent(const QString& event, const QJsonValue& payload) override {
        emitted.push_back({event, payload});
    }
    QStringList windowLabels() const override { return labels; }
    QWidget* windowWidget(const QString&) const override { return nullptr; }
    // A label counts as an open window only if the test put it in labels; otherwise nothing is
    // recorded.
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
        // The group is stored only after it has initialised, so it cannot find itself through
        // service() during that step. On an error it is destroyed on return.
        if (auto error = group->initialise(*this)) return error;
        // A group with a name already in use replaces the earlier one.
        groups_[group->name()] = std::move(group);
        return std::nullopt;
    }
    host::ServiceGroup* service(const QString& name) const override {
        const auto it = groups_.find(name);
        return it == groups_.end() ? nullptr : it->second.get();
    }
    void exit(int) override {}

    // What is served, by address.
    std::map<QString, std::pair<QByteArray, QByteArray>> published;
    QString publish(const QByteArray& bytes, const QByteArray& contentType) override {
        // The counter only goes up, so an address is not reused after being withdrawn; the first
        // ends in 1.
        const QString address = QStringLiteral("tovek://app/.published/%1").arg(++lastPublished_);
        published[address] = {bytes, contentType};
        return address;
    }
    void withdraw(const QString& address) override { published.erase(address); }

private:
    int lastPublished_ = 0;
    // Mutable so that the const lookup can lock it too.
    mutable std::mutex lock_;
    host::ResourceId lastId_ = 0;
    std::map<host::WebViewId, std::map<host::ResourceId, std::shared_ptr<const host::Image>>> images_;
    std::map<QString, std::unique_ptr<host::ServiceGroup>> groups_;
};

// The answer a call received.
struct Answer {
    bool answered = false;
    bool ok = false;
    QJsonValue value;
};

// The callback keeps a reference to the answer, so the answer must outlive the call and any reply
// sent later. A second reply would overwrite the first.
inline host::CallPtr makeCall(const QString& name, const QJsonValue& args, Answer& answer,
                              host::WebViewId webview = 1, const QString& label = "home") {
    host::CallOrigin origin{webview, label, label, QUrl("tovek://localhost/")};
    return std::make_shared<host::Call>(name, args, origin, [&answer](bool ok, const QJsonValue& v) {
        answer.answered = true;
        answer.ok = ok;
        answer.value = v;
    });
}

// A JSON value written as text, so that tests can give arguments exactly as a page sends them.
inline QJsonValue json(const char* text) {
    // QJsonDocument takes only an array or object at the top level, so the text is wrapped: "null"
    // becomes "[null]" and its first element is returned. Text that does not parse gives an
    // undefined value.
    const QByteArray wrapped = QByteArray("[") + text + "]";
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

}  // namespace native_test
