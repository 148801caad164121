// What the benchmarks' baselines share: the bench:// scheme serving one fixed HTML text to a
// plain Qt WebEngine view, with nothing of the program around it.
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <utility>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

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

// Before the QApplication: the engine must know the scheme before it starts. Forces xcb, as the
// program does.
inline void registerScheme() {
    QWebEngineUrlScheme scheme("bench");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    qputenv("QT_QPA_PLATFORM", "xcb");
}

// Every bench:// address answers with html.
inline void serve(QApplication& app, QByteArray html) {
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(
        "bench", new FixedPage(std::move(html), &app));
}

}  // namespace bench
