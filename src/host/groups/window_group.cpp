// "window": the screens, and what a page may do with and ask of a window (its own, or another
// by label).
#include <QCursor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>

#include "host/screen_geometry.h"
#include "host/selection_watch.h"
#include "host/window_bounds.h"
#include "host/x11_support.h"
#include "own_group.h"

namespace host::groups {
namespace {

// Physical pixels: the screen's place and size, and its work area (the part that panels and
// docks leave to windows).
QJsonObject monitorJson(QScreen* s) {
    if (!s) return {};
    const auto rectJson = [](const QRectF& r) {
        return QJsonObject{
            {"position", QJsonObject{{"x", qRound(r.x())}, {"y", qRound(r.y())}}},
            {"size", QJsonObject{{"width", qRound(r.width())}, {"height", qRound(r.height())}}}};
    };
    QJsonObject monitor = rectJson(physicalRect(s, QRectF(s->geometry())));
    monitor.insert(QStringLiteral("name"), s->name());
    monitor.insert(QStringLiteral("scaleFactor"), s->devicePixelRatio());
    monitor.insert(QStringLiteral("workArea"), rectJson(physicalRect(s, QRectF(s->availableGeometry()))));
    return monitor;
}

// {x, y} in logical pixels; also {Logical: {...}} and {Physical: {...}}.
std::optional<QPointF> readPair(const QJsonValue& value, const char* a, const char* b, qreal dpr) {
    QJsonObject o = value.toObject();
    qreal divide = 1;
    if (o.contains(QStringLiteral("Logical"))) {
        o = o.value(QStringLiteral("Logical")).toObject();
    } else if (o.contains(QStringLiteral("Physical"))) {
        o = o.value(QStringLiteral("Physical")).toObject();
        divide = dpr > 0 ? dpr : 1;
    } else if (o.contains(QStringLiteral("type")) && o.contains(QStringLiteral("data"))) {
        if (o.value(QStringLiteral("type")).toString() == QLatin1String("Physical"))
            divide = dpr > 0 ? dpr : 1;
        o = o.value(QStringLiteral("data")).toObject();
    }
    const QJsonValue x = o.value(QLatin1String(a)), y = o.value(QLatin1String(b));
    if (!x.isDouble() || !y.isDouble()) return std::nullopt;
    return QPointF(x.toDouble() / divide, y.toDouble() / divide);
}

QJsonValue valueArg(const CallPtr& call) { return call->object().value(QStringLiteral("value")); }

QJsonObject physicalSize(const QSize& s, qreal dpr) {
    return QJsonObject{{"width", qRound(s.width() * dpr)}, {"height", qRound(s.height() * dpr)}};
}

QJsonObject physicalPosition(const QPoint& p, qreal dpr) {
    return QJsonObject{{"x", qRound(p.x() * dpr)}, {"y", qRound(p.y() * dpr)}};
}

class WindowGroup final : public TableGroup<WindowGroup> {
  public:
    static constexpr const char* kName = "window";
    explicit WindowGroup(Application& app) : TableGroup(app) {
        // Transparent parts of a window show through only while a compositing manager runs
        // (black without one): the pages draw their frames by it, and follow it as it comes and
        // goes.
        QObject::connect(&compositor_, &SelectionWatch::ownerChanged, [&app](quint32 owner) {
            app.emitEvent(QStringLiteral("host://compositing"), owner != 0);
        });
    }

    using Handler = std::function<void(WindowGroup&, const CallPtr&)>;
    using OnWindow = std::function<void(WindowGroup&, const CallPtr&, HostWindow&)>;
    // An operation on a window: the one the call names by label, else the caller's own.
    static Handler onWindow(OnWindow op) {
        return [op](WindowGroup& g, const CallPtr& call) {
            const QJsonObject a = call->object();
            const QString label = a.contains(QStringLiteral("label"))
                                      ? a.value(QStringLiteral("label")).toString()
                                      : call->origin().windowLabel;
            HostWindow* w = g.app_.window(label);
            if (!w) return call->reject(QStringLiteral("window not found"));
            op(g, call, *w);
        };
    }
    // A question about a window, answered at once.
    static Handler ask(std::function<QJsonValue(HostWindow&)> question) {
        return onWindow([question](WindowGroup&, const CallPtr& call, HostWindow& w) {
            call->resolve(question(w));
        });
    }
    // Something done to a window, answered once asked for.
    static Handler act(std::function<void(HostWindow&)> action) {
        return onWindow([action](WindowGroup&, const CallPtr& call, HostWindow& w) {
            action(w);
            call->resolve();
        });
    }

