#include "page_bridge.h"

#include <QJsonDocument>
#include <QThread>

#include "application.h"

namespace host {

bool PageLink::post(const QJsonObject& message) {
    std::lock_guard lock(mutex_);
    if (!bridge_) return false;
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    if (QThread::currentThread() == bridge_->thread()) {
        emit bridge_->message(text);
    } else {
        PageBridge* b = bridge_;
        QMetaObject::invokeMethod(
            b, [b, text] { emit b->message(text); }, Qt::QueuedConnection);
    }
    return true;
}

void PageLink::close() {
    std::lock_guard lock(mutex_);
    bridge_ = nullptr;
}

bool PageLink::alive() const {
    std::lock_guard lock(mutex_);
    return bridge_ != nullptr;
}

PageBridge::PageBridge(Application& app, HostWindow& window) : app_(app), window_(window) {}

void PageBridge::invoke(double id, const QString& cmd, const QString& body, const QString& headers,
                        bool raw) {
    app_.handleInvoke(window_, id, cmd, body, headers, raw);
}

QString PageBridge::hello() { return app_.helloFrom(window_); }

}  // namespace host
