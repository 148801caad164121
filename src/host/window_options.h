// The record of one window: used by the built-in configuration and by pages that create windows.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>
#include <variant>

namespace host {

struct WindowOptions {
    QString label = QStringLiteral("main");
    QString url = QStringLiteral("index.html");
    std::optional<QString> userAgent;
    bool dragDropEnabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::optional<QString> title;  // absent: the host's own default title
    bool fullscreen = false;
    bool focus = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool alwaysOnBottom = false;
    bool alwaysOnTop = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    std::optional<QString> theme;
    QString titleBarStyle = QStringLiteral("visible");
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    std::optional<QString> tabbingIdentifier;
    std::optional<QString> additionalBrowserArgs;
    bool shadow = true;
    std::optional<QJsonObject> windowEffects;
    bool incognito = false;
    std::optional<QString> parent;
    std::optional<QString> proxyUrl;
    bool zoomHotkeysEnabled = false;

    bool operator==(const WindowOptions&) const = default;
};

// Reads a window record strictly: an unknown key, a key given twice (also under its alternative
// spelling) or a value of the wrong type refuses the whole record with an error text. Absent keys,
// and null where a key allows it, take their defaults. Duplicate keys in the JSON text itself are
// caught by readJsonStrict before this runs.
std::variant<WindowOptions, QString> readWindowOptions(const QJsonObject& object);

// The same from JSON text, duplicate keys included.
std::variant<WindowOptions, QString> readWindowOptionsJson(const QByteArray& json);

// The title a window gets when its record names none.
QString defaultWindowTitle();

}  // namespace host
