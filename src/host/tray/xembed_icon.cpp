// A tray icon for X11 system trays (the freedesktop system tray protocol over XEmbed): a small
// window that asks the selection owner of _NET_SYSTEM_TRAY_S<screen> to embed it.
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "host/image_qt.h"
#include "host/screen_geometry.h"
#include "host/selection_watch.h"
#include "host/tray/tray_icon.h"

namespace host {

namespace {

constexpr quint32 kSystemTrayRequestDock = 0;
constexpr quint32 kXEmbedMapped = 1;

xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name) {
    auto cookie = xcb_intern_atom(c, 0, quint16(name.size()), name.constData());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

// Index of the X screen whose root window is root.
int screenNumber(xcb_connection_t* c, xcb_window_t root) {
    int n = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++n)
        if (it.data->root == root) return n;
    return 0;
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const xcb_window_t root = g ? g->root : xcb_window_t(XCB_WINDOW_NONE);
    free(g);
    return root;
}

class XEmbedIcon final : public QWidget, public TrayIcon, public QAbstractNativeEventFilter {
public:
    XEmbedIcon(QString id, TrayEventSink sink)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                               Qt::WindowDoesNotAcceptFocus),
          id_(std::move(id)),
          sink_(std::move(sink)) {
        setWindowTitle(id_);  // names the icon's window for tools that look for it
        setAttribute(Qt::WA_AlwaysShowToolTips);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_QuitOnClose, false);  // the tray icon keeps nobody alive
        setMouseTracking(true);
        const QSize size(22, 22);
        setGeometry(QRect(QPoint(0, 0), size));
        setMinimumSize(size);  // trays size the slot from the minimum the window asks for
        leaveCheck_.setInterval(15);
        QObject::connect(&leaveCheck_, &QTimer::timeout, [this] { checkLeave(); });
    }

    ~XEmbedIcon() override { qApp->removeNativeEventFilter(this); }

    // Offers the window to the running tray manager, and to every one that starts later (at login
    // the program may start before the panel, and a panel may restart): the icon shows whenever a
    // tray holds it.
    std::optional<QString> dock() {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection()) return QStringLiteral("no X11 display");
        xcb_connection_t* c = x11->connection();
        const auto window = xcb_window_t(winId());
        root_ = rootOf(c, window);
        xembedAtom_ = atom(c, "_XEMBED");
        opcodeAtom_ = atom(c, "_NET_SYSTEM_TRAY_OPCODE");

        const xcb_atom_t info = atom(c, "_XEMBED_INFO");
        const quint32 infoData[2] = {0, kXEmbedMapped};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, info, info, 32, 2, infoData);

        connection_ = c;
        qApp->installNativeEventFilter(this);
        trays_ = new SelectionWatch("_NET_SYSTEM_TRAY_S", screenNumber(c, root_), this);
        QObject::connect(trays_, &SelectionWatch::ownerChanged, this, [this](quint32 manager) {
            if (manager) requestDock(manager);
        });
        if (trays_->owner()) requestDock(trays_->owner());
        return std::nullopt;
    }

    void setImage(const Image* image) override {
        picture_ = image ? toQImage(*image) : QImage();
        update();
    }

    void setTooltip(const QString& tooltip) override { setToolTip(trayTooltipMarkup(tooltip)); }

    // Where the icon is, in physical pixels; nothing while no tray holds it.
    std::optional<QRectF> screenRect() const override {
        if (!isVisible()) return std::nullopt;
        return QRectF(nativeRect());
    }

    bool shown() const override { return docked_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        if (picture_.isNull()) return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, picture_);
    }

    void enterEvent(QEnterEvent* event) override { pointerAt(event->globalPosition()); }
    void mouseMoveEvent(QMouseEvent* event) override { pointerAt(event->globalPosition()); }
    void mousePressEvent(QMouseEvent* event) override { click(event, TrayEvent::ButtonState::Pressed); }
    // A quick second press arrives as a double click; for the tray it is one more press.
    void mouseDoubleClickEvent(QMouseEvent* event) override { click(event, TrayEvent::ButtonState::Pressed); }
    void mouseReleaseEvent(QMouseEvent* event) override { click(event, TrayEvent::ButtonState::Released); }

    // A tray that takes the window reparents it into its own; one that goes away hands it back to
    // the root window: hide it there rather than leave a stray square on the desktop.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !connection_) return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) == XCB_CLIENT_MESSAGE) {
            auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
            // The tray's focus messages would make the icon the application's active window
            // and take the focus from the windows a click brings forward: the icon takes none.
            return client->window == xcb_window_t(winId()) && client->type == xembedAtom_;
        }
        if ((event->response_type & ~0x80) != XCB_REPARENT_NOTIFY) return false;
        auto* reparent = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
        if (reparent->window != xcb_window_t(winId())) return false;
        const bool inTray = reparent->parent != root_;
        QTimer::singleShot(0, this, [this, inTray] { setDocked(inTray); });
        return false;
    }

