#include "application.h"

#include <QApplication>
#include <QBuffer>
#include <QChildEvent>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWindow>
#include <exception>

#include "host/call_args.h"
#include "image_qt.h"
#include "json_reader.h"
#include "own_groups.h"
#include "page_script.h"
#include "x11_support.h"

namespace host {

QString appOrigin() {
    return QStringLiteral("%1://%2").arg(QLatin1String(kAppScheme), QLatin1String(kAppHost));
}

// ---- Page serving ------------------------------------------------------------------------------

class SchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    SchemeHandler(const AssetTable& table, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), table_(table) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        if (url.host() != QLatin1String(kAppHost)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // Only the program's own pages may read its files; Qt 6.4 cannot set response headers,
        // so a request made by a page of any other origin is refused outright.
        const QUrl initiator = job->initiator();
        if (initiator.isValid() && !initiator.isEmpty() &&
            initiator.toString() != QLatin1String("null") &&
            !(initiator.scheme() == QLatin1String(kAppScheme) &&
              initiator.host() == QLatin1String(kAppHost))) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QString path =
            QString::fromUtf8(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        std::optional<ServedAsset> served =
            serveAsset(table_, path.isEmpty() ? QStringLiteral("/") : path);
        if (!served) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(served->bytes);
        buffer->open(QIODevice::ReadOnly);
        job->reply(served->contentType, buffer);
    }

  private:
    const AssetTable& table_;
};

// ---- PageLink / PageBridge ---------------------------------------------------------------------

bool PageLink::post(const QJsonObject& message) {
    std::lock_guard lock(mutex_);
    if (!bridge_) return false;
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    if (QThread::currentThread() == bridge_->thread()) {
        emit bridge_->message(text);
    } else {
        PageBridge* b = bridge_;
        QMetaObject::invokeMethod(
            b, [b, text] { emit b->message(text); }, Qt::QueuedConnection);
    }
    return true;
}

void PageLink::close() {
    std::lock_guard lock(mutex_);
    bridge_ = nullptr;
}

bool PageLink::alive() const {
    std::lock_guard lock(mutex_);
    return bridge_ != nullptr;
}

PageBridge::PageBridge(Application& app, HostWindow& window) : app_(app), window_(window) {}

void PageBridge::invoke(double id, const QString& cmd, const QString& body, const QString& headers,
                        bool raw) {
    app_.handleInvoke(window_, id, cmd, body, headers, raw);
}

QString PageBridge::hello() { return app_.helloFrom(window_); }

// ---- WebPage / WebView -------------------------------------------------------------------------

WebPage::WebPage(QWebEngineProfile* profile, Application& app, QObject* parent)
    : QWebEnginePage(profile, parent), app_(app) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                // Camera, microphone and screen capture for the program's own pages only.
                const bool media = feature == MediaAudioCapture || feature == MediaVideoCapture ||
                                   feature == MediaAudioVideoCapture;
                const bool granted = media && app_.isAppUrl(origin);
                setFeaturePermission(origin, feature,
                                     granted ? PermissionGrantedByUser : PermissionDeniedByUser);
            });
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (!isMainFrame) return true;
    // A window never leaves the application's origin; links elsewhere go to the system browser.
    return app_.isAppUrl(url) || app_.allowForeignPages();
}

WebView::WebView(HostWindow& window) : QWebEngineView(&window), window_(window) {}

void WebView::childEvent(QChildEvent* e) {
    QWebEngineView::childEvent(e);
    if (e->added() && e->child()->isWidgetType()) e->child()->installEventFilter(this);
}

bool WebView::eventFilter(QObject* watched, QEvent* event) {
    const auto t = event->type();
    if ((t == QEvent::DragEnter || t == QEvent::DragMove || t == QEvent::Drop) && handleDrop(event))
        return true;
    return QWebEngineView::eventFilter(watched, event);
}

void WebView::dragEnterEvent(QDragEnterEvent* e) {
    if (!handleDrop(e)) QWebEngineView::dragEnterEvent(e);
}
void WebView::dragMoveEvent(QDragMoveEvent* e) {
    if (!handleDrop(e)) QWebEngineView::dragMoveEvent(e);
}
void WebView::dropEvent(QDropEvent* e) {
    if (!handleDrop(e)) QWebEngineView::dropEvent(e);
}

