#include "main/config.h"

#include <QJsonObject>

#include "main/assets.h"

namespace tovek {

host::AppConfig appConfig() {
    host::AppConfig config;
    config.appName = QStringLiteral("托维");
    config.appVersion = QStringLiteral("0.0.1");
    config.appId = QStringLiteral("com.velumo");

    host::WindowOptions login;
    login.label = QStringLiteral("login");
    login.url = QStringLiteral("index.html");
    login.title = QStringLiteral("托维");
    login.width = 360;
    login.height = 510;
    login.center = true;
    login.resizable = false;
    login.transparent = true;
    login.decorations = false;
    login.shadow = false;
    config.windows.push_back(login);
    return config;
}

host::BuildInfo buildInfo() {
    return {QStringLiteral("托维"), QStringLiteral("0.0.1"), QStringLiteral("tovek")};
}

host::Image windowIcon() {
    static const unsigned char rgba[] = {
#include "main/window_icon_rgba.inc"
    };
    static_assert(sizeof(rgba) == 32 * 32 * 4);
    host::Image icon;
    icon.width = 32;
    icon.height = 32;
    icon.rgba = QByteArray::fromRawData(reinterpret_cast<const char*>(rgba), sizeof(rgba));
    return icon;
}

namespace {

// One row per operation that a page calls: its group, its name, one entry per grant (0: the grant
// has no scope) and the windows it is granted to (none listed: every window). Operations no page
// calls are not granted; the file service's reads and the host's own queries stay closed.
struct GrantRow {
    const char* group;
    const char* operation;
    std::vector<quint64> grants;
    std::vector<const char*> windows = {};
};

// The settings pane of the home window switches start-up registration and binds the shortcuts;
// only the login window's close button and the tray menu's quit item end the program.
const std::vector<const char*> kHome = {"home"};
const std::vector<const char*> kQuitters = {"login", "tray_menu"};

const std::vector<GrantRow>& grantRows() {
    static const std::vector<GrantRow> rows = {
        {"autostart", "disable", {0}, kHome},
        {"autostart", "enable", {0}, kHome},
        {"clipboard-manager", "write_image", {0}},
        {"dialog", "open", {0}},
        {"dialog", "save", {0}},
        {"event", "emit", {0}},
        {"event", "emit_to", {0}},
        {"event", "listen", {0}},
        {"event", "unlisten", {0}},
        {"fs", "stat", {0}},
        {"fs", "write_file", {0}},
        {"global-shortcut", "is_registered", {0}, kHome},
        {"global-shortcut", "register", {0}, kHome},
        {"global-shortcut", "unregister", {0}, kHome},
        {"http", "fetch", {3}},
        {"http", "fetch_cancel", {3}},
        {"http", "fetch_read_body", {3}},
        {"http", "fetch_send", {3}},
        {"image", "from_bytes", {0}},
        {"process", "exit", {0}, kQuitters},
        {"shell", "open", {0}},
        {"tray", "get_by_id", {0}},
        {"tray", "set_icon", {0}},
        {"tray", "set_tooltip", {0}},
        {"upload", "download", {0}},
        {"upload", "upload", {0}},
        {"websocket", "connect", {0}},
        {"websocket", "send", {0}},
        {"webview", "create_webview_window", {0}},
        {"window", "center", {0}},
        {"window", "close", {0}},
        {"window", "hide", {0}},
        {"window", "internal_toggle_maximize", {0}},
        {"window", "is_focused", {0}},
        {"window", "is_maximized", {0}},
        {"window", "is_minimized", {0}},
        {"window", "is_visible", {0}},
        {"window", "maximize", {0}},
        {"window", "minimize", {0}},
        {"window", "scale_factor", {0}},
        {"window", "set_always_on_top", {0}},
        {"window", "set_focus", {0}},
        {"window", "set_position", {0}},
        {"window", "set_size", {0}},
        {"window", "show", {0}},
        {"window", "start_dragging", {0}},
        {"window", "unmaximize", {0}},
        {"window", "unminimize", {0}},
    };
    return rows;
}

}  // namespace

host::PermissionSet permissionSet() {
    host::PermissionSet set;
    for (const GrantRow& row : grantRows()) {
        auto& grants = set.allowed[QStringLiteral("%1|%2").arg(QLatin1String(row.group),
                                                               QLatin1String(row.operation))];
        for (quint64 scope : row.grants) {
            host::CommandGrant grant;
            if (scope != 0) grant.scopeId = scope;
            grant.windows = {QStringLiteral("*")};
            if (!row.windows.empty()) {
                grant.windows.clear();
                for (const char* w : row.windows) grant.windows << QString::fromLatin1(w);
            }
            grant.context.kind = host::GrantContext::Kind::Local;
            grants.push_back(grant);
        }
    }
    QJsonArray urls;
    for (const char* u : {"http://**", "https://**", "http://*:*", "https://*:*"})
        urls.append(QJsonObject{{"url", QString::fromLatin1(u)}});
    set.commandScopes[3] = {urls, {}};
    set.globalScopes[QStringLiteral("clipboard-manager")] = {};
    set.globalScopes[QStringLiteral("global-shortcut")] = {};
    return set;
}

host::AppContext appContext() {
    host::AppContext context;
    context.config = appConfig();
    context.assets = assetTable();
    context.buildInfo = buildInfo();
    context.permissions = permissionSet();
    context.windowIcon = windowIcon();
    return context;
}

}  // namespace tovek
