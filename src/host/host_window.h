// A top-level window of the program: one web view with its page, WebChannel and bridge.
#pragma once

#include <QWidget>
#include <memory>

#include "service.h"
#include "window_host.h"
#include "window_options.h"

class QWebChannel;
class QWebEngineProfile;

namespace host {

class PageBridge;
class PageLink;
class WebPage;
class WebView;

class HostWindow : public QWidget {
    Q_OBJECT
  public:
    // Asleep: made ahead of its opening (Application::prepareWindow), hidden and without rights.
    enum Mode { Open, Asleep };
    HostWindow(WindowHost& host, WebViewId id, const WindowOptions& options,
               QWebEngineProfile* profile, Mode mode = Open);
    ~HostWindow() override;

    const QString& label() const { return options_.label; }
    WebViewId webviewId() const { return id_; }
    const WindowOptions& options() const { return options_; }
    WebPage* page() const { return page_; }
    WebView* view() const { return view_; }
    const std::shared_ptr<PageLink>& link() const { return link_; }
    bool ready() const { return ready_; }
    void markReady();
    bool asleep() const { return asleep_; }
    // Opens a window made ahead: its page (and any it loads later) gets the label and its rights.
    void wake();
    // The web view whose page created this window (0: the configuration).
    WebViewId creator() const { return creator_; }
    void setCreator(WebViewId id) { creator_ = id; }

    void load(const QUrl& url);
    // Shows the window as its options open it: full-screen or maximised the first time.
    void showAsOpened();
    void placeInitially();
    void centerOnScreen();
    void setAlwaysOnTop(bool on);
    QUrl pageUrl() const;

  signals:
    // It became the active window, or stopped being it.
    void activated();
    void deactivated();
    // Its new size and place, in physical pixels.
    void resized(const QSize& size);
    void moved(const QPoint& position);
    // Local files were dropped on it (where the host handles drops), at a place in physical
    // pixels.
    void filesDropped(const QStringList& paths, const QPointF& position);
    // The window manager asked it to close (Alt+F4, the taskbar's Close); a window that may not
    // be closed asks nothing.
    void closeRequested();

  protected:
    bool event(QEvent* e) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void syncActivation();

    WindowHost& host_;
    WebViewId id_;
    WindowOptions options_;
    WebView* view_ = nullptr;
    WebPage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    PageBridge* bridge_ = nullptr;
    std::shared_ptr<PageLink> link_;
    bool ready_ = false;
    bool asleep_ = false;
    WebViewId creator_ = 0;
    // Full screen is asked for once the window manager has mapped the window.
    bool fullScreenPending_ = false;
    bool shownBefore_ = false;
};

}  // namespace host