bool WebView::handleDrop(QEvent* event) {
    // With drops handled by the host, dropped files become host://drag-drop, not page drops.
    if (!window_.options().dragDropEnabled) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    if (!drop->mimeData() || !drop->mimeData()->hasUrls()) return false;
    if (event->type() != QEvent::Drop) {
        // The list is read while the drag is over the window: some sources (another Qt program
        // among them) no longer hand it over once the button is released.
        if (event->type() == QEvent::DragEnter || dragUrls_.isEmpty()) dragUrls_ = drop->mimeData()->urls();
        drop->acceptProposedAction();
        return true;
    }
    QList<QUrl> urls = drop->mimeData()->urls();
    if (urls.isEmpty()) urls = dragUrls_;
    dragUrls_.clear();
    QJsonArray paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        window_.app().fsAllowList().addDropped(path);
        paths.append(path);
    }
    drop->acceptProposedAction();
    if (paths.isEmpty()) return true;
    const qreal dpr = window_.devicePixelRatioF();
    const QPointF pos = drop->position() * dpr;
    window_.app().windowEvent(
        window_, QStringLiteral("host://drag-drop"),
        QJsonObject{{"paths", paths}, {"position", QJsonObject{{"x", pos.x()}, {"y", pos.y()}}}});
    return true;
}

// ---- HostWindow --------------------------------------------------------------------------------

HostWindow::HostWindow(Application& app, WebViewId id, const WindowOptions& options,
                       QWebEngineProfile* profile)
    : QWidget(nullptr), app_(app), id_(id), options_(options) {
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
    if (const Image* icon = app.defaultWindowIcon()) {
        setWindowIcon(QIcon(QPixmap::fromImage(toQImage(*icon))));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new WebView(*this);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    page_ = new WebPage(profile, app, view_);
    if (options.transparent) page_->setBackgroundColor(Qt::transparent);
    channel_ = new QWebChannel(page_);
    bridge_ = new PageBridge(app, *this);
    bridge_->setParent(channel_);
    channel_->registerObject(QStringLiteral("tovek"), bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
    link_ = std::make_shared<PageLink>(bridge_);

    QStringList labels = app.windowLabels();
    if (!labels.contains(options.label)) labels << options.label;
    const auto addScript = [this](const QString& name, const QString& source) {
        QWebEngineScript s;
        s.setName(name);
        s.setInjectionPoint(QWebEngineScript::DocumentCreation);
        s.setWorldId(QWebEngineScript::MainWorld);
        s.setRunsOnSubFrames(false);
        s.setSourceCode(source);
        page_->scripts().insert(s);
    };
    addScript(QStringLiteral("tovek-bridge"), bridgePageScript(options.label, labels));
    int n = 0;
    for (const QString& source : app.pageScripts())
        addScript(QStringLiteral("tovek-page-%1").arg(++n), source);
    view_->setPage(page_);
    layout->addWidget(view_);
}

HostWindow::~HostWindow() {
    link_->close();
    // The page goes before the view that shows it.
    delete page_;
    page_ = nullptr;
}

void HostWindow::markReady() { ready_ = true; }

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
    const QSize size(qRound(options_.width), qRound(options_.height));
    if (!options_.resizable) {
        setFixedSize(size);
    } else {
        if (options_.minWidth || options_.minHeight)
            setMinimumSize(qRound(options_.minWidth.value_or(0)),
                           qRound(options_.minHeight.value_or(0)));
        if (options_.maxWidth || options_.maxHeight)
            setMaximumSize(qRound(options_.maxWidth.value_or(QWIDGETSIZE_MAX)),
                           qRound(options_.maxHeight.value_or(QWIDGETSIZE_MAX)));
        resize(size);
    }
    if (options_.x && options_.y) {
        move(qRound(*options_.x), qRound(*options_.y));
    } else if (options_.center) {
        centerOnScreen();
    }
    if (!options_.visible) return;
    if (options_.fullscreen) {
        showFullScreen();
    } else if (options_.maximized) {
        showMaximized();
    } else {
        show();
    }
    if (options_.focus) {
        raise();
        activateWindow();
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
    if (e->type() == QEvent::WindowActivate)
        app_.windowEvent(*this, QStringLiteral("host://focus"), QJsonValue());
    if (e->type() == QEvent::WindowDeactivate)
        app_.windowEvent(*this, QStringLiteral("host://blur"), QJsonValue());
    return QWidget::event(e);
}

bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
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
    if (!options_.skipTaskbar) return;
    // Qt sets the window's state list anew when it maps the window, and the window manager drops
    // it when the window is withdrawn: ask for the taskbar state once the window is mapped.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) x11::setSkipTaskbar(this, true);
    });
}

