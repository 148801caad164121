#include "web_page.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QMimeDatabase>

#include "host_window.h"
#include "user_folders.h"

namespace host {

WebPage::WebPage(QWebEngineProfile* profile, WindowHost& host, QObject* parent)
    : QWebEnginePage(profile, parent), host_(host) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                // Camera, microphone and screen capture for the program's own pages only.
                const bool media = feature == MediaAudioCapture || feature == MediaVideoCapture ||
                                   feature == MediaAudioVideoCapture;
                const bool granted = media && host_.isAppUrl(origin);
                setFeaturePermission(origin, feature,
                                     granted ? PermissionGrantedByUser : PermissionDeniedByUser);
            });
    // The engine commits about: addresses (about:blank) without asking acceptNavigationRequest,
    // and cannot cancel them: show the app's page again, for a blank window has no bridge.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (mayShow(url)) {
            lastShown_ = url;
        } else if (url.scheme() == QLatin1String("about") && lastShown_.isValid()) {
            setUrl(lastShown_);
        }
    });
}

bool WebPage::mayShow(const QUrl& url) const {
    return host_.isAppUrl(url) || host_.allowForeignPages();
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    // A window never leaves the application's origin, and no frame inside it loads anything
    // else; links elsewhere go to the system browser.
    return mayShow(url);
}

QStringList WebPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                 const QStringList& acceptedMimeTypes) {
    if (mode != FileSelectOpen && mode != FileSelectOpenMultiple)
        return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
    // The accepted types as one filter of name patterns ("image/*" is every picture's).
    const QMimeDatabase mimes;
    QStringList globs;
    for (const QString& type : acceptedMimeTypes) {
        if (type.startsWith('.')) {
            globs << QStringLiteral("*") + type;
        } else if (type.endsWith(QLatin1String("/*"))) {
            const QString group = type.chopped(1);
            for (const QMimeType& m : mimes.allMimeTypes())
                if (m.name().startsWith(group)) globs << m.globPatterns();
        } else {
            globs << mimes.mimeTypeForName(type).globPatterns();
        }
    }
    globs.removeDuplicates();
    const QString filter = globs.isEmpty() ? QString() : QStringLiteral("(%1)").arg(globs.join(' '));
    const QString folder = pickFolder(onlyPictures(acceptedMimeTypes));
    QWidget* view = QWebEngineView::forPage(this);
    QWidget* parent = view ? view->window() : nullptr;
    if (mode == FileSelectOpenMultiple)
        return QFileDialog::getOpenFileNames(parent, QString(), folder, filter);
    const QString picked = QFileDialog::getOpenFileName(parent, QString(), folder, filter);
    return picked.isEmpty() ? QStringList() : QStringList{picked};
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
    QStringList paths;
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    drop->acceptProposedAction();
    if (!paths.isEmpty()) emit window_.filesDropped(paths, drop->position() * window_.devicePixelRatioF());
    return true;
}

}  // namespace host
