// What the program hands the host at start: configuration, web assets, grants, icon, groups.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "asset_table.h"
#include "permissions.h"
#include "service.h"
#include "window_options.h"

namespace host {

struct AppConfig {
    QString appName;
    QString appVersion;
    QString appId;  // names the per-user directories and the web views' data folder
    std::vector<WindowOptions> windows;
    // The language of Qt's own windows (file dialogs), as a locale name ("zh_CN"); empty: Qt's.
    QString qtLanguage;
    // Lets windows show and keep pages of other origins. Only test builds set it, so that tests
    // can check what such a page may call; the program cancels every navigation away.
    bool allowForeignPages = false;
};

struct BuildInfo {
    QString name;
    QString version;
    QString description;
};

struct AppContext {
    AppConfig config;
    AssetTable assets;
    BuildInfo buildInfo;
    PermissionSet permissions;
    Image windowIcon;
};

using SetupStep = std::function<std::optional<QString>(HostApp&)>;
// True when it handled (and answered) the call; false leaves it unanswered.
using CommandHandler = std::function<bool(const CallPtr&, HostApp&)>;

struct AppBuilder {
    std::vector<std::unique_ptr<ServiceGroup>> groups;  // in registration order
    SetupStep setup;
    CommandHandler commandHandler;
    // Scripts of the groups added to every page after the bridge, in this order.
    QStringList pageScripts;
    // A second start of the program for the same data folder, which ends after telling this one.
    std::function<void(HostApp&)> secondStart;

    AppBuilder& registerService(std::unique_ptr<ServiceGroup> group) {
        groups.push_back(std::move(group));
        return *this;
    }
};

struct RunOutcome {
    // The application could not be built: its error, nothing shown.
    std::optional<QString> buildError;
    // The first windows or the set-up step failed inside the event loop ("Failed to setup app: …").
    std::optional<QString> setupError;
    int exitCode = 0;
};

// Builds the application and runs its event loop until the process is to end. The Qt
// application object is created here, after the application's URL scheme is registered.
RunOutcome runApp(AppBuilder builder, AppContext context, const char* argv0);

// The origin every page of the program is served from.
inline constexpr const char* kAppScheme = "tovek";
inline constexpr const char* kAppHost = "app";
QString appOrigin();  // "tovek://app"
// Whether an address is of that origin.
bool isAppOrigin(const QUrl& url);

}  // namespace host