private:
    void requestDock(xcb_window_t manager) {
        // Not mapped yet: a tray that finds the window already mapped may size its slot
        // before the window has its size. It is shown once the tray has taken it.
        resize(minimumSize());
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = manager;
        request.type = opcodeAtom_;
        request.data.data32[0] = XCB_CURRENT_TIME;
        request.data.data32[1] = kSystemTrayRequestDock;
        request.data.data32[2] = xcb_window_t(winId());
        xcb_send_event(connection_, 0, manager, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&request));
        xcb_flush(connection_);
    }

    void setDocked(bool inTray) {
        if (inTray) show();
        else hide();
        if (inTray == docked_) return;
        docked_ = inTray;
        TrayEvent e;
        e.kind = inTray ? TrayEvent::Kind::Shown : TrayEvent::Kind::Hidden;
        e.id = id_;
        sink_(e);
    }

    TrayEvent makeEvent(TrayEvent::Kind kind, const QPointF& logicalPosition) const {
        TrayEvent e;
        e.kind = kind;
        e.id = id_;
        e.position = physicalPoint(logicalPosition);
        e.rect = QRectF(nativeRect());
        return e;
    }


    // Where the icon is on the screen, in the X server's (physical) pixels. Asked of the X
    // server: the tray manager places and sizes the window inside its own, and Qt does not follow
    // a window into another client's window.
    QRect nativeRect() const {
        if (connection_) {
            const auto window = xcb_window_t(winId());
            xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
                connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0),
                nullptr);
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
            const bool known = origin && geometry;
            const QRect r = known ? QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)
                                  : QRect();
            free(origin);
            free(geometry);
            if (known) return r;
        }
        return physicalRect(QRectF(mapToGlobal(QPoint(0, 0)), size())).toRect();
    }

    void pointerAt(const QPointF& global) {
        if (!inside_) {
            inside_ = true;
            last_ = global;
            leaveCheck_.start();
            sink_(makeEvent(TrayEvent::Kind::Enter, global));
        } else if (global != last_) {
            last_ = global;
            sink_(makeEvent(TrayEvent::Kind::Move, global));
        }
    }

    void checkLeave() {
        const QPointF pointer = QCursor::pos();
        if (nativeRect().contains(physicalPoint(pointer).toPoint())) return;
        leaveCheck_.stop();
        inside_ = false;
        sink_(makeEvent(TrayEvent::Kind::Leave, pointer));
    }

    void click(QMouseEvent* event, TrayEvent::ButtonState state) {
        TrayEvent::Button button;
        switch (event->button()) {
        case Qt::LeftButton: button = TrayEvent::Button::Left; break;
        case Qt::RightButton: button = TrayEvent::Button::Right; break;
        case Qt::MiddleButton: button = TrayEvent::Button::Middle; break;
        default: return;
        }
        TrayEvent e = makeEvent(TrayEvent::Kind::Click, event->globalPosition());
        e.button = button;
        e.buttonState = state;
        sink_(e);
    }

    QString id_;
    TrayEventSink sink_;
    QImage picture_;
    QTimer leaveCheck_;
    bool inside_ = false;
    QPointF last_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t xembedAtom_ = XCB_ATOM_NONE;
    xcb_atom_t opcodeAtom_ = XCB_ATOM_NONE;
    SelectionWatch* trays_ = nullptr;  // the tray manager, followed for the whole run
    bool docked_ = false;
};

class IconHandle final : public TrayIcon {
public:
    explicit IconHandle(XEmbedIcon* icon) : icon_(icon) {}
    ~IconHandle() override { delete icon_; }
    void setImage(const Image* image) override { icon_->setImage(image); }
    void setTooltip(const QString& tooltip) override { icon_->setTooltip(tooltip); }
    std::optional<QRectF> screenRect() const override { return icon_->screenRect(); }
    bool shown() const override { return icon_->shown(); }

private:
    XEmbedIcon* icon_;
};

}  // namespace

bool xembedTrayRunning() {
    if (QGuiApplication::platformName() != u"xcb") return false;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    // Qt's windows are on the display's first screen.
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, atom(c, "_NET_SYSTEM_TRAY_S0")), nullptr);
    const bool running = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return running;
}

std::variant<std::unique_ptr<TrayIcon>, QString> makeXEmbedTrayIcon(const TrayOptions& options,
                                                                    TrayEventSink sink) {
    using Result = std::variant<std::unique_ptr<TrayIcon>, QString>;
    if (QGuiApplication::platformName() != u"xcb")
        return Result(std::in_place_index<1>, QStringLiteral("no system tray on this display (not X11)"));
    auto* icon = new XEmbedIcon(options.id, std::move(sink));
    icon->setImage(options.icon ? &*options.icon : nullptr);
    icon->setTooltip(options.tooltip);
    if (auto error = icon->dock()) {
        delete icon;
        return Result(std::in_place_index<1>, *error);
    }
    return Result(std::in_place_index<0>, std::make_unique<IconHandle>(icon));
}

}  // namespace host