    static const Operations<WindowGroup>& operations();

  private:
    void hide(const CallPtr& call, HostWindow& w) {
        if (!w.isVisible()) return call->resolve();
        w.hide();
        // Answered once the window is off the screen and what it uncovered has had two frames
        // to redraw, so that a page may hide itself and then capture the screen without being
        // in the picture.
        x11::sync();
        const qreal rate = w.screen() ? w.screen()->refreshRate() : 0;
        const int frame = int(std::ceil(1000.0 / (rate >= 20 ? rate : 60)));
        QTimer::singleShot(2 * frame, &app_, [call] { call->resolve(); });
    }

    static void setPosition(const CallPtr& call, HostWindow& w) {
        const auto p = readPair(valueArg(call), "x", "y", w.devicePixelRatioF());
        const auto pos = p ? boundedWindowPosition(p->x(), p->y(), virtualDesktop()) : std::nullopt;
        if (!pos)
            return call->reject(QStringLiteral(
                "invalid args `value` for command set_position: expected finite x and y"));
        w.move(*pos);
        call->resolve();
    }

    static void setSize(const CallPtr& call, HostWindow& w) {
        const auto p = readPair(valueArg(call), "width", "height", w.devicePixelRatioF());
        const auto size = p ? boundedWindowSize(p->x(), p->y(), virtualDesktop()) : std::nullopt;
        if (!size)
            return call->reject(
                QStringLiteral("invalid args `value` for command set_size: expected a finite, "
                               "positive width and height"));
        if (!w.options().resizable)
            w.setFixedSize(*size);
        else
            w.resize(*size);
        call->resolve();
    }

