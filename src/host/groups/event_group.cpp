// "event": pages listen for and send events to each other, through the application's bus.
#include "host/call_args.h"
#include "host/own_groups.h"
#include "own_group.h"

namespace host::groups {
namespace {

// The window an event is for: nullopt for every window ("Any", or none given); ok false when
// the target is none of the forms pages send.
std::optional<QString> targetLabel(const QJsonValue& target, bool& ok) {
    // A nullopt result has two meanings, so callers must look at ok before using it. {"kind":
    // "Any"} gives nullopt with ok true, even when a label is present; any other object with a
    // text label gives that label, whatever its kind. A number or an array turns into an empty
    // object, finds no label and ends with ok false.
    ok = true;
    if (target.isUndefined() || target.isNull()) return std::nullopt;
    if (target.isString()) return target.toString();
    const QJsonObject o = target.toObject();
    const QString kind = o.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("Any")) return std::nullopt;
    if (o.value(QStringLiteral("label")).isString())
        return o.value(QStringLiteral("label")).toString();
    ok = false;
    return std::nullopt;
}

class EventGroup final : public TableGroup<EventGroup> {
  public:
    static constexpr const char* kName = "event";
    using TableGroup::TableGroup;

    using Named = void (EventGroup::*)(const CallPtr&, const QString& event);
    // Every operation names an event: one pages may use, or the call is refused.
    static std::function<void(EventGroup&, const CallPtr&)> named(Named op) {
        // The wrapper does the name check in one place, so the member functions below can take the
        // event as valid. An event that is missing or not text reads as an empty string and goes
        // through the same check.
        return [op](EventGroup& g, const CallPtr& call) {
            const QString event = call->object().value(QStringLiteral("event")).toString();
            if (!validEventName(event))
                return call->reject(
                    QStringLiteral("Event name must include only alphanumeric characters, `-`, "
                                   "`/`, `:` and `_`."));
            (g.*op)(call, event);
        };
    }

    static const Operations<EventGroup>& operations() {
        static const Operations<EventGroup> table = {
            {"listen", named(&EventGroup::listen)},
            {"unlisten", named(&EventGroup::unlisten)},
            {"emit", named(&EventGroup::emitToAll)},
            {"emit_to", named(&EventGroup::emitTo)},
        };
        return table;
    }

  private:
    void listen(const CallPtr& call, const QString& event) {
        HostWindow* self = caller(call);
        // A listener belongs to a window, by its webview id and label, so a call whose window
        // cannot be found has nothing to register under.
        if (!self) return call->reject(QStringLiteral("window not found"));
        const QJsonObject a = call->object();
        bool ok = true;
        const auto target = targetLabel(a.value(QStringLiteral("target")), ok);
        const auto handler = u32Value(a.value(QStringLiteral("handler")));
        // The handler is tested for being present, not for its number; it is dereferenced only
        // after this check.
        if (!ok || !handler)
            return call->reject(QStringLiteral("invalid args for command event|listen"));
        const quint64 id =
            app_.bus().listen(self->webviewId(), self->label(), event, target, *handler);
        // The page gets its listener id before the replay for that listener starts. In the other
        // order an event could be delivered under an id the page has not been told yet. The id
        // travels as a double because JSON numbers are doubles here, exact for whole numbers up to
        // 2^53.
        call->resolve(double(id));
        app_.bus().replayFor(self->webviewId(), id);
    }

    void unlisten(const CallPtr& call, const QString& event) {
        HostWindow* self = caller(call);
        if (!self) return call->reject(QStringLiteral("window not found"));
        const QJsonValue id = call->object().value(QStringLiteral("eventId"));
        if (!id.isDouble())
            return call->reject(QStringLiteral("invalid args for command event|unlisten"));
        app_.bus().unlisten(self->webviewId(), event, quint64(id.toDouble()));
        call->resolve();
    }

    void emitToAll(const CallPtr& call, const QString& event) {
        // Neither a window nor a target is given, which is how an event goes to everyone. The
        // calling window is not looked up, so this works without one, and a missing payload is
        // passed on as an undefined value.
        app_.bus().emitTo(event, call->object().value(QStringLiteral("payload")), std::nullopt,
                          std::nullopt);
        call->resolve();
    }

    void emitTo(const CallPtr& call, const QString& event) {
        const QJsonObject a = call->object();
        bool ok = true;
        const auto target = targetLabel(a.value(QStringLiteral("target")), ok);
        // This has to come before the bus call: a malformed target also yields nullopt, and would
        // otherwise be sent to every window.
        if (!ok) return call->reject(QStringLiteral("invalid args for command event|emit_to"));
        // The one label fills both optional arguments. For a target of "Any" both are nullopt, so
        // the call becomes the same as the one in emitToAll().
        app_.bus().emitTo(event, a.value(QStringLiteral("payload")), target, target);
        call->resolve();
    }
};

}  // namespace

const Kind kEvent = kindOf<EventGroup>();

}  // namespace host::groups
