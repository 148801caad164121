// The running application: windows with their web views, the script bridge, the event bus,
// resource tables and the service groups.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "app_context.h"
#include "fs_allow_list.h"

class QWebChannel;
class QWebEngineProfile;

namespace host {

class Application;
class HostWindow;

// The page end of the bridge: one per web view, registered as "tovek" on its WebChannel.
class PageBridge : public QObject {
    Q_OBJECT
  public:
    PageBridge(Application& app, HostWindow& window);

    Q_INVOKABLE void invoke(double id, const QString& cmd, const QString& body,
                            const QString& headers, bool raw);
    Q_INVOKABLE QString hello();

  signals:
    void message(const QString& json);

  private:
    Application& app_;
    HostWindow& window_;
};

// Thread-safe handle through which answers and channel messages reach one page.
class PageLink {
  public:
    explicit PageLink(PageBridge* bridge) : bridge_(bridge) {}
    bool post(const QJsonObject& message);
    void close();
    bool alive() const;

  private:
    mutable std::mutex mutex_;
    PageBridge* bridge_;
};

class WebPage : public QWebEnginePage {
    Q_OBJECT
  public:
    WebPage(QWebEngineProfile* profile, Application& app, QObject* parent);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        return false;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}

  private:
    Application& app_;
};

class WebView : public QWebEngineView {
    Q_OBJECT
  public:
    WebView(HostWindow& window);

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* e) override;

  private:
    bool handleDrop(QEvent* event);
    HostWindow& window_;
    QList<QUrl> dragUrls_;  // of the drag over the window, read on entering
};

class HostWindow : public QWidget {
    Q_OBJECT
  public:
    HostWindow(Application& app, WebViewId id, const WindowOptions& options,
               QWebEngineProfile* profile);
    ~HostWindow() override;

    const QString& label() const { return options_.label; }
    WebViewId webviewId() const { return id_; }
    const WindowOptions& options() const { return options_; }
    WebPage* page() const { return page_; }
    WebView* view() const { return view_; }
    const std::shared_ptr<PageLink>& link() const { return link_; }
    Application& app() { return app_; }
    bool ready() const { return ready_; }
    void markReady();
    // The web view whose page created this window (0: the configuration).
    WebViewId creator() const { return creator_; }
    void setCreator(WebViewId id) { creator_ = id; }

    void load(const QUrl& url);
    void placeInitially();
    void centerOnScreen();
    void setAlwaysOnTop(bool on);
    QUrl pageUrl() const;

  protected:
    bool event(QEvent* e) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void syncActivation();

    Application& app_;
    WebViewId id_;
    WindowOptions options_;
    WebView* view_ = nullptr;
    WebPage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    PageBridge* bridge_ = nullptr;
    std::shared_ptr<PageLink> link_;
    bool ready_ = false;
    WebViewId creator_ = 0;
};

class Application final : public QObject, public HostApp {
    Q_OBJECT
  public:
    Application(AppContext context, AppBuilder& builder);
    ~Application() override;

    // Sets up every group (the host's own first); the error text of the first that fails.
    std::optional<QString> build(AppBuilder& builder);
    // Creates the configured windows and runs the set-up step; "Failed to setup app: …" on error.
    std::optional<QString> start();
    const std::optional<QString>& fatal() const { return fatal_; }

    // HostApp
    const AppInfo& info() const override { return info_; }
    const AppDirs& dirs() const override { return dirs_; }
    std::optional<Channel> channel(const Call& call, const QJsonValue& arg) override;
    FsAllowList& fsAllowList() override { return fsAllowList_; }
    ResourceId addImage(WebViewId webview, std::shared_ptr<const Image> image) override;
    std::shared_ptr<const Image> image(WebViewId webview, ResourceId id) const override;
    const Image* defaultWindowIcon() const override;
    void emitEvent(const QString& event, const QJsonValue& payload) override;
    QStringList windowLabels() const override;
    QWidget* windowWidget(const QString& label) const override;
    bool showRestoreFocus(const QString& label) override;
    std::optional<QString> registerService(std::unique_ptr<ServiceGroup> group) override;
    ServiceGroup* service(const QString& name) const override;
    void exit(int code) override;

    // The host's side of the bridge and windows.
    void handleInvoke(HostWindow& window, double id, const QString& cmd, const QString& body,
                      const QString& headers, bool raw);
    QString helloFrom(HostWindow& window);
    std::variant<HostWindow*, QString> createWindow(const WindowOptions& options,
                                                    WebViewId creator);
    HostWindow* window(const QString& label) const;
    HostWindow* windowOf(WebViewId webview) const;
    void destroyWindow(HostWindow* window);
    void windowEvent(HostWindow& window, const QString& event, const QJsonValue& payload);
    void pageReady(HostWindow& window);
    bool isAppUrl(const QUrl& url) const;
    bool allowForeignPages() const { return context_.config.allowForeignPages; }
    QUrl resolveWindowUrl(const QString& url) const;

    // Event bus.
    quint64 listen(HostWindow& window, const QString& event, const std::optional<QString>& target,
                   quint32 handler);
    void unlisten(HostWindow& window, const QString& event, quint64 id);
    // Hands a new listener an event about a window its page created that happened before it
    // listened.
    void replayFor(HostWindow& window, quint64 listenerId);
    const QStringList& pageScripts() const { return pageScripts_; }
    // target: deliver only to listeners of that window; nullopt: to every listener.
    void emitTo(const QString& event, const QJsonValue& payload,
                const std::optional<QString>& target, const std::optional<QString>& windowLabel);

    void removeResource(WebViewId webview, ResourceId id);
    const AppContext& context() const { return context_; }

  private:
    struct Listener {
        quint64 id;
        QString event;
        WebViewId webview;
        QString windowLabel;  // where the listener lives
        std::optional<QString> target;
        quint32 handler;
    };
    // An event for a new window that its creator may subscribe to only after it happened.
    struct Replay {
        WebViewId creator;
        QString event;
        QString label;
        QJsonValue payload;
    };

    void deliver(const Listener& l, const QString& event, const QJsonValue& payload,
                 const std::optional<QString>& windowLabel);
    void pushWindowList();
    void addOwnGroups();
    std::optional<QString> addGroup(std::unique_ptr<ServiceGroup> group);

    AppContext context_;
    AppInfo info_;
    AppDirs dirs_;
    PermissionChecker checker_;
    CommandHandler commandHandler_;
    SetupStep setup_;
    QWebEngineProfile* profile_ = nullptr;
    std::vector<std::unique_ptr<ServiceGroup>> groups_;
    std::vector<QPointer<HostWindow>> windows_;     // open windows, creation order
    std::vector<QPointer<HostWindow>> allWindows_;  // every window not yet deleted
    QStringList pageScripts_;
    WebViewId nextWebview_ = 1;
    std::vector<Listener> listeners_;
    std::vector<Replay> replays_;
    quint64 nextListener_ = 1;
    FsAllowList fsAllowList_;
    mutable std::mutex resourcesMutex_;
    std::map<WebViewId, std::map<ResourceId, std::shared_ptr<const Image>>> resources_;
    std::atomic<ResourceId> nextResource_{1};
    bool exiting_ = false;
    std::optional<QString> fatal_;
    class SchemeHandler* scheme_ = nullptr;
};

}  // namespace host
