// The baseline of the bridge benchmark: one Qt WebEngine window with a raw QWebChannel and one
// object on it, nothing else. The page calls invoke(id, ...) and the object answers at once with
// a JSON message on its signal, the same shape of round trip as the program's bridge, without
// its command handling. The page gets window.__BENCH__.invoke(), a promise per call.
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "bare_page.h"

namespace {
class Echo : public QObject {
    Q_OBJECT
  public:
    Q_INVOKABLE void invoke(double id, const QString&, const QString&, const QString&, bool) {
        emit message(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"t", "r"}, {"id", id}, {"ok", true}, {"v", "0.0.1"}})
                .toJson(QJsonDocument::Compact)));
    }
  signals:
    void message(const QString& json);
};

const char* kPageScript = R"JS(
(function () {
  var next = 1;
  var pending = new Map();
  var link = null;
  function connect() {
    var transport = window.qt && window.qt.webChannelTransport;
    if (!transport) { setTimeout(connect, 1); return; }
    new QWebChannel(transport, function (channel) {
      link = channel.objects.echo;
      link.message.connect(function (text) {
        var m = JSON.parse(text);
        var p = pending.get(m.id);
        if (!p) return;
        pending.delete(m.id);
        p(m.v);
      });
    });
  }
  window.__BENCH__ = {
    ready: function () { return link !== null; },
    invoke: function (cmd, args) {
      return new Promise(function (resolve) {
        var id = next++;
        pending.set(id, resolve);
        link.invoke(id, String(cmd), JSON.stringify(args === undefined ? {} : args), '{}', false);
      });
    }
  };
  connect();
})();
)JS";
}  // namespace

int main(int argc, char** argv) {
    const bool asProgram = bench::runsAsProgram(argc, argv);
    bench::registerScheme(asProgram);
    QApplication app(argc, argv);
    bench::chooseSceneGraph(asProgram);
    bench::serve(app, "<!doctype html><title>bridge</title>");
    QWebEngineView view;
    auto* page = view.page();
    auto* channel = new QWebChannel(page);
    Echo echo;
    channel->registerObject(QStringLiteral("echo"), &echo);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    library.open(QIODevice::ReadOnly);
    QWebEngineScript script;
    script.setName(QStringLiteral("bench-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setSourceCode(QString::fromUtf8(library.readAll()) + QString::fromUtf8(kPageScript));
    page->scripts().insert(script);
    view.resize(360, 510);
    view.load(QUrl(QStringLiteral("bench://bridge/")));
    view.show();
    return QApplication::exec();
}

#include "bare_bridge.moc"
