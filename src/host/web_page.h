// The web page (navigation check, page dialogs, new windows, feature grants) and the web view
// (dropped files).
#pragma once

#include <QWebEnginePage>
#include <QUrl>
#include <QWebEngineView>

namespace host {

class HostWindow;
class WindowHost;

class WebPage : public QWebEnginePage {
    Q_OBJECT
  public:
    WebPage(QWebEngineProfile* profile, WindowHost& host, QObject* parent);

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
    // A file input's chooser, started in the user's picture or home folder.
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

  private:
    bool mayShow(const QUrl& url) const;

    WindowHost& host_;
    QUrl lastShown_;  // the last address of the app that this page showed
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

}  // namespace host
