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
    // The file dialogs speak the pages' language.
    config.qtLanguage = QStringLiteral("zh_CN");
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
// has no scope), the argument keys it takes and the windows it is granted to (none listed: every
// window). Operations no page
// calls are not granted; the file service's reads and the host's own queries stay closed.
struct GrantRow {
    const char* group;
    const char* operation;
    std::vector<quint64> grants;
    std::vector<const char*> args;  // the argument keys the operation takes
    std::vector<const char*> windows = {};
};

// The settings pane of the home window switches start-up registration and binds the shortcuts;
// only the login window's close button and the tray menu's quit item end the program.
const std::vector<const char*> kHome = {"home"};
const std::vector<const char*> kLogin = {"login"};
const std::vector<const char*> kQuitters = {"login", "tray_menu"};
// Where no tray icon shows news, the message box shows desktop notifications instead.
const std::vector<const char*> kMessageBox = {"massage-box"};
// The screenshot window takes the picture of the screen it shows and cuts the selection from it.
const std::vector<const char*> kScreenshot = {"screenshot"};

const std::vector<GrantRow>& grantRows() {
    static const std::vector<GrantRow> rows = {
        {"autostart", "disable", {0}, {}, kHome},
        {"autostart", "enable", {0}, {}, kHome},
        {"autostart", "is_enabled", {0}, {}, kHome},
        {"clipboard-manager", "write_image", {0}, {"image"}},
        {"clipboard-manager", "write_text", {0}, {"text"}},
        {"dialog", "open", {0}, {"options"}},
        {"dialog", "save", {0}, {"options"}},
        {"event", "emit", {0}, {"event", "payload"}},
        {"event", "emit_to", {0}, {"target", "event", "payload"}},
        {"event", "listen", {0}, {"event", "target", "handler"}},
        {"event", "unlisten", {0}, {"event", "eventId"}},
        {"fs", "stat", {0}, {"path"}},
        {"fs", "write_file", {0}, {}},
        {"global-shortcut", "is_registered", {0}, {"shortcut"}, kHome},
        {"global-shortcut", "register", {0}, {"shortcuts", "handler"}, kHome},
        {"global-shortcut", "resume", {0}, {}, kHome},
        {"global-shortcut", "suspend", {0}, {}, kHome},
        {"global-shortcut", "unregister", {0}, {"shortcuts"}, kHome},
        {"http", "fetch", {3}, {"clientConfig"}},
        {"http", "fetch_cancel", {3}, {"rid"}},
        {"http", "fetch_read_body", {3}, {"rid", "address"}},
        {"http", "fetch_release", {3}, {"address"}},
        {"http", "fetch_send", {3}, {"rid"}},
        {"image", "from_bytes", {0}, {"bytes"}},
        {"notification", "close", {0}, {"id"}, kMessageBox},
        {"notification", "show", {0}, {"title", "body", "replaces", "onAction"}, kMessageBox},
        {"process", "exit", {0}, {"code"}, kQuitters},
        {"screen", "cut", {0}, {"x", "y", "width", "height"}, kScreenshot},
        {"screen", "freeze", {0}, {}, kScreenshot},
        {"screen", "release", {0}, {}, kScreenshot},
        {"shell", "open", {0}, {"path", "with"}},
        {"tray", "get_by_id", {0}, {"id"}},
        {"tray", "is_shown", {0}, {"rid"}},
        {"tray", "rect", {0}, {"rid"}},
        {"tray", "set_icon", {0}, {"rid", "icon"}},
        {"tray", "set_tooltip", {0}, {"rid", "tooltip"}},
        {"upload", "download", {0}, {"id", "url", "filePath", "headers", "idleTimeout", "maxBytes", "onProgress"}},
        {"upload", "upload", {0}, {"id", "url", "filePath", "headers", "idleTimeout", "onProgress"}},
        {"websocket", "connect", {0}, {"url", "onMessage", "config"}},
        {"websocket", "send", {0}, {"id", "message"}},
        {"webview", "create_webview_window", {0}, {"options"}},
        // The login window makes the home window ahead while the user types.
        {"webview", "prepare_webview_window", {0}, {"options"}, kLogin},
        {"window", "center", {0}, {"label"}},
        {"window", "close", {0}, {"label"}},
        {"window", "compositing", {0}, {}},
        {"window", "hide", {0}, {"label"}},
        {"window", "internal_toggle_maximize", {0}, {"label"}},
        {"window", "is_focused", {0}, {"label"}},
        {"window", "is_maximized", {0}, {"label"}},
        {"window", "is_minimized", {0}, {"label"}},
        {"window", "is_visible", {0}, {"label"}},
        {"window", "maximize", {0}, {"label"}},
        {"window", "minimize", {0}, {"label"}},
        {"window", "request_user_attention", {0}, {"label", "value"}},
        {"window", "monitor_from_point", {0}, {"value"}},
        {"window", "scale_factor", {0}, {"label"}},
        {"window", "set_always_on_top", {0}, {"label", "value"}},
        {"window", "set_focus", {0}, {"label"}},
        {"window", "set_position", {0}, {"label", "value"}},
        {"window", "set_size", {0}, {"label", "value"}},
        {"window", "show", {0}, {"label"}},
        {"window", "start_dragging", {0}, {"label"}},
        {"window", "unmaximize", {0}, {"label"}},
        {"window", "unminimize", {0}, {"label"}},
    };
    return rows;
}

}  // namespace

host::PermissionSet permissionSet() {
    host::PermissionSet set;
    for (const GrantRow& row : grantRows()) {
        const QString key =
            QStringLiteral("%1|%2").arg(QLatin1String(row.group), QLatin1String(row.operation));
        auto& grants = set.allowed[key];
        auto& args = set.argumentKeys[key];
        for (const char* a : row.args) args << QString::fromLatin1(a);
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
