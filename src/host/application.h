// The running application: its windows, the event bus between pages, the service groups and the
// pictures it holds for the pages.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app_context.h"
#include "call_router.h"
#include "event_bus.h"
#include "fs_allow_list.h"
#include "resources.h"
#include "window_host.h"

class QWebEngineProfile;

namespace host {

class HostWindow;
class SchemeHandler;

class Application final : public QObject, public HostApp, public WindowHost {
    Q_OBJECT
  public:
    Application(AppContext context, AppBuilder& builder);
    ~Application() override;

    // Sets up every group (the host's own first); the error text of the first that fails.
    std::optional<QString> build(AppBuilder& builder);
    // Creates the configured windows and runs the set-up step; "Failed to setup app: …" on error.
    std::optional<QString> start();

    // HostApp
    const AppInfo& info() const override { return info_; }
    const AppDirs& dirs() const override { return dirs_; }
    std::optional<Channel> channel(const Call& call, const QJsonValue& arg) override;
    FsAllowList& fsAllowList() override { return fsAllowList_; }
    ResourceId addImage(WebViewId webview, std::shared_ptr<const Image> image) override;
    std::shared_ptr<const Image> image(WebViewId webview, ResourceId id) const override;
    const Image* defaultWindowIcon() const override;
    void emitEvent(const QString& event, const QJsonValue& payload) override;
    QStringList windowLabels() const override;  // also WindowHost
    QWidget* windowWidget(const QString& label) const override;
    bool showRestoreFocus(const QString& label) override;
    bool reopenFirstWindow() override;
    std::optional<QString> registerService(std::unique_ptr<ServiceGroup> group) override;
    ServiceGroup* service(const QString& name) const override;
    void exit(int code) override;
    QString publish(const QByteArray& bytes, const QByteArray& contentType) override;
    void withdraw(const QString& address) override;

    // WindowHost
    void handleInvoke(HostWindow& window, double id, const QString& cmd, const QString& body,
                      const QString& headers, bool raw) override;
    QString helloFrom(HostWindow& window) override;
    bool isAppUrl(const QUrl& url) const override;
    bool allowForeignPages() const override { return context_.config.allowForeignPages; }
    const QStringList& pageScripts() const override { return pageScripts_; }

    std::variant<HostWindow*, QString> createWindow(const WindowOptions& options,
                                                    WebViewId creator);
    // Makes a window's page ahead, hidden and out of every list, so that a later createWindow
    // with the same options only shows it. The page stays asleep (its calls wait) until then; it
    // goes with the page that asked for it, or with a request for other options.
    std::optional<QString> prepareWindow(const WindowOptions& options, WebViewId owner);
    HostWindow* window(const QString& label) const;
    HostWindow* windowOf(WebViewId webview) const;
    void destroyWindow(HostWindow* window);
    QUrl resolveWindowUrl(const QString& url) const;

    EventBus& bus() { return bus_; }

    void removeResource(WebViewId webview, ResourceId id);
    const AppContext& context() const { return context_; }

  private:
    // A new window (asleep: made ahead, see prepareWindow), its signals heard.
    HostWindow* makeWindow(const WindowOptions& options, bool asleep);
    // A close asked for from outside the page (the window manager): heard by the page when it
    // listens for host://close-requested, so that it does what its own close button does;
    // otherwise the window is destroyed.
    void closeRequested(HostWindow& window);
    // An event about a window, to the listeners for it and those living in it.
    void windowEvent(HostWindow& window, const QString& event, const QJsonValue& payload);
    void pageReady(HostWindow& window);
    void pushWindowList();
    // The page address of a window's record, or why the record is refused.
    std::variant<QUrl, QString> windowUrl(const WindowOptions& options) const;
    HostWindow* takeStandby(const WindowOptions& options);
    void dropStandby();
    // Lets a window go: its page's link, what the services and resources hold for it, the widget.
    void release(HostWindow& window);
    // Sends host://webview-created once the page has its answer to hello.
    void announceReady(HostWindow& window);
    void addOwnGroups();
    std::optional<QString> addGroup(std::unique_ptr<ServiceGroup> group);

    AppContext context_;
    AppInfo info_;
    AppDirs dirs_;
    CallRouter router_;
    SetupStep setup_;
    QWebEngineProfile* profile_ = nullptr;
    std::vector<std::unique_ptr<ServiceGroup>> groups_;
    std::vector<QPointer<HostWindow>> windows_;     // open windows, creation order
    std::vector<QPointer<HostWindow>> allWindows_;  // every window not yet deleted
    struct Standby {
        QPointer<HostWindow> window;
        WebViewId owner = 0;
    };
    std::optional<Standby> standby_;  // a window made ahead, see prepareWindow
    QStringList pageScripts_;
    WebViewId nextWebview_ = 1;
    EventBus bus_;
    FsAllowList fsAllowList_;
    ResourceTable resources_;
    bool exiting_ = false;
    SchemeHandler* scheme_ = nullptr;
    // What publish serves, by path; read by the scheme handler on this thread.
    std::map<QString, std::pair<QByteArray, QByteArray>> published_;
};

// The local-data folder: the web profile and with it every page's storage.
QString localDataDir(const QString& appId);

}  // namespace host
