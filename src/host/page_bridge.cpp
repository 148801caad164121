#include "page_bridge.h"

#include <QJsonDocument>

#include "window_host.h"

namespace host {

namespace {
// A batch stops growing here (a larger message goes alone): the page reads a batch in one task,
// and its input waits for that task to end.
constexpr qsizetype kBatchBytes = 256 * 1024;
}  // namespace

bool PageLink::post(const QJsonObject& message) {
    return postJson(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

bool PageLink::postJson(QByteArray message) {
    std::lock_guard lock(mutex_);
    if (!bridge_) return false;
    pending_.push_back(std::move(message));
    if (!scheduled_) {
        scheduled_ = true;
        scheduleFlush();
    }
    return true;
}

void PageLink::scheduleFlush() {
    QMetaObject::invokeMethod(
        bridge_, [link = weak_from_this()] { if (auto l = link.lock()) l->flush(); },
        Qt::QueuedConnection);
}

// On the bridge's thread: one batch; what is left goes in a later turn of the event loop, so that
// input and other work get their turn between batches.
void PageLink::flush() {
    PageBridge* bridge = nullptr;
    QByteArray batch("[");
    {
        std::lock_guard lock(mutex_);
        bridge = bridge_;
        if (!bridge) return;
        while (!pending_.empty() &&
               (batch.size() == 1 || batch.size() + pending_.front().size() < kBatchBytes)) {
            if (batch.size() > 1) batch += ',';
            batch += pending_.front();
            pending_.pop_front();
        }
        if (pending_.empty())
            scheduled_ = false;
        else
            scheduleFlush();
    }
    batch += ']';
    // Unlocked: whatever the emission sets off may post to this page again. The bridge goes only
    // on this thread, so it is still there.
    emit bridge->message(QString::fromUtf8(batch));
}

void PageLink::close() {
    std::lock_guard lock(mutex_);
    bridge_ = nullptr;
    pending_.clear();
}

bool PageLink::alive() const {
    std::lock_guard lock(mutex_);
    return bridge_ != nullptr;
}

PageBridge::PageBridge(WindowHost& host, HostWindow& window) : host_(host), window_(window) {}

void PageBridge::invoke(double id, const QString& cmd, const QString& body, const QString& headers,
                        bool raw) {
    host_.handleInvoke(window_, id, cmd, body, headers, raw);
}

QString PageBridge::hello() { return host_.helloFrom(window_); }

}  // namespace host
