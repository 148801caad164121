// Fallback for desktops whose tray speaks only the StatusNotifier protocol (D-Bus): Qt's own
// tray icon. Such trays report clicks but no hovering, and no pointer positions of their own.
#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include "host/image_qt.h"
#include "host/screen_geometry.h"
#include "host/tray/tray_icon.h"

namespace host {

namespace {

QPointF physicalCursor() { return physicalPoint(QPointF(QCursor::pos())); }

QIcon iconOf(const Image* image) {
    if (const QImage picture = image ? toQImage(*image) : QImage(); !picture.isNull())
        return QIcon(QPixmap::fromImage(picture));
    // A clear picture rather than none, so the tray keeps the icon's place.
    QPixmap blank(32, 32);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

class StatusNotifierIcon final : public TrayIcon {
public:
    StatusNotifierIcon(const TrayOptions& options, TrayEventSink sink) {
        const QString id = options.id;
        QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                         [this, id, sink](QSystemTrayIcon::ActivationReason reason) {
                             TrayEvent::Button button;
                             switch (reason) {
                             case QSystemTrayIcon::Trigger: button = TrayEvent::Button::Left; break;
                             case QSystemTrayIcon::Context: button = TrayEvent::Button::Right; break;
                             case QSystemTrayIcon::MiddleClick: button = TrayEvent::Button::Middle; break;
                             default: return;
                             }
                             // The tray reports a whole click; pass it on as its press and release.
                             for (auto state : {TrayEvent::ButtonState::Pressed, TrayEvent::ButtonState::Released}) {
                                 TrayEvent e;
                                 e.kind = TrayEvent::Kind::Click;
                                 e.id = id;
                                 e.position = physicalCursor();
                                 e.rect = physicalRect(QRectF(icon_.geometry()));
                                 e.button = button;
                                 e.buttonState = state;
                                 sink(e);
                             }
                         });
        setImage(options.icon ? &*options.icon : nullptr);
        setTooltip(options.tooltip);
        icon_.show();
    }
    void setImage(const Image* image) override { icon_.setIcon(iconOf(image)); }
    void setTooltip(const QString& tooltip) override { icon_.setToolTip(tooltip); }
    // Trays that do not say where the icon is leave the geometry empty.
    std::optional<QRectF> screenRect() const override {
        const QRect g = icon_.geometry();
        if (g.isEmpty()) return std::nullopt;
        return physicalRect(QRectF(g));
    }
    bool shown() const override { return icon_.isVisible(); }

private:
    QSystemTrayIcon icon_;
};

}  // namespace

std::variant<std::unique_ptr<TrayIcon>, QString> makeDesktopTrayIcon(const TrayOptions& options,
                                                                     TrayEventSink sink) {
    if (xembedTrayRunning() || !QSystemTrayIcon::isSystemTrayAvailable())
        return makeXEmbedTrayIcon(options, std::move(sink));
    return std::make_unique<StatusNotifierIcon>(options, std::move(sink));
}

}  // namespace host
