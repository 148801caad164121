// The platform side of a tray icon, and the seam that lets tests put a fake in its place.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "host/tray/tray_group.h"

namespace host {

// The longest tooltip a tray shows, in UTF-16 units.
constexpr int kTrayTooltipLimit = 128;
// The tooltip cut to the limit without splitting a surrogate pair.
QString trayTooltip(const QString& text);
// The tooltip as rich text that shows it literally: Qt reads a plain tooltip that looks like markup
// as markup, and a name from the server may be any text.
QString trayTooltipMarkup(const QString& text);

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // nullptr: keep the icon's place in the tray but draw nothing in it.
    virtual void setImage(const Image* image) = 0;
    virtual void setTooltip(const QString& tooltip) = 0;
    // The icon's place on the screen in physical pixels; nothing while the tray does not show it.
    virtual std::optional<QRectF> screenRect() const = 0;
    // Whether a tray shows the icon now. An icon may wait for a tray that starts later; it
    // reports Shown and Hidden events as trays take it and go away.
    virtual bool shown() const = 0;
};

// Makes an icon that reports its events to sink on the event-loop thread; the error text when
// the desktop has no tray to show it in.
using TrayEventSink = std::function<void(const TrayEvent&)>;
using TrayIconFactory = std::function<std::variant<std::unique_ptr<TrayIcon>, QString>(
    const TrayOptions& options, TrayEventSink sink)>;

// The XEmbed icon of X11 system trays. Made also while no tray runs: it docks in every tray that
// starts later, for the whole run. An error only off X11.
std::variant<std::unique_ptr<TrayIcon>, QString> makeXEmbedTrayIcon(const TrayOptions& options,
                                                                    TrayEventSink sink);

// Whether an XEmbed tray manager runs now.
bool xembedTrayRunning();

// The XEmbed icon, or where the desktop has no XEmbed tray but a StatusNotifier one at start,
// Qt's icon (clicks only, no hovering; Qt follows that tray's restarts itself).
std::variant<std::unique_ptr<TrayIcon>, QString> makeDesktopTrayIcon(const TrayOptions& options,
                                                                     TrayEventSink sink);

std::unique_ptr<ServiceGroup> makeTrayGroupWith(TrayIconFactory factory);

}  // namespace host
