#include "tray/tray.h"

#include <QJsonObject>
#include <cstdio>

namespace tray {

namespace {
QJsonObject position(const host::TrayEvent& event) {
    return QJsonObject{{"x", event.position.x()}, {"y", event.position.y()}};
}
}  // namespace

void show_home_and_login(host::HostApp& app) {
    // The home window while signed in, else the login window; should neither be open, the
    // program would have nothing the user can reach: the login window opens again.
    if (app.showRestoreFocus(QStringLiteral("home")) || app.showRestoreFocus(QStringLiteral("login")))
        return;
    app.reopenFirstWindow();
}

void handle_tray_event(host::HostApp& app, const host::TrayEvent& event) {
    using Kind = host::TrayEvent::Kind;
    using Button = host::TrayEvent::Button;
    switch (event.kind) {
    case Kind::Click:
        if (event.button == Button::Left) {
            show_home_and_login(app);
        } else if (event.button == Button::Right) {
            app.emitEvent(QStringLiteral("tray_menu"), position(event));
        }
        break;
    case Kind::Enter:
        app.emitEvent(QStringLiteral("tray_enter"), position(event));
        break;
    case Kind::Leave:
        app.emitEvent(QStringLiteral("tray_leave"), position(event));
        break;
    case Kind::Move:
        break;
    case Kind::Shown:
    case Kind::Hidden:
        // Pages put windows away and flash only where the icon can bring them back.
        app.emitEvent(QStringLiteral("tray_shown"), event.kind == Kind::Shown);
        break;
    }
}

std::optional<QString> setup_tray(host::HostApp& app) {
    host::TrayOptions options;
    options.id = QStringLiteral("tray");
    options.tooltip = QStringLiteral("tovek");
    if (const host::Image* icon = app.defaultWindowIcon()) options.icon = *icon;
    options.handler = handle_tray_event;
    if (auto error = host::host_tray_create(app, std::move(options))) {
        // The program is fine without an icon, but the user should be able to learn why.
        std::fprintf(stderr, "tovek: the tray is unavailable, no tray icon is shown: %s\n",
                     qPrintable(*error));
    }
    return std::nullopt;
}

}  // namespace tray
