// The host's own "tray" group and the native tray icons behind it.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "host/service.h"

namespace host {

// One pointer event on a tray icon. Positions are physical pixels of the virtual desktop.
struct TrayEvent {
    // Shown: a tray took the icon; Hidden: the tray that showed it went away.
    enum class Kind { Click, Enter, Move, Leave, Shown, Hidden };
    enum class Button { Left, Right, Middle };
    enum class ButtonState { Pressed, Released };

    Kind kind = Kind::Move;
    QString id;         // the icon's id
    QPointF position;   // the pointer
    QRectF rect;        // the icon
    Button button = Button::Left;                         // clicks only
    ButtonState buttonState = ButtonState::Pressed;       // clicks only
};

using TrayHandler = std::function<void(HostApp&, const TrayEvent&)>;

struct TrayOptions {
    QString id;
    QString tooltip;
    std::optional<Image> icon;
    TrayHandler handler;  // called on the event-loop thread with every event of the icon
};

// The group pages reach as "tray|get_by_id", "tray|set_icon", "tray|set_tooltip", "tray|rect",
// "tray|is_shown".
std::unique_ptr<ServiceGroup> makeTrayGroup();
// The operations the tray group answers.
QStringList trayOperations();

// host_tray_create: adds an icon to the application's tray group (registering the group when
// the application has none yet). Error text on failure, for example off X11 with no
// StatusNotifier tray; without a tray manager yet the icon waits for one.
std::optional<QString> host_tray_create(HostApp& app, TrayOptions options);

}  // namespace host
