/*
 * Holds the running program together: windows, the event bus, service groups, and pictures and
 * bytes kept for pages. Control runs through the constructor, build, start, the event loop, exit
 * and the destructor, and the order matters because the set-up step in start may look up groups
 * and windows. A window is checked by windowUrl, made by makeWindow or taken from the standby,
 * listed in windows_, and let go through destroyWindow and release. Page calls go to the router,
 * and answers and events travel back over the window's link. Once exiting_ is set, new windows are
 * refused and window events are dropped.
 */
#include "application.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineProfile>

#include "host/call_args.h"
#include "host_window.h"
#include "own_groups.h"
#include "page_bridge.h"
#include "scheme_handler.h"
#include "window_bounds.h"

namespace host {

namespace {
// Qt's generic locations carry no application name, so appId alone keeps this program's files
// apart: with "demo" the data folder is normally ~/.local/share/demo.
QString userDir(QStandardPaths::StandardLocation location, const QString& appId) {
    return QDir(QStandardPaths::writableLocation(location)).filePath(appId);
}
}  // namespace

QString localDataDir(const QString& appId) {
    return userDir(QStandardPaths::GenericDataLocation, appId);
}

// Takes the command handler, set-up step and page scripts out of the builder but leaves its
// groups, which build consumes later. The router must read the permissions from context_, since
// the parameter has already been moved from.
Application::Application(AppContext context, AppBuilder& builder)
    : context_(std::move(context)),
      router_(context_.permissions, std::move(builder.commandHandler), *this),
      bus_([this](WebViewId webview, const QByteArray& message) {
          // windowOf searches open windows only, so a message for a page that has gone, or for one
          // still asleep, is dropped here.
          if (HostWindow* w = windowOf(webview)) w->link()->postJson(message);
      }) {
    info_ = {context_.buildInfo.name, context_.buildInfo.version, context_.config.appId};
    const QString id = context_.config.appId;
    dirs_.config = userDir(QStandardPaths::GenericConfigLocation, id);
    dirs_.data = localDataDir(id);
    dirs_.localData = dirs_.data;
    dirs_.cache = userDir(QStandardPaths::GenericCacheLocation, id);
    dirs_.log = QDir(dirs_.localData).filePath(QStringLiteral("logs"));
    dirs_.resource = QCoreApplication::applicationDirPath();
    QDir().mkpath(dirs_.localData);

    setup_ = std::move(builder.setup);
    pageScripts_ = std::move(builder.pageScripts);

    // One persistent profile for every window: one local storage that survives restarts.
    profile_ = new QWebEngineProfile(id, this);
    profile_->setPersistentStoragePath(dirs_.localData);
    profile_->setCachePath(dirs_.cache);
    // The lookup runs at each request, so publish and withdraw take effect at once. It hands out a
    // copy of the pair, which stays valid if the entry is withdrawn while the answer is still
    // being sent.
    scheme_ = new SchemeHandler(context_.assets, this, [this](const QString& path) {
        const auto it = published_.find(path);
        return it == published_.end() ? std::nullopt : std::make_optional(it->second);
    });
    profile_->installUrlSchemeHandler(kAppScheme, scheme_);
}

// Windows go first because a web page must not outlive its profile. The deferred deletions are
// flushed for the same reason: outside the event loop they would otherwise still be pending when
// the profile is deleted. The profile is deleted by hand, while the members its scheme handler
// reads still exist, rather than left to QObject's clean-up of children.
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

// A group joins the list only after initialise succeeds, so service() does not find it during its
// own set-up. A group that fails is destroyed on return, while those added before it stay.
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
        // The name is read before the move, since a group that fails no longer exists when the
        // error text is put together.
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

// Stops at the first failure, leaving the windows already created in place. Creator 0 means that
// no page asked for the window; web view ids start at 1, so it cannot clash with one.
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

bool Application::isAppUrl(const QUrl& url) const { return isAppOrigin(url); }

QUrl Application::resolveWindowUrl(const QString& url) const {
    const QUrl parsed(url);
    if (parsed.isRelative() || parsed.scheme().isEmpty()) {
        QString path = url;
        while (path.startsWith('/')) path.remove(0, 1);
        return QUrl(appOrigin() + QLatin1Char('/') + path);
    }
    if (isAppUrl(parsed) || allowForeignPages()) return parsed;
    // The empty address is the refusal; windowUrl turns it into the "url not allowed" error.
    return QUrl();
}

void Application::handleInvoke(HostWindow& window, double id, const QString& cmd,
                               const QString& body, const QString& headers, bool raw) {
    router_.route(window, id, cmd, body, headers, raw);
}

// Answers a page's first message with the window labels and, unless it is asleep, its own label.
// The first hello marks the window ready and announces it; a later one comes from a reload, which
// is not announced again.
QString Application::helloFrom(HostWindow& window) {
    if (window.ready()) {
        // A new document in the same web view: the listeners of the one before are gone.
        bus_.dropListeners(window.webviewId());
    } else {
        window.markReady();
        // A window made ahead is announced when it opens.
        if (!window.asleep()) announceReady(window);
    }
    QJsonObject state{{"windows", QJsonArray::fromStringList(windowLabels())}};
    if (!window.asleep()) state.insert(QStringLiteral("label"), window.label());
    return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
}

void Application::announceReady(HostWindow& window) {
    // After the page has its answer, so that its first listeners are in place.
    QTimer::singleShot(0, this, [this, w = QPointer<HostWindow>(&window)] {
        // The window may be deleted before the timer fires; the guarded pointer is null by then
        // and nothing is sent.
        if (w) pageReady(*w);
    });
}

void Application::pageReady(HostWindow& window) {
    const QString event = QStringLiteral("host://webview-created");
    const QJsonObject payload{{"label", window.label()}};
    bus_.emitTo(event, payload, window.label(), window.label());
    if (window.creator() != 0) bus_.keepForCreator(window.creator(), event, window.label(), payload);
}

// Shared by createWindow and prepareWindow, so a record is held to the same rules whether it is
// opened now or made ahead. The label pattern also refuses an empty label: "main-2" passes, "my
// window" fails on its space.
std::variant<QUrl, QString> Application::windowUrl(const WindowOptions& options) const {
    if (exiting_) return QStringLiteral("the application is exiting");
    static const QRegularExpression validLabel(QStringLiteral("^[A-Za-z0-9\\-/:_]+$"));
    if (!validLabel.match(options.label).hasMatch())
        return QStringLiteral(
            "window label must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    // A window made ahead is not in windows_, so its label still counts as free; otherwise
    // createWindow could not open it.
    if (window(options.label))
        return QStringLiteral("a webview with label `%1` already exists").arg(options.label);
    if (auto error = windowGeometryError(options)) return *error;
    const QUrl url = resolveWindowUrl(options.url);
    if (!url.isValid() || url.isEmpty())
        return QStringLiteral("url not allowed: %1").arg(options.url);
    return url;
}

std::variant<HostWindow*, QString> Application::createWindow(const WindowOptions& options,
                                                             WebViewId creator) {
    const auto url = windowUrl(options);
    if (auto* error = std::get_if<QString>(&url)) return *error;
    HostWindow* w = takeStandby(options);
    const bool madeAhead = w != nullptr;
    if (!madeAhead) w = makeWindow(options, false);
    w->setCreator(creator);
    // Listed before the labels are pushed and the event is sent, so that every page, the new one
    // included, gets a list that already holds the new label.
    windows_.push_back(w);
    pushWindowList();
    const QString created = QStringLiteral("host://window-created");
    const QJsonObject payload{{"label", options.label}};
    bus_.emitTo(created, payload, std::nullopt, options.label);
    if (creator != 0) bus_.keepForCreator(creator, created, options.label, payload);
    if (madeAhead) {
        // The page wakes before the window shows, so that its first frame is its content.
        w->wake();
        w->placeInitially();
        // A page that said hello while asleep was never announced.
        if (w->ready()) announceReady(*w);
    } else {
        w->placeInitially();
        w->load(std::get<QUrl>(url));
    }
    return w;
}

// Ids count up and are not reused, so what is still held under an old id cannot reach a newer
// window. The window is recorded for the destructor only; listing it as open is up to the caller.
HostWindow* Application::makeWindow(const WindowOptions& options, bool asleep) {
    auto* w = new HostWindow(*this, nextWebview_++, options, profile_,
                             asleep ? HostWindow::Asleep : HostWindow::Open);
    allWindows_.push_back(w);
    const auto tell = [this, w](const char* event, const QJsonValue& payload) {
        windowEvent(*w, QString::fromLatin1(event), payload);
    };
    connect(w, &HostWindow::activated, this, [tell] { tell("host://focus", QJsonValue()); });
    connect(w, &HostWindow::deactivated, this, [tell] { tell("host://blur", QJsonValue()); });
    connect(w, &HostWindow::resized, this, [tell](const QSize& size) {
        tell("host://resize", QJsonObject{{"width", size.width()}, {"height", size.height()}});
    });
    connect(w, &HostWindow::moved, this, [tell](const QPoint& position) {
        tell("host://moved", QJsonObject{{"x", position.x()}, {"y", position.y()}});
    });
    connect(w, &HostWindow::filesDropped, this,
            [this, tell](const QStringList& paths, const QPointF& position) {
                // The page may read what the user dropped on it.
                for (const QString& path : paths) fsAllowList_.addDropped(path);
                tell("host://drag-drop",
                     QJsonObject{{"paths", QJsonArray::fromStringList(paths)},
                                 {"position", QJsonObject{{"x", position.x()}, {"y", position.y()}}}});
            });
    connect(w, &HostWindow::closeRequested, this, [this, w] { closeRequested(*w); });
    return w;
}

std::optional<QString> Application::prepareWindow(const WindowOptions& options, WebViewId owner) {
    const auto url = windowUrl(options);
    if (auto* error = std::get_if<QString>(&url)) return *error;
    // Equal options mean the page already loaded will do, so only its owner changes and it now
    // goes with the latest page that asked. Any other request replaces it, as there is room for
    // one.
    if (standby_ && standby_->window && standby_->window->options() == options) {
        standby_->owner = owner;
        return std::nullopt;
    }
    dropStandby();
    HostWindow* w = makeWindow(options, true);
    standby_ = Standby{w, owner};
    w->load(std::get<QUrl>(url));
    return std::nullopt;
}

HostWindow* Application::takeStandby(const WindowOptions& options) {
    if (!standby_) return nullptr;
    HostWindow* w = standby_->window.data();
    // On a mismatch the standby is kept, so opening a different window does not waste the page
    // made ahead.
    if (!w || w->options() != options) return nullptr;
    standby_.reset();
    return w;
}

void Application::dropStandby() {
    if (!standby_) return;
    // Out of every list and without rights, it has no listeners or events to take back.
    if (HostWindow* w = standby_->window.data()) release(*w);
    standby_.reset();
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
    // Clears the minimised bit alone, so a window that was maximised before comes back maximised.
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->raise();
    w->activateWindow();
    return true;
}

bool Application::reopenFirstWindow() {
    if (context_.config.windows.empty()) return false;
    const WindowOptions& first = context_.config.windows.front();
    if (showRestoreFocus(first.label)) return true;
    return std::holds_alternative<HostWindow*>(createWindow(first, 0));
}

void Application::pushWindowList() {
    const QJsonObject message{{"t", "w"}, {"v", QJsonArray::fromStringList(windowLabels())}};
    for (const auto& w : windows_) {
        if (w) w->link()->post(message);
    }
}

// The window leaves the list first, so that a second call for it returns early and the pushed
// labels no longer name it. The destroyed event goes out before the bus is told that the window
// has gone.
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
        bus_.emitTo(QStringLiteral("host://destroyed"), QJsonValue(), label, label);
    }
    bus_.windowGone(id, label);
    if (standby_ && standby_->owner == id) dropStandby();
    release(*w);
    // A standby is not in windows_, so a hidden page made ahead does not keep the program running
    // after the last open window closes.
    if (windows_.empty() && !exiting_) exit(0);
}

