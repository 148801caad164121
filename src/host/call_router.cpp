/*
 * Takes one page call from its raw texts to an answer. The texts are read, the command is checked
 * against the permissions for the page's current URL and window, and the resulting Call goes to
 * the program's command handler or to a service group. Refusals before the Call exists go straight
 * through the responder, later ones through the Call's reject.
 */
#include "call_router.h"

#include <QJsonObject>
#include <exception>

#include "call_reader.h"
#include "host_window.h"
#include "page_bridge.h"

namespace host {

CallRouter::CallRouter(PermissionSet permissions, CommandHandler commandHandler, HostApp& app)
    : checker_(std::move(permissions)), commandHandler_(std::move(commandHandler)), app_(app) {}

void CallRouter::route(HostWindow& window, double id, const QString& cmd, const QString& body,
                       const QString& headers, bool raw) {
    // The responder holds the link, not the window, so it can still be used after route has
    // returned.
    std::shared_ptr<PageLink> link = window.link();
    const QJsonValue callId(id);
    Call::Responder responder = [link, callId](bool ok, const QJsonValue& value) {
        link->post(QJsonObject{{"t", "r"}, {"id", callId}, {"ok", ok}, {"v", value}});
    };
    if (window.asleep()) {
        // Its page holds its calls until it wakes: a window made ahead has no rights yet.
        responder(false, QStringLiteral("the window is not open yet"));
        return;
    }
    const CallRead read = readCall(cmd, body, headers, raw);
    if (read.fault == CallRead::Fault::TooLarge) {
        responder(false, read.error);
        return;
    }
    const QUrl url = window.pageUrl();
    CallOrigin origin{window.webviewId(), window.label(), window.label(), url};
    // Admission is decided even when the body was unreadable, because the BadArgs branch below
    // needs the verdict to pick its error.
    const Admission a =
        checker_.admit(cmd, Caller{isAppOrigin(url), url, window.label(), window.label()});
    const CallPtr call =
        read.raw ? Call::withRawBody(cmd, *read.raw, read.headers, origin, responder)
                 : std::make_shared<Call>(cmd, read.args, origin, responder);
    if (read.fault == CallRead::Fault::BadArgs) {
        // A refused command is told so before its arguments are judged.
        call->reject(a.kind == Admission::Kind::Refused ? a.error : read.error);
        return;
    }
    try {
        switch (a.kind) {
            case Admission::Kind::Refused:
                call->reject(a.error);
                return;
            case Admission::Kind::AppCommand:
                // A handler that returns false has not taken the command, which is then rejected
                // just as when no handler was given.
                if (!commandHandler_ || !commandHandler_(call, app_))
                    call->reject(QStringLiteral("Command %1 not found").arg(cmd));
                return;
            case Admission::Kind::Group: {
                // A group's handle sees only calls that passed this check and already carry their
                // scope.
                if (auto error = checker_.unknownArgument(cmd, call->args())) {
                    call->reject(*error);
                    return;
                }
                call->setScope(a.scope);
                ServiceGroup* group = app_.service(call->group());
                if (!group) {
                    call->reject(QStringLiteral("Command %1 not found: no service group named %2")
                                     .arg(cmd, call->group()));
                    return;
                }
                group->handle(call);
                return;
            }
        }
    } catch (const std::exception& e) {
        // An exception from a handler or group becomes the call's rejection instead of leaving
        // route.
        call->reject(QString::fromUtf8(e.what()));
    }
}

}  // namespace host
