#include "host_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QJsonObject>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWindow>

#include "image_qt.h"
#include "page_bridge.h"
#include "page_script.h"
#include "resize_edges.h"
#include "web_page.h"
#include "window_bounds.h"
#include "x11_support.h"

namespace host {

namespace {
const QString kBridgeScript = QStringLiteral("tovek-bridge");

QWebEngineScript documentScript(const QString& name, const QString& source) {
    QWebEngineScript s;
    s.setName(name);
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(QWebEngineScript::MainWorld);
    s.setRunsOnSubFrames(false);
    s.setSourceCode(source);
    return s;
}
}  // namespace

HostWindow::HostWindow(WindowHost& host, WebViewId id, const WindowOptions& options,
                       QWebEngineProfile* profile, Mode mode)
    : QWidget(nullptr), host_(host), id_(id), options_(options), asleep_(mode == Asleep) {
    Qt::WindowFlags flags = Qt::Window;
    if (!options.decorations) flags |= Qt::FramelessWindowHint;
    if (options.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
    if (options.alwaysOnBottom) flags |= Qt::WindowStaysOnBottomHint;
    if (options.decorations) {
        flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        if (options.minimizable) flags |= Qt::WindowMinimizeButtonHint;
        if (options.maximizable && options.resizable) flags |= Qt::WindowMaximizeButtonHint;
        if (options.closable) flags |= Qt::WindowCloseButtonHint;
    }
    setWindowFlags(flags);
    if (options.transparent) setAttribute(Qt::WA_TranslucentBackground);
    if (!options.focus) setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(options.title.value_or(defaultWindowTitle()));
    if (const Image* icon = host.defaultWindowIcon()) {
        setWindowIcon(QIcon(QPixmap::fromImage(toQImage(*icon))));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new WebView(*this);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    page_ = new WebPage(profile, host, view_);
    if (options.transparent) page_->setBackgroundColor(Qt::transparent);
    channel_ = new QWebChannel(page_);
    bridge_ = new PageBridge(host, *this);
    bridge_->setParent(channel_);
    channel_->registerObject(QStringLiteral("tovek"), bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
    link_ = std::make_shared<PageLink>(bridge_);

    QStringList labels = host.windowLabels();
    if (!asleep_ && !labels.contains(options.label)) labels << options.label;
    page_->scripts().insert(documentScript(
        kBridgeScript, bridgePageScript(asleep_ ? QString() : options.label, labels, asleep_)));
    int n = 0;
    for (const QString& source : host.pageScripts())
        page_->scripts().insert(documentScript(QStringLiteral("tovek-page-%1").arg(++n), source));
    view_->setPage(page_);
    layout->addWidget(view_);
    // Without the system frame nothing else offers the window's edges to the pointer.
    if (!options.decorations && options.resizable && !options.fullscreen) new ResizeEdges(this);
}

HostWindow::~HostWindow() {
    link_->close();
    // With one renderer for every window, the renderer may keep a closed page's scripts and run
    // them in the next page it makes: take them back first.
    page_->scripts().clear();
    // The page goes before the view that shows it.
    delete page_;
    page_ = nullptr;
}

void HostWindow::markReady() { ready_ = true; }

void HostWindow::wake() {
    if (!asleep_) return;
    asleep_ = false;
    // A later document of this view (a reload) starts awake.
    for (const QWebEngineScript& s : page_->scripts().find(kBridgeScript)) page_->scripts().remove(s);
    page_->scripts().insert(
        documentScript(kBridgeScript, bridgePageScript(options_.label, host_.windowLabels())));
    link_->post(QJsonObject{{"t", "a"}, {"v", options_.label}});
}

void HostWindow::load(const QUrl& url) { page_->load(url); }

QUrl HostWindow::pageUrl() const { return page_ ? page_->url() : QUrl(); }

void HostWindow::centerOnScreen() {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect avail = s->availableGeometry();
    const QSize frame = frameGeometry().size();
    move(avail.x() + (avail.width() - frame.width()) / 2,
         avail.y() + (avail.height() - frame.height()) / 2);
}

void HostWindow::placeInitially() {
    // The record was checked for finite, non-negative numbers; here they are held to the desktop.
    const QRect desktop = virtualDesktop();
    const QSize max = maxWindowSize(desktop);
    const auto bounded = [](double v, int limit) { return qBound(0, qRound(qMin(v, 1e9)), limit); };
    const QSize size = boundedWindowSize(qMax(options_.width, 1.0), qMax(options_.height, 1.0),
                                         desktop)
                           .value_or(QSize(1, 1));
    // A full-screen window takes the screen's size: fixed at its own, the window manager would
    // refuse to make it full-screen.
    if (!options_.resizable && !options_.fullscreen) {
        setFixedSize(size);
    } else {
        if (options_.minWidth || options_.minHeight)
            setMinimumSize(bounded(options_.minWidth.value_or(0), max.width()),
                           bounded(options_.minHeight.value_or(0), max.height()));
        if (options_.maxWidth || options_.maxHeight)
            setMaximumSize(bounded(options_.maxWidth.value_or(max.width()), max.width()),
                           bounded(options_.maxHeight.value_or(max.height()), max.height()));
        resize(size);
    }
    if (options_.x && options_.y) {
        move(boundedWindowPosition(*options_.x, *options_.y, desktop).value_or(QPoint()));
    } else if (options_.center) {
        centerOnScreen();
    }
    if (!options_.visible) return;
    showAsOpened();
    if (options_.focus) {
        raise();
        activateWindow();
    }
}

void HostWindow::showAsOpened() {
    // Later showings keep what the window (and the user) made of it since.
    if (shownBefore_) {
        show();
    } else if (options_.fullscreen) {
        // Qt's own full-screen request does not take with the window manager (the state is
        // dropped again): ask it directly once it has mapped the window.
        fullScreenPending_ = true;
        show();
    } else if (options_.maximized) {
        showMaximized();
    } else {
        show();
    }
}

void HostWindow::setAlwaysOnTop(bool on) {
    options_.alwaysOnTop = on;
    if (isVisible() && windowHandle()) {
        // Changing the widget's flags would hide and re-create the window; tell the window system
        // directly and keep the widget's record in step.
        windowHandle()->setFlag(Qt::WindowStaysOnTopHint, on);
        overrideWindowFlags(on ? (windowFlags() | Qt::WindowStaysOnTopHint)
                               : (windowFlags() & ~Qt::WindowStaysOnTopHint));
    } else {
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
    }
}

bool HostWindow::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) emit activated();
    if (e->type() == QEvent::WindowDeactivate) emit deactivated();
    return QWidget::event(e);
}

bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (eventType == "xcb_generic_event_t" && fullScreenPending_ &&
        x11::isMapNotify(message, winId())) {
        fullScreenPending_ = false;
        x11::requestFullScreen(this);
    }
    if (eventType == "xcb_generic_event_t" && x11::isFocusIn(message, winId())) {
        // Seen before Qt handles the event: check once Qt has taken the new focus in.
        QTimer::singleShot(0, this, [this] { syncActivation(); });
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void HostWindow::syncActivation() {
    // Hiding a window that Qt still holds active (a minimise whose loss of focus Qt has not acted
    // on yet) clears the widgets' active window but leaves Qt's focus window on it; when the X
    // server gives the window the focus again Qt sees no change and the widgets stay inactive.
    QWindow* handle = windowHandle();
    if (!handle || !isVisible() || QGuiApplication::focusWindow() != handle) return;
    if (QApplication::activeWindow() != this) QApplication::setActiveWindow(this);
}

void HostWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    shownBefore_ = true;
    if (!options_.skipTaskbar) return;
    // Qt sets the window's state list anew when it maps the window, and the window manager drops
    // it when the window is withdrawn: ask for the taskbar state once the window is mapped.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) x11::setSkipTaskbar(this, true);
    });
}

void HostWindow::closeEvent(QCloseEvent* e) {
    // The window manager's close (Alt+F4, the taskbar's Close): the page may decide what it means.
    e->ignore();
    if (!options_.closable) return;
    emit closeRequested();
}

void HostWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const qreal dpr = devicePixelRatioF();
    emit resized(QSize(qRound(width() * dpr), qRound(height() * dpr)));
}

void HostWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    const qreal dpr = devicePixelRatioF();
    emit moved(QPoint(qRound(x() * dpr), qRound(y() * dpr)));
}

}  // namespace host
