#include "own_groups.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>

#include "application.h"
#include "host_window.h"
#include "host/call_args.h"
#include "host/tray/tray_group.h"
#include "path_resolve.h"
#include "screen_geometry.h"
#include "selection_watch.h"
#include "window_bounds.h"
#include "window_options.h"
#include "x11_support.h"

namespace host {
namespace {

class OwnGroup : public ServiceGroup {
  public:
    OwnGroup(const char* name, Application& app)
        : ServiceGroup(QString::fromLatin1(name)), app_(app) {}

  protected:
    HostWindow* caller(const CallPtr& call) const {
        return app_.window(call->origin().windowLabel);
    }
    Application& app_;
};

// ---- app ---------------------------------------------------------------------------------------
class AppGroup final : public OwnGroup {
  public:
    explicit AppGroup(Application& app) : OwnGroup("app", app) {}
    void handle(const CallPtr& call) override {
        const QString op = call->operation();
        if (op == QLatin1String("name")) return call->resolve(app_.info().name);
        if (op == QLatin1String("version")) return call->resolve(app_.info().version);
        if (op == QLatin1String("host_version"))
            return call->resolve(QString::fromLatin1(qVersion()));
        rejectUnsupported(call);
    }
};

// ---- event -------------------------------------------------------------------------------------

std::optional<QString> targetLabel(const QJsonValue& target, bool& ok) {
    ok = true;
    if (target.isUndefined() || target.isNull()) return std::nullopt;
    if (target.isString()) return target.toString();
    const QJsonObject o = target.toObject();
    const QString kind = o.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("Any")) return std::nullopt;
    if (o.value(QStringLiteral("label")).isString())
        return o.value(QStringLiteral("label")).toString();
    ok = false;
    return std::nullopt;
}

class EventGroup final : public OwnGroup {
  public:
    explicit EventGroup(Application& app) : OwnGroup("event", app) {}
    void handle(const CallPtr& call) override {
        const QString op = call->operation();
        const QJsonObject a = call->object();
        const QString event = a.value(QStringLiteral("event")).toString();
        HostWindow* self = caller(call);
        if (op == QLatin1String("listen") || op == QLatin1String("unlisten") ||
            op == QLatin1String("emit") || op == QLatin1String("emit_to")) {
            if (!validEventName(event))
                return call->reject(
                    QStringLiteral("Event name must include only alphanumeric characters, `-`, "
                                   "`/`, `:` and `_`."));
        }
        if (op == QLatin1String("listen")) {
            if (!self) return call->reject(QStringLiteral("window not found"));
            bool ok = true;
            const auto target = targetLabel(a.value(QStringLiteral("target")), ok);
            const auto handler = u32Value(a.value(QStringLiteral("handler")));
            if (!ok || !handler)
                return call->reject(QStringLiteral("invalid args for command event|listen"));
            const quint64 id =
                app_.bus().listen(self->webviewId(), self->label(), event, target, *handler);
            call->resolve(double(id));
            app_.bus().replayFor(self->webviewId(), id);
            return;
        }
        if (op == QLatin1String("unlisten")) {
            if (!self) return call->reject(QStringLiteral("window not found"));
            const QJsonValue id = a.value(QStringLiteral("eventId"));
            if (!id.isDouble())
                return call->reject(QStringLiteral("invalid args for command event|unlisten"));
            app_.bus().unlisten(self->webviewId(), event, quint64(id.toDouble()));
            return call->resolve();
        }
        if (op == QLatin1String("emit")) {
            app_.bus().emitTo(event, a.value(QStringLiteral("payload")), std::nullopt, std::nullopt);
            return call->resolve();
        }
        if (op == QLatin1String("emit_to")) {
            bool ok = true;
            const auto target = targetLabel(a.value(QStringLiteral("target")), ok);
            if (!ok) return call->reject(QStringLiteral("invalid args for command event|emit_to"));
            app_.bus().emitTo(event, a.value(QStringLiteral("payload")), target, target);
            return call->resolve();
        }
        rejectUnsupported(call);
    }
};

// ---- image / resources -------------------------------------------------------------------------
class ImageGroup final : public OwnGroup {
  public:
    explicit ImageGroup(Application& app) : OwnGroup("image", app) {}
    void handle(const CallPtr& call) override {
        const QString op = call->operation();
        const QJsonObject a = call->object();
        const WebViewId webview = call->origin().webview;
        if (op == QLatin1String("from_bytes")) {
            const QJsonValue bytes = a.value(QStringLiteral("bytes"));
            QByteArray data;
            if (bytes.isString()) {
                auto decoded = QByteArray::fromBase64Encoding(bytes.toString().toLatin1());
                if (!decoded) return call->reject(QStringLiteral("invalid base64 in `bytes`"));
                data = *decoded;
            } else if (bytes.isArray()) {
                for (const QJsonValue& v : bytes.toArray()) data.append(char(v.toInt()));
            } else {
                return call->reject(
                    QStringLiteral("invalid args for command image|from_bytes: missing `bytes`"));
            }
            auto decoded = decodeImage(data);
            if (auto* error = std::get_if<QString>(&decoded)) return call->reject(*error);
            const ResourceId id =
                app_.addImage(webview, std::make_shared<const Image>(std::get<Image>(decoded)));
            return call->resolve(double(id));
        }
        if (op == QLatin1String("new")) {
            const auto width = u32Value(a.value(QStringLiteral("width")));
            const auto height = u32Value(a.value(QStringLiteral("height")));
            auto rgba = QByteArray::fromBase64Encoding(
                a.value(QStringLiteral("rgba")).toString().toLatin1());
            if (!width || !height || !rgba || !a.value(QStringLiteral("rgba")).isString())
                return call->reject(QStringLiteral("invalid args for command image|new"));
            if (quint64(*width) * quint64(*height) * 4 != quint64(rgba.decoded.size()))
                return call->reject(
                    QStringLiteral("the RGBA data does not match the width and height"));
            const ResourceId id = app_.addImage(
                webview, std::make_shared<const Image>(Image{*width, *height, rgba.decoded}));
            return call->resolve(double(id));
        }
        if (op == QLatin1String("size") || op == QLatin1String("rgba")) {
            const auto rid = u32Value(a.value(QStringLiteral("rid")));
            const auto image = rid ? app_.image(webview, *rid) : nullptr;
            if (!image)
                return call->reject(
                    QStringLiteral("resource id %1 is invalid").arg(a.value("rid").toDouble()));
            if (op == QLatin1String("size"))
                return call->resolve(QJsonObject{{"width", double(image->width)},
                                                 {"height", double(image->height)}});
            return call->resolve(QString::fromLatin1(image->rgba.toBase64()));
        }
        rejectUnsupported(call);
    }
};

class ResourcesGroup final : public OwnGroup {
  public:
    explicit ResourcesGroup(Application& app) : OwnGroup("resources", app) {}
    void handle(const CallPtr& call) override {
        if (call->operation() == QLatin1String("close")) {
            const auto rid = u32Value(call->object().value(QStringLiteral("rid")));
            if (!rid)
                return call->reject(QStringLiteral("invalid args for command resources|close"));
            app_.removeResource(call->origin().webview, *rid);
            return call->resolve();
        }
        rejectUnsupported(call);
    }
};

// ---- path --------------------------------------------------------------------------------------
class PathGroup final : public OwnGroup {
  public:
    explicit PathGroup(Application& app) : OwnGroup("path", app) {}
    void handle(const CallPtr& call) override {
        if (call->operation() != QLatin1String("resolve_directory"))
            return rejectUnsupported(call);
        const QJsonObject a = call->object();
        const QString directory = a.value(QStringLiteral("directory")).toString();
        const AppDirs& d = app_.dirs();
        QString base;
        if (directory == QLatin1String("Resource"))
            base = d.resource;
        else if (directory == QLatin1String("AppConfig"))
            base = d.config;
        else if (directory == QLatin1String("AppData"))
            base = d.data;
        else if (directory == QLatin1String("AppLocalData"))
            base = d.localData;
        else if (directory == QLatin1String("AppCache"))
            base = d.cache;
        else if (directory == QLatin1String("AppLog"))
            base = d.log;
        else
            return call->reject(QStringLiteral("unknown directory: %1").arg(directory));
        if (base.isEmpty()) return call->reject(QStringLiteral("unknown path"));
        const QJsonValue path = a.value(QStringLiteral("path"));
        if (!path.isString() && !path.isNull() && !path.isUndefined())
            return call->reject(QStringLiteral("invalid args for command path|resolve_directory"));
        call->resolve(resolveInside(base, path.toString()));
    }
};

// ---- menu --------------------------------------------------------------------------------------
class MenuGroup final : public OwnGroup {
  public:
    explicit MenuGroup(Application& app) : OwnGroup("menu", app) {}
    void handle(const CallPtr& call) override { rejectUnsupported(call); }
};

// ---- webview -----------------------------------------------------------------------------------
class WebviewGroup final : public OwnGroup {
  public:
    explicit WebviewGroup(Application& app) : OwnGroup("webview", app) {}
    void handle(const CallPtr& call) override {
        const QString op = call->operation();
        const bool prepare = op == QLatin1String("prepare_webview_window");
        if (!prepare && op != QLatin1String("create_webview_window")) return rejectUnsupported(call);
        const QJsonValue options = call->object().value(QStringLiteral("options"));
        if (!options.isObject())
            return call->reject(QStringLiteral("invalid args `options` for command %1").arg(op));
        auto read = readWindowOptions(options.toObject());
        if (auto* error = std::get_if<QString>(&read)) return call->reject(*error);
        const WindowOptions& record = std::get<WindowOptions>(read);
        if (prepare) {
            if (auto error = app_.prepareWindow(record, call->origin().webview))
                return call->reject(*error);
            return call->resolve();
        }
        auto created = app_.createWindow(record, call->origin().webview);
        if (auto* error = std::get_if<QString>(&created)) return call->reject(*error);
        call->resolve();
    }
};

// ---- window ------------------------------------------------------------------------------------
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

class WindowGroup final : public OwnGroup {
  public:
    explicit WindowGroup(Application& app) : OwnGroup("window", app) {
        // Transparent parts of a window show through only while a compositing manager runs
        // (black without one): the pages draw their frames by it, and follow it as it comes and
        // goes.
        QObject::connect(&compositor_, &SelectionWatch::ownerChanged, [&app](quint32 owner) {
            app.emitEvent(QStringLiteral("host://compositing"), owner != 0);
        });
    }
    void handle(const CallPtr& call) override {
        const QString op = call->operation();
        const QJsonObject a = call->object();
        const QJsonValue value = a.value(QStringLiteral("value"));

        if (op == QLatin1String("compositing")) return call->resolve(compositor_.owner() != 0);

        if (op == QLatin1String("available_monitors")) {
            QJsonArray list;
            for (QScreen* s : QGuiApplication::screens()) list.append(monitorJson(s));
            return call->resolve(list);
        }
        if (op == QLatin1String("primary_monitor"))
            return call->resolve(monitorJson(QGuiApplication::primaryScreen()));
        if (op == QLatin1String("cursor_position")) {
            const QPointF p = physicalPoint(QPointF(QCursor::pos()));
            return call->resolve(QJsonObject{{"x", p.x()}, {"y", p.y()}});
        }
        if (op == QLatin1String("monitor_from_point")) {
            // A point in physical pixels, as the tray reports the pointer.
            const auto p = readPair(value, "x", "y", 1);
            QScreen* s = p ? screenAtPhysical(*p) : nullptr;
            return call->resolve(s ? QJsonValue(monitorJson(s)) : QJsonValue());
        }

        const QString label = a.contains(QStringLiteral("label"))
                                  ? a.value(QStringLiteral("label")).toString()
                                  : call->origin().windowLabel;
        HostWindow* w = app_.window(label);
        if (!w) return call->reject(QStringLiteral("window not found"));
        const qreal dpr = w->devicePixelRatioF();

        if (op == QLatin1String("show")) {
            w->showAsOpened();
            return call->resolve();
        }
        if (op == QLatin1String("hide")) {
            if (!w->isVisible()) return call->resolve();
            w->hide();
            // Answered once the window is off the screen and what it uncovered has had two frames
            // to redraw, so that a page may hide itself and then capture the screen without
            // being in the picture.
            x11::sync();
            const qreal rate = w->screen() ? w->screen()->refreshRate() : 0;
            const int frame = int(std::ceil(1000.0 / (rate >= 20 ? rate : 60)));
            QTimer::singleShot(2 * frame, &app_, [call] { call->resolve(); });
            return;
        }
        if (op == QLatin1String("close") || op == QLatin1String("destroy")) {
            call->resolve();
            app_.destroyWindow(w);
            return;
        }
        if (op == QLatin1String("set_focus")) {
            w->show();
            w->raise();
            w->activateWindow();
            return call->resolve();
        }
        if (op == QLatin1String("minimize")) {
            w->showMinimized();
            return call->resolve();
        }
        if (op == QLatin1String("request_user_attention")) {
            // The window manager marks the window (its taskbar entry) until the user comes to it;
            // null asks for nothing.
            if (!value.isNull() && !value.isUndefined()) x11::requestAttention(w);
            return call->resolve();
        }
        if (op == QLatin1String("unminimize")) {
            if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            return call->resolve();
        }
        if (op == QLatin1String("maximize")) {
            w->showMaximized();
            return call->resolve();
        }
        if (op == QLatin1String("unmaximize")) {
            if (w->isMaximized()) w->showNormal();
            return call->resolve();
        }
        if (op == QLatin1String("internal_toggle_maximize")) {
            // A window that cannot be resized is neither maximised nor restored by a double press.
            if (w->options().resizable) {
                if (w->isMaximized())
                    w->showNormal();
                else
                    w->showMaximized();
            }
            return call->resolve();
        }
        if (op == QLatin1String("center")) {
            w->centerOnScreen();
            return call->resolve();
        }
        if (op == QLatin1String("start_dragging")) {
            if (w->windowHandle()) w->windowHandle()->startSystemMove();
            return call->resolve();
        }
        if (op == QLatin1String("set_always_on_top")) {
            if (!value.isBool())
                return call->reject(
                    QStringLiteral("invalid args `value` for command set_always_on_top"));
            w->setAlwaysOnTop(value.toBool());
            return call->resolve();
        }
        if (op == QLatin1String("set_position")) {
            const auto p = readPair(value, "x", "y", dpr);
            const auto pos = p ? boundedWindowPosition(p->x(), p->y(), virtualDesktop())
                               : std::nullopt;
            if (!pos)
                return call->reject(QStringLiteral(
                    "invalid args `value` for command set_position: expected finite x and y"));
            w->move(*pos);
            return call->resolve();
        }
        if (op == QLatin1String("set_size")) {
            const auto p = readPair(value, "width", "height", dpr);
            const auto size = p ? boundedWindowSize(p->x(), p->y(), virtualDesktop())
                                : std::nullopt;
            if (!size)
                return call->reject(
                    QStringLiteral("invalid args `value` for command set_size: expected a finite, "
                                   "positive width and height"));
            if (!w->options().resizable)
                w->setFixedSize(*size);
            else
                w->resize(*size);
            return call->resolve();
        }
        if (op == QLatin1String("is_maximized")) return call->resolve(w->isMaximized());
        if (op == QLatin1String("is_minimized")) return call->resolve(w->isMinimized());
        if (op == QLatin1String("is_focused")) return call->resolve(w->isActiveWindow());
        if (op == QLatin1String("is_visible")) return call->resolve(w->isVisible());
        if (op == QLatin1String("is_fullscreen")) return call->resolve(w->isFullScreen());
        if (op == QLatin1String("is_resizable")) return call->resolve(w->options().resizable);
        if (op == QLatin1String("is_decorated")) return call->resolve(w->options().decorations);
        if (op == QLatin1String("is_closable")) return call->resolve(w->options().closable);
        if (op == QLatin1String("is_maximizable")) return call->resolve(w->options().maximizable);
        if (op == QLatin1String("is_minimizable")) return call->resolve(w->options().minimizable);
        if (op == QLatin1String("scale_factor")) return call->resolve(dpr);
        if (op == QLatin1String("title")) return call->resolve(w->windowTitle());
        if (op == QLatin1String("theme")) return call->resolve(QStringLiteral("light"));
        if (op == QLatin1String("current_monitor")) return call->resolve(monitorJson(w->screen()));
        if (op == QLatin1String("inner_size") || op == QLatin1String("outer_size")) {
            const QSize s =
                op == QLatin1String("inner_size") ? w->size() : w->frameGeometry().size();
            return call->resolve(QJsonObject{{"width", qRound(s.width() * dpr)},
                                             {"height", qRound(s.height() * dpr)}});
        }
        if (op == QLatin1String("inner_position") || op == QLatin1String("outer_position")) {
            const QPoint p = op == QLatin1String("inner_position") ? w->mapToGlobal(QPoint(0, 0))
                                                                   : w->frameGeometry().topLeft();
            return call->resolve(
                QJsonObject{{"x", qRound(p.x() * dpr)}, {"y", qRound(p.y() * dpr)}});
        }
        rejectUnsupported(call);
    }

