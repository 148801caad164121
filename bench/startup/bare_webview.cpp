// The baseline of the start-up benchmark: one Qt WebEngine window loading a one-line page from a
// custom scheme, nothing else. The line of text gives the page a first contentful paint.
#include <QApplication>
#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {
class OneLinePage : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        auto* buffer = new QBuffer(job);
        buffer->setData("<!doctype html><title>bare</title><p>A bare web view.</p>");
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html", buffer);
    }
};
}  // namespace

int main(int argc, char** argv) {
    QWebEngineUrlScheme scheme("bench");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler("bench", new OneLinePage(&app));
    QWebEngineView view;
    view.resize(360, 510);
    view.load(QUrl(QStringLiteral("bench://empty/")));
    view.show();
    return QApplication::exec();
}