void HostWindow::closeEvent(QCloseEvent* e) {
    e->ignore();
    if (!options_.closable) return;
    app_.destroyWindow(this);
}

void HostWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const qreal dpr = devicePixelRatioF();
    app_.windowEvent(
        *this, QStringLiteral("host://resize"),
        QJsonObject{{"width", qRound(width() * dpr)}, {"height", qRound(height() * dpr)}});
}

void HostWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    const qreal dpr = devicePixelRatioF();
    app_.windowEvent(*this, QStringLiteral("host://moved"),
                     QJsonObject{{"x", qRound(x() * dpr)}, {"y", qRound(y() * dpr)}});
}

// ---- Application -------------------------------------------------------------------------------

namespace {
QString userDir(QStandardPaths::StandardLocation location, const QString& appId) {
    return QDir(QStandardPaths::writableLocation(location)).filePath(appId);
}
}  // namespace

Application::Application(AppContext context, AppBuilder& builder)
    : context_(std::move(context)), checker_(context_.permissions) {
    info_ = {context_.buildInfo.name, context_.buildInfo.version, context_.config.appId};
    const QString id = context_.config.appId;
    dirs_.config = userDir(QStandardPaths::GenericConfigLocation, id);
    dirs_.data = userDir(QStandardPaths::GenericDataLocation, id);
    dirs_.localData = dirs_.data;
    dirs_.cache = userDir(QStandardPaths::GenericCacheLocation, id);
    dirs_.log = QDir(dirs_.localData).filePath(QStringLiteral("logs"));
    dirs_.resource = QCoreApplication::applicationDirPath();
    QDir().mkpath(dirs_.localData);

    commandHandler_ = std::move(builder.commandHandler);
    setup_ = std::move(builder.setup);
    pageScripts_ = std::move(builder.pageScripts);

    // One persistent profile for every window: one local storage that survives restarts.
    profile_ = new QWebEngineProfile(id, this);
    profile_->setPersistentStoragePath(dirs_.localData);
    profile_->setCachePath(dirs_.cache);
    scheme_ = new SchemeHandler(context_.assets, this);
    profile_->installUrlSchemeHandler(kAppScheme, scheme_);
}

Application::~Application() {
    exiting_ = true;
    for (const QPointer<HostWindow>& w : allWindows_) delete w.data();
    allWindows_.clear();
    windows_.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    groups_.clear();
    delete profile_;
    profile_ = nullptr;
}

std::optional<QString> Application::addGroup(std::unique_ptr<ServiceGroup> group) {
    if (!group) return QStringLiteral("a service group is missing");
    if (service(group->name()))
        return QStringLiteral("a service group named `%1` is already registered")
            .arg(group->name());
    if (auto error = group->initialise(*this)) return error;
    groups_.push_back(std::move(group));
    return std::nullopt;
}

std::optional<QString> Application::build(AppBuilder& builder) {
    for (auto& group : ownGroups(*this)) {
        const QString name = group->name();
        if (auto error = addGroup(std::move(group)))
            return QStringLiteral("the host's own group `%1` failed to initialize: %2")
                .arg(name, *error);
    }
    for (auto& group : builder.groups) {
        const QString name = group ? group->name() : QString();
        if (auto error = addGroup(std::move(group)))
            return QStringLiteral("service group `%1` failed to initialize: %2").arg(name, *error);
    }
    builder.groups.clear();
    return std::nullopt;
}

std::optional<QString> Application::start() {
    for (const WindowOptions& options : context_.config.windows) {
        auto created = createWindow(options, 0);
        if (auto* error = std::get_if<QString>(&created))
            return QStringLiteral("Failed to setup app: %1").arg(*error);
    }
    if (setup_) {
        if (auto error = setup_(*this))
            return QStringLiteral("Failed to setup app: error encountered during setup hook: %1")
                .arg(*error);
    }
    return std::nullopt;
}

std::optional<QString> Application::registerService(std::unique_ptr<ServiceGroup> group) {
    return addGroup(std::move(group));
}

