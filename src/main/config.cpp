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

// One row per operation: its group, its name and one entry per grant (0: the grant has no scope).
struct GrantRow {
    const char* group;
    const char* operation;
    std::vector<quint64> grants;
};

const std::vector<GrantRow>& grantRows() {
    static const std::vector<GrantRow> rows = {
        {"app", "name", {0}},
        {"app", "host_version", {0}},
        {"app", "version", {0}},
        {"autostart", "disable", {0, 0}},
        {"autostart", "enable", {0, 0}},
        {"autostart", "is_enabled", {0}},
        {"clipboard-manager", "write_image", {0}},
        {"clipboard-manager", "write_text", {0}},
        {"dialog", "open", {0}},
        {"dialog", "save", {0}},
        {"event", "emit", {0}},
        {"event", "emit_to", {0}},
        {"event", "listen", {0}},
        {"event", "unlisten", {0}},
        {"fs", "copy_file", {0, 0}},
        {"fs", "create", {0, 0}},
        {"fs", "exists", {1, 2}},
        {"fs", "ftruncate", {0, 0}},
        {"fs", "mkdir", {1, 0, 0, 2}},
        {"fs", "read_dir", {1, 2}},
        {"fs", "read_file", {1, 2}},
        {"fs", "read_text_file", {1, 2}},
        {"fs", "read_text_file_lines", {1, 2}},
        {"fs", "read_text_file_lines_next", {1, 2}},
        {"fs", "remove", {0, 0}},
        {"fs", "rename", {0, 0}},
        {"fs", "stat", {0}},
        {"fs", "truncate", {0, 0}},
        {"fs", "write", {0, 0}},
        {"fs", "write_file", {0, 0}},
        {"fs", "write_text_file", {0, 0}},
        {"global-shortcut", "is_registered", {0}},
        {"global-shortcut", "register", {0}},
        {"global-shortcut", "unregister", {0}},
        {"http", "fetch", {0, 3}},
        {"http", "fetch_cancel", {0, 3}},
        {"http", "fetch_read_body", {0, 3}},
        {"http", "fetch_send", {0, 3}},
        {"image", "from_bytes", {0}},
        {"image", "from_path", {0}},
        {"image", "new", {0}},
        {"image", "rgba", {0}},
        {"image", "size", {0}},
        {"menu", "append", {0}},
        {"menu", "create_default", {0}},
        {"menu", "get", {0}},
        {"menu", "insert", {0}},
        {"menu", "is_checked", {0}},
        {"menu", "is_enabled", {0}},
        {"menu", "items", {0}},
        {"menu", "new", {0}},
        {"menu", "popup", {0}},
        {"menu", "prepend", {0}},
        {"menu", "remove", {0}},
        {"menu", "remove_at", {0}},
        {"menu", "set_accelerator", {0}},
        {"menu", "set_as_app_menu", {0}},
        {"menu", "set_as_help_menu_for_nsapp", {0}},
        {"menu", "set_as_window_menu", {0}},
        {"menu", "set_as_windows_menu_for_nsapp", {0}},
        {"menu", "set_checked", {0}},
        {"menu", "set_enabled", {0}},
        {"menu", "set_icon", {0}},
        {"menu", "set_text", {0}},
        {"menu", "text", {0}},
        {"path", "basename", {0}},
        {"path", "dirname", {0}},
        {"path", "extname", {0}},
        {"path", "is_absolute", {0}},
        {"path", "join", {0}},
        {"path", "normalize", {0}},
        {"path", "resolve", {0}},
        {"path", "resolve_directory", {0}},
        {"process", "exit", {0, 0}},
        {"process", "restart", {0}},
        {"resources", "close", {0}},
        {"shell", "open", {0}},
        {"tray", "get_by_id", {0, 0}},
        {"tray", "new", {0, 0}},
        {"tray", "remove_by_id", {0}},
        {"tray", "set_icon", {0, 0}},
        {"tray", "set_icon_as_template", {0}},
        {"tray", "set_menu", {0}},
        {"tray", "set_show_menu_on_left_click", {0}},
        {"tray", "set_temp_dir_path", {0}},
        {"tray", "set_title", {0}},
        {"tray", "set_tooltip", {0, 0}},
        {"tray", "set_visible", {0}},
        {"upload", "download", {0}},
        {"upload", "upload", {0}},
        {"websocket", "connect", {0}},
        {"websocket", "send", {0}},
        {"webview", "create_webview", {0}},
        {"webview", "create_webview_window", {0}},
        {"webview", "internal_toggle_devtools", {0}},
        {"webview", "webview_position", {0}},
        {"webview", "webview_size", {0}},
        {"window", "available_monitors", {0}},
        {"window", "center", {0}},
        {"window", "close", {0}},
        {"window", "current_monitor", {0}},
        {"window", "cursor_position", {0}},
        {"window", "destroy", {0}},
        {"window", "hide", {0}},
        {"window", "inner_position", {0}},
        {"window", "inner_size", {0}},
        {"window", "internal_toggle_maximize", {0}},
        {"window", "is_closable", {0}},
        {"window", "is_decorated", {0}},
        {"window", "is_focused", {0, 0}},
        {"window", "is_fullscreen", {0, 0}},
        {"window", "is_maximizable", {0}},
        {"window", "is_maximized", {0}},
        {"window", "is_minimizable", {0}},
        {"window", "is_minimized", {0}},
        {"window", "is_resizable", {0}},
        {"window", "is_visible", {0}},
        {"window", "maximize", {0}},
        {"window", "minimize", {0}},
        {"window", "monitor_from_point", {0}},
        {"window", "outer_position", {0}},
        {"window", "outer_size", {0}},
        {"window", "primary_monitor", {0}},
        {"window", "scale_factor", {0, 0}},
        {"window", "set_always_on_top", {0}},
        {"window", "set_focus", {0}},
        {"window", "set_position", {0}},
        {"window", "set_size", {0}},
        {"window", "show", {0}},
        {"window", "start_dragging", {0}},
        {"window", "theme", {0}},
        {"window", "title", {0}},
        {"window", "unmaximize", {0}},
        {"window", "unminimize", {0}},
    };
    return rows;
}

QJsonArray directoryScope() {
    QJsonArray allow;
    for (const char* v : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"})
        allow.append(QJsonObject{{"path", QString::fromLatin1(v)}});
    for (const char* v :
         {"$APPCONFIG/**", "$APPDATA/**", "$APPLOCALDATA/**", "$APPCACHE/**", "$APPLOG/**"})
        allow.append(QJsonObject{{"path", QString::fromLatin1(v)}});
    return allow;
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
            grant.context.kind = host::GrantContext::Kind::Local;
            grants.push_back(grant);
        }
    }
    set.commandScopes[1] = {directoryScope(), {}};
    set.commandScopes[2] = {directoryScope(), {}};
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