  private:
    SelectionWatch compositor_{"_NET_WM_CM_S"};
};

// ---- process -----------------------------------------------------------------------------------
class ProcessGroup final : public ServiceGroup {
  public:
    ProcessGroup() : ServiceGroup(QStringLiteral("process")) {}
    void handle(const CallPtr& call) override {
        if (call->operation() != QLatin1String("exit")) return rejectUnsupported(call);
        const QJsonValue code = call->object().value(QStringLiteral("code"));
        const double d = code.isUndefined() || code.isNull() ? 0 : code.toDouble(-1e300);
        if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
            return call->reject(QStringLiteral("invalid args `code` for command exit"));
        call->resolve();
        app()->exit(int(d));
    }
};

}  // namespace

std::unique_ptr<ServiceGroup> makeProcessGroup() { return std::make_unique<ProcessGroup>(); }

std::variant<Image, QString> decodeImage(const QByteArray& bytes) {
    QImage image;
    if (!image.loadFromData(bytes)) return QStringLiteral("failed to decode the image bytes");
    image = image.convertToFormat(QImage::Format_RGBA8888);
    Image out;
    out.width = quint32(image.width());
    out.height = quint32(image.height());
    out.rgba.reserve(image.width() * image.height() * 4);
    for (int y = 0; y < image.height(); ++y)
        out.rgba.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
    return out;
}

std::vector<std::unique_ptr<ServiceGroup>> ownGroups(Application& app) {
    std::vector<std::unique_ptr<ServiceGroup>> groups;
    groups.push_back(std::make_unique<AppGroup>(app));
    groups.push_back(std::make_unique<EventGroup>(app));
    groups.push_back(std::make_unique<ImageGroup>(app));
    groups.push_back(std::make_unique<MenuGroup>(app));
    groups.push_back(std::make_unique<PathGroup>(app));
    groups.push_back(std::make_unique<ResourcesGroup>(app));
    groups.push_back(makeTrayGroup());
    groups.push_back(std::make_unique<WebviewGroup>(app));
    groups.push_back(std::make_unique<WindowGroup>(app));
    return groups;
}

bool validEventName(const QString& name) {
    if (name.isEmpty()) return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    }
    return true;
}

}  // namespace host