ServiceGroup* Application::service(const QString& name) const {
    for (const auto& g : groups_) {
        if (g->name() == name) return g.get();
    }
    return nullptr;
}

bool Application::isAppUrl(const QUrl& url) const {
    return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost);
}

QUrl Application::resolveWindowUrl(const QString& url) const {
    const QUrl parsed(url);
    if (parsed.isRelative() || parsed.scheme().isEmpty()) {
        QString path = url;
        while (path.startsWith('/')) path.remove(0, 1);
        return QUrl(appOrigin() + QLatin1Char('/') + path);
    }
    if (isAppUrl(parsed) || allowForeignPages()) return parsed;
    return QUrl();
}

void Application::handleInvoke(HostWindow& window, double id, const QString& cmd,
                               const QString& body, const QString& headers, bool raw) {
    std::shared_ptr<PageLink> link = window.link();
    const QJsonValue callId(id);
    Call::Responder responder = [link, callId](bool ok, const QJsonValue& value) {
        link->post(QJsonObject{{"t", "r"}, {"id", callId}, {"ok", ok}, {"v", value}});
    };
    const QUrl url = window.pageUrl();
    CallOrigin origin{window.webviewId(), window.label(), window.label(), url};
    const Admission a =
        checker_.admit(cmd, Caller{isAppUrl(url), url, window.label(), window.label()});
    CallPtr call;
    if (raw) {
        const QJsonObject h = QJsonDocument::fromJson(headers.toUtf8()).object();
        call =
            Call::withRawBody(cmd, QByteArray::fromBase64(body.toLatin1()), h, origin, responder);
    } else {
        const JsonReadResult read = readJsonStrict(body.toUtf8());
        call = std::make_shared<Call>(cmd, read.ok() ? read.value : QJsonValue(QJsonObject()),
                                      origin, responder);
        if (!read.ok()) {
            // A refused command is told so before its arguments are judged.
            call->reject(
                a.kind == Admission::Kind::Refused
                    ? a.error
                    : QStringLiteral("invalid args for command %1: %2").arg(cmd, read.error));
            return;
        }
    }
    try {
        switch (a.kind) {
            case Admission::Kind::Refused:
                call->reject(a.error);
                return;
            case Admission::Kind::AppCommand:
                if (!commandHandler_ || !commandHandler_(call, *this))
                    call->reject(QStringLiteral("Command %1 not found").arg(cmd));
                return;
            case Admission::Kind::Group: {
                call->setScope(a.scope);
                ServiceGroup* group = service(call->group());
                if (!group) {
                    call->reject(QStringLiteral("Command %1 not found: no service group named %2")
                                     .arg(cmd, call->group()));
                    return;
                }
                group->handle(call);
                return;
            }
        }
    } catch (const std::exception& e) {
        call->reject(QString::fromUtf8(e.what()));
    }
}

QString Application::helloFrom(HostWindow& window) {
    if (window.ready()) {
        // A new document in the same web view: the listeners of the one before are gone.
        const WebViewId id = window.webviewId();
        std::erase_if(listeners_, [id](const Listener& l) { return l.webview == id; });
    } else {
        window.markReady();
        // Deliver after the page has its answer, so its first listeners are in place.
        QTimer::singleShot(0, this, [this, w = QPointer<HostWindow>(&window)] {
            if (w) pageReady(*w);
        });
    }
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"windows", QJsonArray::fromStringList(windowLabels())}})
            .toJson(QJsonDocument::Compact));
}

void Application::pageReady(HostWindow& window) {
    const QString event = QStringLiteral("host://webview-created");
    const QJsonObject payload{{"label", window.label()}};
    emitTo(event, payload, window.label(), window.label());
    if (window.creator() != 0)
        replays_.push_back({window.creator(), event, window.label(), payload});
}

