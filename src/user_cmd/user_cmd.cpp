/*
 * Matches a call's name against five commands and hands the call to one helper, which reads the
 * arguments it needs, does the work and answers the call. A helper that gets nothing from
 * `textArg` or `areaArgs` returns at once, because the call has then been answered already. Only
 * the icon and sound commands need the application object.
 */
#include "user_cmd/user_cmd.h"

#include <variant>

#include "user_cmd/args.h"
#include "user_cmd/audio.h"
#include "user_cmd/screenshot.h"
#include "user_cmd/user_info.h"

namespace user_cmd {

namespace {
using host::CallPtr;

void saveUserInfo(const CallPtr& call) {
    // Read in order; the first faulty argument is the one named, and nothing changes.
    const auto userid = textArg(call, QStringLiteral("userid"));
    if (!userid) return;
    const auto username = textArg(call, QStringLiteral("username"));
    if (!username) return;
    const auto token = textArg(call, QStringLiteral("token"));
    if (!token) return;
    const auto portrait = textArg(call, QStringLiteral("portrait"));
    if (!portrait) return;
    // Ids, names, tokens and portrait addresses are short; a page cannot park megabytes here.
    constexpr qsizetype kMaxField = 8192;
    // All four sizes are checked before anything is saved, so one long field leaves the old record
    // whole. A text of 8192 passes and one of 8193 is rejected; size() counts UTF-16 units, so an
    // emoji usually takes two or more.
    for (const auto& [key, value] : {std::pair{"userid", &*userid}, {"username", &*username},
                                     {"token", &*token}, {"portrait", &*portrait}}) {
        if (value->size() > kMaxField) {
            call->reject(QStringLiteral("invalid args `%1` for command `save_user_info`: longer "
                                        "than %2 characters")
                             .arg(QLatin1String(key))
                             .arg(kMaxField));
            return;
        }
    }
    call->resolve(save_user_info(*userid, *username, *token, *portrait));
}

void getUserInfo(const CallPtr& call) { call->resolve(get_user_info().toJson()); }

void defaultWindowIcon(const CallPtr& call, host::HostApp& app) {
    const host::Image* icon = app.defaultWindowIcon();
    // Having no icon is an ordinary answer, null, and not a rejection.
    if (!icon) {
        call->resolve(QJsonValue::Null);
        return;
    }
    // A fresh copy per call, so the page may hand it on without touching the icon itself.
    const host::ResourceId id =
        app.addImage(call->origin().webview, std::make_shared<const host::Image>(*icon));
    call->resolve(QJsonValue(qint64(id)));
}

void takeScreenshot(const CallPtr& call) {
    const auto area = areaArgs(call);
    if (!area) return;
    const auto result = screenshot(qtScreens(), area->x, area->y, area->width, area->height);
    // Chosen by position, index 0 for the picture and 1 for the error, which works even if both
    // alternatives share a type.
    if (result.index() == 0)
        call->resolve(std::get<0>(result));
    else
        call->reject(std::get<1>(result));
}

void playAudio(const CallPtr& call, host::HostApp& app) {
    const auto filename = textArg(call, QStringLiteral("filename"));
    if (!filename) return;
    if (!startAudio(soundFolders(app.dirs().resource), *filename)) {
        call->reject(QStringLiteral("failed to start the sound thread"));
        return;
    }
    call->resolve(QJsonValue::Null);
}
}  // namespace

bool dispatch_command(const CommandCall& command) {
    const CallPtr& call = command.call;
    const QString& name = call->name();
    // Exact, case-sensitive names only.
    if (name == u"save_user_info")
        saveUserInfo(call);
    else if (name == u"get_user_info")
        getUserInfo(call);
    else if (name == u"default_window_icon")
        defaultWindowIcon(call, command.app);
    else if (name == u"screenshot")
        takeScreenshot(call);
    else if (name == u"audio")
        playAudio(call, command.app);
    else
        return false;
    // Means that the name was known, not that the command succeeded: a rejected call ends here
    // too.
    return true;
}

}  // namespace user_cmd
