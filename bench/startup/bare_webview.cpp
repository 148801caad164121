// The baseline of the start-up benchmark: one Qt WebEngine window loading a one-line page from a
// custom scheme, nothing else. The line of text gives the page a first contentful paint.
#include <QApplication>
#include <QWebEngineView>

#include "bare_page.h"

int main(int argc, char** argv) {
    const bool asProgram = bench::runsAsProgram(argc, argv);
    bench::registerScheme(asProgram);
    QApplication app(argc, argv);
    bench::chooseSceneGraph(asProgram);
    bench::serve(app, "<!doctype html><title>bare</title><p>A bare web view.</p>");
    QWebEngineView view;
    view.resize(360, 510);
    view.load(QUrl(QStringLiteral("bench://empty/")));
    view.show();
    return QApplication::exec();
}
