// What the benchmarks' baselines share: the bench:// scheme serving one fixed HTML text to a
// plain Qt WebEngine view, with nothing of the program around it, run as the program runs its
// web views (the same Chromium switches and scene graph: the fair floor) or, with --qt-defaults,
// as Qt and the web engine start by themselves.
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <cstdio>
#include <cstring>
#include <utility>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include "host/engine_setup.h"

namespace bench {

class FixedPage : public QWebEngineUrlSchemeHandler {
  public:
    FixedPage(QByteArray html, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), html_(std::move(html)) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        auto* buffer = new QBuffer(job);
        buffer->setData(html_);
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html", buffer);
    }

  private:
    QByteArray html_;
};

// Whether the window runs as the program does: unless --qt-defaults is among the arguments.
inline bool runsAsProgram(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--qt-defaults") == 0) return false;
    return true;
}

// Before the QApplication: the engine must know the scheme and its switches before it starts.
// Forces xcb, as the program does.
inline void registerScheme(bool asProgram) {
    QWebEngineUrlScheme scheme("bench");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (asProgram) host::addEngineSwitches();
}

// After the QApplication, before the window: the program's scene graph, or Qt's. Prints one line
// on standard output saying how the window runs, which the benchmarks read:
//   bare web view: scene graph <...>; switches <...>
inline void chooseSceneGraph(bool asProgram) {
    const QString graph = asProgram ? host::chooseSceneGraph() : QStringLiteral("Qt's default");
    std::printf("bare web view: scene graph %s; switches %s\n", graph.toUtf8().constData(),
                host::engineSwitches().constData());
    std::fflush(stdout);
}

// Every bench:// address answers with html.
inline void serve(QApplication& app, QByteArray html) {
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(
        "bench", new FixedPage(std::move(html), &app));
}

}  // namespace bench