    SelectionWatch compositor_{"_NET_WM_CM_S"};
};

const Operations<WindowGroup>& WindowGroup::operations() {
    using W = HostWindow;
    const Handler destroy = onWindow([](WindowGroup& g, const CallPtr& call, W& w) {
        call->resolve();
        g.app_.destroyWindow(&w);
    });
    static const Operations<WindowGroup> table = {
        // The screens and the pointer.
        {"compositing",
         [](WindowGroup& g, const CallPtr& call) { call->resolve(g.compositor_.owner() != 0); }},
        {"available_monitors",
         [](WindowGroup&, const CallPtr& call) {
             QJsonArray list;
             for (QScreen* s : QGuiApplication::screens()) list.append(monitorJson(s));
             call->resolve(list);
         }},
        {"primary_monitor",
         [](WindowGroup&, const CallPtr& call) {
             call->resolve(monitorJson(QGuiApplication::primaryScreen()));
         }},
        {"cursor_position",
         [](WindowGroup&, const CallPtr& call) {
             const QPointF p = physicalPoint(QPointF(QCursor::pos()));
             call->resolve(QJsonObject{{"x", p.x()}, {"y", p.y()}});
         }},
        {"monitor_from_point",
         [](WindowGroup&, const CallPtr& call) {
             // A point in physical pixels, as the tray reports the pointer.
             const auto p = readPair(valueArg(call), "x", "y", 1);
             QScreen* s = p ? screenAtPhysical(*p) : nullptr;
             call->resolve(s ? QJsonValue(monitorJson(s)) : QJsonValue());
         }},

        // What is done to a window.
        {"show", act([](W& w) { w.showAsOpened(); })},
        {"hide", onWindow([](WindowGroup& g, const CallPtr& call, W& w) { g.hide(call, w); })},
        {"close", destroy},
        {"destroy", destroy},
        {"set_focus", act([](W& w) {
             w.show();
             w.raise();
             w.activateWindow();
         })},
        {"minimize", act([](W& w) { w.showMinimized(); })},
        {"request_user_attention", onWindow([](WindowGroup&, const CallPtr& call, W& w) {
             // The window manager marks the window (its taskbar entry) until the user comes to
             // it; null asks for nothing.
             const QJsonValue value = valueArg(call);
             if (!value.isNull() && !value.isUndefined()) x11::requestAttention(&w);
             call->resolve();
         })},
        {"unminimize", act([](W& w) {
             if (w.isMinimized()) w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
         })},
        {"maximize", act([](W& w) { w.showMaximized(); })},
        {"unmaximize", act([](W& w) {
             if (w.isMaximized()) w.showNormal();
         })},
        {"internal_toggle_maximize", act([](W& w) {
             // A window that cannot be resized is neither maximised nor restored by a double
             // press.
             if (!w.options().resizable) return;
             if (w.isMaximized())
                 w.showNormal();
             else
                 w.showMaximized();
         })},
        {"center", act([](W& w) { w.centerOnScreen(); })},
        {"start_dragging", act([](W& w) {
             if (w.windowHandle()) w.windowHandle()->startSystemMove();
         })},
        {"set_always_on_top", onWindow([](WindowGroup&, const CallPtr& call, W& w) {
             const QJsonValue value = valueArg(call);
             if (!value.isBool())
                 return call->reject(
                     QStringLiteral("invalid args `value` for command set_always_on_top"));
             w.setAlwaysOnTop(value.toBool());
             call->resolve();
         })},
        {"set_position",
         onWindow([](WindowGroup&, const CallPtr& call, W& w) { setPosition(call, w); })},
        {"set_size", onWindow([](WindowGroup&, const CallPtr& call, W& w) { setSize(call, w); })},

        // What a page asks of a window.
        {"is_maximized", ask([](W& w) { return QJsonValue(w.isMaximized()); })},
        {"is_minimized", ask([](W& w) { return QJsonValue(w.isMinimized()); })},
        {"is_focused", ask([](W& w) { return QJsonValue(w.isActiveWindow()); })},
        {"is_visible", ask([](W& w) { return QJsonValue(w.isVisible()); })},
        {"is_fullscreen", ask([](W& w) { return QJsonValue(w.isFullScreen()); })},
        {"is_resizable", ask([](W& w) { return QJsonValue(w.options().resizable); })},
        {"is_decorated", ask([](W& w) { return QJsonValue(w.options().decorations); })},
        {"is_closable", ask([](W& w) { return QJsonValue(w.options().closable); })},
        {"is_maximizable", ask([](W& w) { return QJsonValue(w.options().maximizable); })},
        {"is_minimizable", ask([](W& w) { return QJsonValue(w.options().minimizable); })},
        {"scale_factor", ask([](W& w) { return QJsonValue(w.devicePixelRatioF()); })},
        {"title", ask([](W& w) { return QJsonValue(w.windowTitle()); })},
        {"theme", ask([](W&) { return QJsonValue(QStringLiteral("light")); })},
        {"current_monitor", ask([](W& w) { return QJsonValue(monitorJson(w.screen())); })},
        {"inner_size",
         ask([](W& w) { return QJsonValue(physicalSize(w.size(), w.devicePixelRatioF())); })},
        {"outer_size", ask([](W& w) {
             return QJsonValue(physicalSize(w.frameGeometry().size(), w.devicePixelRatioF()));
         })},
        {"inner_position", ask([](W& w) {
             return QJsonValue(physicalPosition(w.mapToGlobal(QPoint(0, 0)), w.devicePixelRatioF()));
         })},
        {"outer_position", ask([](W& w) {
             return QJsonValue(physicalPosition(w.frameGeometry().topLeft(), w.devicePixelRatioF()));
         })},
    };
    return table;
}

}  // namespace

const Kind kWindow = kindOf<WindowGroup>();

}  // namespace host::groups
