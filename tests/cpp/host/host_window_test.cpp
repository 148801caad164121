// A window tells what happens to it by its signals: made and watched here without the
// application, against a private X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWebEngineProfile>

#include "../support/wait_for.h"
#include "../x11support/private_xvfb.h"
#include "host/host_window.h"
#include "host/web_page.h"

namespace {

// What a window asks of its owner: nothing it needs answered for these tests.
class Owner final : public host::WindowHost {
  public:
    void handleInvoke(host::HostWindow&, double, const QString&, const QString&, const QString&,
                      bool) override {}
    QString helloFrom(host::HostWindow&) override { return QStringLiteral("{}"); }
    bool isAppUrl(const QUrl&) const override { return false; }
    bool allowForeignPages() const override { return false; }
    QStringList windowLabels() const override { return {}; }
    const QStringList& pageScripts() const override { return scripts_; }
    const host::Image* defaultWindowIcon() const override { return nullptr; }

  private:
    QStringList scripts_;
};

using fake::waitFor;

struct Heard {
    std::vector<QSize> sizes;
    std::vector<QPoint> places;
    int closes = 0;
    std::vector<std::pair<QStringList, QPointF>> drops;
};

struct WatchedWindow {
    Owner owner;
    QWebEngineProfile profile;  // off the record: nothing written
    Heard heard;
    std::unique_ptr<host::HostWindow> window;

    explicit WatchedWindow(host::WindowOptions options) {
        window = std::make_unique<host::HostWindow>(owner, 1, options, &profile);
        QObject::connect(window.get(), &host::HostWindow::resized,
                         [this](const QSize& s) { heard.sizes.push_back(s); });
        QObject::connect(window.get(), &host::HostWindow::moved,
                         [this](const QPoint& p) { heard.places.push_back(p); });
        QObject::connect(window.get(), &host::HostWindow::closeRequested, [this] { ++heard.closes; });
        QObject::connect(window.get(), &host::HostWindow::filesDropped,
                         [this](const QStringList& paths, const QPointF& at) {
                             heard.drops.push_back({paths, at});
                         });
    }
    ~WatchedWindow() { window.reset(); }
};

host::WindowOptions options(const char* label) {
    host::WindowOptions o;
    o.label = QString::fromLatin1(label);
    o.width = 300;
    o.height = 200;
    return o;
}

TEST(HostWindow, ItsNewSizeAndPlaceAreToldInPhysicalPixels) {
    WatchedWindow w(options("chat"));
    w.window->placeInitially();
    ASSERT_TRUE(waitFor([&] { return w.window->isVisible(); }));
    const qreal dpr = w.window->devicePixelRatioF();
    w.window->resize(320, 240);
    ASSERT_TRUE(waitFor([&] {
        return !w.heard.sizes.empty() &&
               w.heard.sizes.back() == QSize(qRound(320 * dpr), qRound(240 * dpr));
    }));
    w.window->move(40, 50);
    ASSERT_TRUE(waitFor([&] {
        return !w.heard.places.empty() &&
               w.heard.places.back() == QPoint(qRound(40 * dpr), qRound(50 * dpr));
    }));
}

TEST(HostWindow, AClosingWindowOnlyAsksAndOneThatMayNotCloseAsksNothing) {
    for (const bool closable : {true, false}) {
        host::WindowOptions o = options("login");
        o.closable = closable;
        WatchedWindow w(o);
        w.window->placeInitially();
        ASSERT_TRUE(waitFor([&] { return w.window->isVisible(); }));
        EXPECT_FALSE(w.window->close()) << "the close is the owner's to decide";
        EXPECT_TRUE(w.window->isVisible());
        EXPECT_EQ(w.heard.closes, closable ? 1 : 0) << "closable " << closable;
    }
}

// A drop on the view, handed to it as Qt hands it the drop over its page (no page is loaded
// here, so no widget of the engine takes drops to route it through).
void drop(host::HostWindow& window, const QList<QUrl>& urls, const QPointF& at) {
    QMimeData data;
    data.setUrls(urls);
    QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(window.view())->event(&event);
}

TEST(HostWindow, LocalFilesDroppedOnItAreToldWithThePlace) {
    WatchedWindow w(options("chat"));
    w.window->placeInitially();
    ASSERT_TRUE(waitFor([&] { return w.window->isVisible(); }));
    const qreal dpr = w.window->devicePixelRatioF();
    drop(*w.window,
         {QUrl::fromLocalFile("/tmp/a.png"), QUrl("https://example.com/b.png"),
          QUrl::fromLocalFile("/tmp/c d.txt")},
         QPointF(10, 20));
    drop(*w.window, {QUrl("https://example.com/only-remote.png")}, QPointF(1, 1));
    ASSERT_EQ(w.heard.drops.size(), 1u) << "a drop of nothing local tells nothing";
    EXPECT_EQ(w.heard.drops[0].first, (QStringList{"/tmp/a.png", "/tmp/c d.txt"}));
    EXPECT_EQ(w.heard.drops[0].second, QPointF(10 * dpr, 20 * dpr));

    // Where the page takes drops itself, the window tells nothing.
    host::WindowOptions own = options("page-drops");
    own.dragDropEnabled = false;
    WatchedWindow pageDrops(own);
    drop(*pageDrops.window, {QUrl::fromLocalFile("/tmp/a.png")}, QPointF(10, 20));
    EXPECT_TRUE(pageDrops.heard.drops.empty());
}

}  // namespace

int main(int argc, char** argv) {
    // As the program's own start does: the engine's sandbox refuses to start as root.
    if (getuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    // The web engine shares OpenGL contexts with the windows that show it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return tovek_test::runTestsOnPrivateXvfb<QApplication>(argc, argv, "1024x768x24");
}
