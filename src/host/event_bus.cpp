/*
 * Keeps the list of page listeners and sends each event, as ready-made JSON text, to those that
 * hear it. A second list holds events about a window until its creator hears them. Such an event
 * leaves that list when a matching listener hears it live, when replayFor hands it over, or when
 * either window goes. replayFor looks the listener up by id, so listen must come first.
 */
#include "event_bus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace host {

namespace {
// A value as JSON text, whatever its type.
QByteArray jsonText(const QJsonValue& value) {
    // QJsonDocument takes only an array or object at the top, so the value is wrapped in a list
    // and the brackets are cut off: the text hi gives ["hi"], 6 bytes, of which the middle 4
    // remain.
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return list.mid(1, list.size() - 2);
}

// What every delivery of one event holds: written once however many listeners hear it.
QByteArray eventFields(const QString& event, const QJsonValue& payload,
                       const std::optional<QString>& windowLabel) {
    QByteArray fields = "\"event\":" + jsonText(event);
    // An undefined payload leaves the field out, while a null one is written as null.
    if (!payload.isUndefined()) fields += ",\"payload\":" + jsonText(payload);
    if (windowLabel) fields += ",\"windowLabel\":" + jsonText(*windowLabel);
    return fields;
}
}  // namespace

quint64 EventBus::listen(WebViewId webview, const QString& windowLabel, const QString& event,
                         const std::optional<QString>& target, quint32 handler) {
    const quint64 id = nextListener_++;
    listeners_.push_back({id, event, webview, windowLabel, target, handler});
    return id;
}

void EventBus::unlisten(WebViewId webview, const QString& event, quint64 id) {
    // All three must match, so a page cannot remove another web view's listener by passing its id.
    std::erase_if(listeners_, [&](const Listener& l) {
        return l.id == id && l.event == event && l.webview == webview;
    });
}

void EventBus::dropListeners(WebViewId webview) {
    std::erase_if(listeners_, [webview](const Listener& l) { return l.webview == webview; });
}

void EventBus::keepForCreator(WebViewId creator, const QString& event, const QString& label,
                              const QJsonValue& payload) {
    // Appended at the end, so replayFor, which searches from the front, finds the oldest first.
    replays_.push_back({creator, event, label, payload});
}

void EventBus::replayFor(WebViewId webview, quint64 listenerId) {
    const auto lit = std::find_if(listeners_.begin(), listeners_.end(),
                                  [&](const Listener& l) { return l.id == listenerId; });
    if (lit == listeners_.end()) return;
    const Listener listener = *lit;
    for (auto it = replays_.begin(); it != replays_.end(); ++it) {
        if (it->creator != webview || it->event != listener.event) continue;
        if (listener.target && *listener.target != it->label) continue;
        // Copied out because erase destroys the element and invalidates the iterator; the return
        // below ends the loop before it is used again.
        const Replay r = *it;
        replays_.erase(it);
        deliver(listener, eventFields(r.event, r.payload, r.label));
        return;
    }
}

void EventBus::windowGone(WebViewId webview, const QString& label) {
    dropListeners(webview);
    std::erase_if(replays_,
                  [&](const Replay& r) { return r.creator == webview || r.label == label; });
}

void EventBus::deliver(const Listener& l, const QByteArray& fields) {
    // {"t":"cb","id":<handler>,"v":{"id":<listener>,"event":…,"payload":…,"windowLabel":…}}
    deliver_(l.webview, "{\"t\":\"cb\",\"id\":" + QByteArray::number(l.handler) +
                            ",\"v\":{\"id\":" + QByteArray::number(l.id) + ',' + fields + "}}");
}

// For target "b", a listener set on "b" hears the event, and so does one without a target living
// in "b"; one living in "b" but set on "a" does not.
bool EventBus::hears(const Listener& l, const QString& event,
                     const std::optional<QString>& target) {
    if (l.event != event) return false;
    // A targeted event reaches the listeners for that window, and the listeners of any window
    // that live in it.
    return !target || (l.target ? *l.target == *target : l.windowLabel == *target);
}

bool EventBus::heard(const QString& event, const QString& target) const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [&](const Listener& l) { return hears(l, event, target); });
}

void EventBus::emitTo(const QString& event, const QJsonValue& payload,
                      const std::optional<QString>& target,
                      const std::optional<QString>& windowLabel) {
    QByteArray fields;
    // A delivery only queues a message for a page: nothing here changes the list.
    for (const Listener& l : listeners_) {
        if (!hears(l, event, target)) continue;
        // A listener that hears it live needs no replay.
        if (!replays_.empty()) std::erase_if(replays_, [&](const Replay& r) {
            // An event sent without windowLabel drops no kept event, and a listener set on another
            // window leaves it in place.
            return r.creator == l.webview && r.event == event && windowLabel &&
                   r.label == *windowLabel && (!l.target || *l.target == r.label);
        });
        // Built at the first listener that hears the event, so an unheard event is never
        // serialized; once built it is never empty.
        if (fields.isEmpty()) fields = eventFields(event, payload, windowLabel);
        deliver(l, fields);
    }
}

}  // namespace host