void Application::closeRequested(HostWindow& w) {
    if (exiting_) return;
    const QString event = QStringLiteral("host://close-requested");
    if (bus_.heard(event, w.label()))
        bus_.emitTo(event, QJsonValue(), w.label(), w.label());
    else
        destroyWindow(&w);
}

void Application::release(HostWindow& w) {
    const WebViewId id = w.webviewId();
    w.link()->close();
    for (const auto& g : groups_) g->webviewDestroyed(id);
    resources_.removeAll(id);
    // Deletion is deferred because this can run inside the window's own closeRequested signal,
    // where deleting the sender at once would crash on return.
    w.deleteLater();
}

// The first call decides the exit code; later ones are ignored. Windows are closed and hidden here
// but deleted in the destructor, after the event loop has ended.
void Application::exit(int code) {
    if (exiting_) return;
    exiting_ = true;
    for (const auto& g : groups_) g->exiting();
    // Works on a copy, so the loop stays valid if closing or hiding a window changes the list.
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
    bus_.emitTo(event, payload, window.label(), window.label());
}

void Application::emitEvent(const QString& event, const QJsonValue& payload) {
    bus_.emitTo(event, payload, std::nullopt, std::nullopt);
}

// ---- Published bytes ---------------------------------------------------------------------------

namespace {
// 128 random bits: an address no page can guess.
QByteArray randomToken() {
    QByteArray token(16, Qt::Uninitialized);
    // Four 32-bit words fill the 16 bytes exactly; the two sizes must change together, as the
    // array starts uninitialised.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(token.data()), 4);
    return token;
}
}  // namespace