std::variant<HostWindow*, QString> Application::createWindow(const WindowOptions& options,
                                                             WebViewId creator) {
    if (exiting_) return QStringLiteral("the application is exiting");
    static const QRegularExpression validLabel(QStringLiteral("^[A-Za-z0-9\\-/:_]+$"));
    if (!validLabel.match(options.label).hasMatch())
        return QStringLiteral(
            "window label must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    if (window(options.label))
        return QStringLiteral("a webview with label `%1` already exists").arg(options.label);
    const QUrl url = resolveWindowUrl(options.url);
    if (!url.isValid() || url.isEmpty())
        return QStringLiteral("url not allowed: %1").arg(options.url);

    auto* w = new HostWindow(*this, nextWebview_++, options, profile_);
    w->setCreator(creator);
    windows_.push_back(w);
    allWindows_.push_back(w);
    pushWindowList();
    const QString created = QStringLiteral("host://window-created");
    const QJsonObject payload{{"label", options.label}};
    emitTo(created, payload, std::nullopt, options.label);
    if (creator != 0) replays_.push_back({creator, created, options.label, payload});
    w->placeInitially();
    w->load(url);
    return w;
}

HostWindow* Application::window(const QString& label) const {
    for (const auto& w : windows_) {
        if (w && w->label() == label) return w.data();
    }
    return nullptr;
}

HostWindow* Application::windowOf(WebViewId webview) const {
    for (const auto& w : windows_) {
        if (w && w->webviewId() == webview) return w.data();
    }
    return nullptr;
}

QStringList Application::windowLabels() const {
    QStringList labels;
    for (const auto& w : windows_) {
        if (w) labels << w->label();
    }
    return labels;
}

QWidget* Application::windowWidget(const QString& label) const { return window(label); }

bool Application::showRestoreFocus(const QString& label) {
    HostWindow* w = window(label);
    if (!w) return false;
    w->show();
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->raise();
    w->activateWindow();
    return true;
}

void Application::pushWindowList() {
    const QJsonObject message{{"t", "w"}, {"v", QJsonArray::fromStringList(windowLabels())}};
    for (const auto& w : windows_) {
        if (w) w->link()->post(message);
    }
}

void Application::destroyWindow(HostWindow* w) {
    if (!w) return;
    const auto it = std::find(windows_.begin(), windows_.end(), w);
    if (it == windows_.end()) return;
    windows_.erase(it);
    const QString label = w->label();
    const WebViewId id = w->webviewId();
    w->hide();
    if (!exiting_) {
        pushWindowList();
        emitTo(QStringLiteral("host://destroyed"), QJsonValue(), label, label);
    }
    std::erase_if(listeners_, [id](const Listener& l) { return l.webview == id; });
    std::erase_if(replays_, [&](const Replay& r) { return r.creator == id || r.label == label; });
    w->link()->close();
    for (const auto& g : groups_) g->webviewDestroyed(id);
    {
        std::lock_guard lock(resourcesMutex_);
        resources_.erase(id);
    }
    w->deleteLater();
    if (windows_.empty() && !exiting_) exit(0);
}

void Application::exit(int code) {
    if (exiting_) return;
    exiting_ = true;
    for (const auto& g : groups_) g->exiting();
    const auto open = windows_;
    for (const auto& w : open) {
        if (!w) continue;
        w->link()->close();
        w->hide();
    }
    QCoreApplication::exit(code);
}

void Application::windowEvent(HostWindow& window, const QString& event, const QJsonValue& payload) {
    if (exiting_) return;
    emitTo(event, payload, window.label(), window.label());
}

// ---- Event bus ---------------------------------------------------------------------------------

quint64 Application::listen(HostWindow& window, const QString& event,
                            const std::optional<QString>& target, quint32 handler) {
    const quint64 id = nextListener_++;
    listeners_.push_back({id, event, window.webviewId(), window.label(), target, handler});
    return id;
}

void Application::replayFor(HostWindow& window, quint64 listenerId) {
    const auto lit = std::find_if(listeners_.begin(), listeners_.end(),
                                  [&](const Listener& l) { return l.id == listenerId; });
    if (lit == listeners_.end()) return;
    const Listener listener = *lit;
    for (auto it = replays_.begin(); it != replays_.end(); ++it) {
        if (it->creator != window.webviewId() || it->event != listener.event) continue;
        if (listener.target && *listener.target != it->label) continue;
        const Replay r = *it;
        replays_.erase(it);
        deliver(listener, r.event, r.payload, r.label);
        return;
    }
}

void Application::unlisten(HostWindow& window, const QString& event, quint64 id) {
    std::erase_if(listeners_, [&](const Listener& l) {
        return l.id == id && l.event == event && l.webview == window.webviewId();
    });
}

void Application::deliver(const Listener& l, const QString& event, const QJsonValue& payload,
                          const std::optional<QString>& windowLabel) {
    HostWindow* w = windowOf(l.webview);
    if (!w) return;
    QJsonObject e{{"event", event}, {"id", double(l.id)}, {"payload", payload}};
    if (windowLabel) e.insert(QStringLiteral("windowLabel"), *windowLabel);
    w->link()->post(QJsonObject{{"t", "cb"}, {"id", double(l.handler)}, {"v", e}});
}

void Application::emitTo(const QString& event, const QJsonValue& payload,
                         const std::optional<QString>& target,
                         const std::optional<QString>& windowLabel) {
    // Copy: a delivery never changes the list, but keep iteration independent of it anyway.
    const std::vector<Listener> listeners = listeners_;
    for (const Listener& l : listeners) {
        if (l.event != event) continue;
        if (target) {
            // A targeted event reaches the listeners for that window, and the listeners of any
            // window that live in it.
            const bool forIt = l.target ? *l.target == *target : l.windowLabel == *target;
            if (!forIt) continue;
        }
        // A listener that hears it live needs no replay.
        std::erase_if(replays_, [&](const Replay& r) {
            return r.creator == l.webview && r.event == event && windowLabel &&
                   r.label == *windowLabel && (!l.target || *l.target == r.label);
        });
        deliver(l, event, payload, windowLabel);
    }
}

void Application::emitEvent(const QString& event, const QJsonValue& payload) {
    emitTo(event, payload, std::nullopt, std::nullopt);
}

// ---- Channels and resources --------------------------------------------------------------------

std::optional<Channel> Application::channel(const Call& call, const QJsonValue& arg) {
    if (!arg.isObject()) return std::nullopt;
    const std::optional<quint32> channelId =
        u32Value(arg.toObject().value(QStringLiteral("__channel")));
    if (!channelId) return std::nullopt;
    const quint32 id = *channelId;
    // A page that is already gone gets a channel that posts nowhere.
    HostWindow* w = windowOf(call.origin().webview);
    const std::shared_ptr<PageLink> link = w ? w->link() : std::make_shared<PageLink>(nullptr);
    return Channel(id, call.origin().webview, [link, id](const QJsonValue& message) {
        return link->post(QJsonObject{{"t", "cb"}, {"id", double(id)}, {"v", message}});
    });
}

ResourceId Application::addImage(WebViewId webview, std::shared_ptr<const Image> image) {
    std::lock_guard lock(resourcesMutex_);
    ResourceId id = nextResource_++;
    if (id == 0) id = nextResource_++;
    resources_[webview][id] = std::move(image);
    return id;
}

std::shared_ptr<const Image> Application::image(WebViewId webview, ResourceId id) const {
    std::lock_guard lock(resourcesMutex_);
    const auto table = resources_.find(webview);
    if (table == resources_.end()) return nullptr;
    const auto it = table->second.find(id);
    return it == table->second.end() ? nullptr : it->second;
}

void Application::removeResource(WebViewId webview, ResourceId id) {
    std::lock_guard lock(resourcesMutex_);
    const auto table = resources_.find(webview);
    if (table != resources_.end()) table->second.erase(id);
}

const Image* Application::defaultWindowIcon() const {
    return context_.windowIcon.rgba.isEmpty() ? nullptr : &context_.windowIcon;
}

// ---- Running -----------------------------------------------------------------------------------

RunOutcome runApp(AppBuilder builder, AppContext context, const char* argv0) {
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure and CORS-enabled, but not "local": a local scheme could not load http pictures.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);

    // The program reads no arguments of its own: Qt sees only the program's name.
    static char* argv[2] = {const_cast<char*>(argv0), nullptr};
    static int argc = 1;
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(context.buildInfo.name);
    QApplication::setApplicationVersion(context.buildInfo.version);

    RunOutcome outcome;
    auto app = std::make_unique<Application>(std::move(context), builder);
    if (auto error = app->build(builder)) {
        outcome.buildError = error;
        return outcome;
    }
    Application* raw = app.get();
    QTimer::singleShot(0, raw, [raw, &outcome] {
        if (auto error = raw->start()) {
            outcome.setupError = error;
            QCoreApplication::exit(101);
        }
    });
    outcome.exitCode = QApplication::exec();
    app.reset();
    return outcome;
}

}  // namespace host
