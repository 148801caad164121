// Events between pages: who listens to what, the deliveries, and the events about a new window
// that its creator can listen for only after they happened.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "service.h"

namespace host {

class EventBus {
  public:
    // Posts one delivery, as JSON text, to the page of a web view.
    using Deliver = std::function<void(WebViewId webview, const QByteArray& message)>;
    explicit EventBus(Deliver deliver) : deliver_(std::move(deliver)) {}

    // windowLabel: where the listener lives. target: the window whose events it hears (nullopt:
    // every event of that name sent to all, and those sent to the window it lives in).
    quint64 listen(WebViewId webview, const QString& windowLabel, const QString& event,
                   const std::optional<QString>& target, quint32 handler);
    void unlisten(WebViewId webview, const QString& event, quint64 id);
    // Every listener of a web view (its page is gone or a new document replaced it).
    void dropListeners(WebViewId webview);

    // target: deliver only to listeners of that window; nullopt: to every listener.
    // windowLabel: the window the event is about, told to the listeners.
    void emitTo(const QString& event, const QJsonValue& payload,
                const std::optional<QString>& target, const std::optional<QString>& windowLabel);
    // Whether any listener hears an event sent to that window.
    bool heard(const QString& event, const QString& target) const;

    // Keeps an event about the window `label` for the web view that created it, until a listener
    // of the creator hears it live or listens later (replayFor).
    void keepForCreator(WebViewId creator, const QString& event, const QString& label,
                        const QJsonValue& payload);
    // Hands a new listener the oldest kept event it hears, once.
    void replayFor(WebViewId webview, quint64 listenerId);
    // A window is gone: its listeners, the events kept for it as creator and those about it.
    void windowGone(WebViewId webview, const QString& label);

  private:
    struct Listener {
        quint64 id;
        QString event;
        WebViewId webview;
        QString windowLabel;  // where the listener lives
        std::optional<QString> target;
        quint32 handler;
    };
    struct Replay {
        WebViewId creator;
        QString event;
        QString label;
        QJsonValue payload;
    };

    // Whether a listener hears an event sent to target (nullopt: to every listener).
    static bool hears(const Listener& l, const QString& event, const std::optional<QString>& target);
    // fields: the event's part of the delivery, written once however many listeners hear it.
    void deliver(const Listener& l, const QByteArray& fields);

    Deliver deliver_;
    std::vector<Listener> listeners_;
    std::vector<Replay> replays_;
    quint64 nextListener_ = 1;
};

}  // namespace host