// The token gives 32 hex digits after the folder. The bytes stay in memory until withdraw is
// called with the returned address.
QString Application::publish(const QByteArray& bytes, const QByteArray& contentType) {
    const QString path = QLatin1String(kPublishedFolder) +
                         QString::fromLatin1(randomToken().toHex());
    published_[path] = {bytes, contentType};
    return appOrigin() + path;
}

void Application::withdraw(const QString& address) {
    // Cutting off the origin gives back the key publish stored. Addresses of another origin or
    // already withdrawn are ignored.
    if (address.startsWith(appOrigin())) published_.erase(address.mid(appOrigin().size()));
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
    // The channel holds the link, not the window, so it may outlive the window. For id 7 a message
    // goes out as t "cb", id 7 and the value under v; a double holds every 32-bit id exactly.
    return Channel(id, call.origin().webview, [link, id](const QJsonValue& message) {
        return link->post(QJsonObject{{"t", "cb"}, {"id", double(id)}, {"v", message}});
    });
}

// The picture is filed under the web view that owns it, and release drops whatever that view still
// holds.
ResourceId Application::addImage(WebViewId webview, std::shared_ptr<const Image> image) {
    return resources_.add(webview, std::move(image));
}

std::shared_ptr<const Image> Application::image(WebViewId webview, ResourceId id) const {
    return resources_.image(webview, id);
}

void Application::removeResource(WebViewId webview, ResourceId id) {
    resources_.remove(webview, id);
}

const Image* Application::defaultWindowIcon() const {
    // The pointer leads into context_, so it is good for as long as the application lives; an icon
    // without pixels counts as none.
    return context_.windowIcon.rgba.isEmpty() ? nullptr : &context_.windowIcon;
}

}  // namespace host
