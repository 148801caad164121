#include "scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "app_context.h"

namespace host {

QString appOrigin() {
    return QStringLiteral("%1://%2").arg(QLatin1String(kAppScheme), QLatin1String(kAppHost));
}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String(kAppHost)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Only the program's own pages may read its files; Qt 6.4 cannot set response headers,
    // so a request made by a page of any other origin is refused outright.
    const QUrl initiator = job->initiator();
    if (initiator.isValid() && !initiator.isEmpty() &&
        initiator.toString() != QLatin1String("null") &&
        !(initiator.scheme() == QLatin1String(kAppScheme) &&
          initiator.host() == QLatin1String(kAppHost))) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path =
        QString::fromUtf8(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    std::optional<ServedAsset> served =
        serveAsset(table_, path.isEmpty() ? QStringLiteral("/") : path);
    if (!served) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(served->bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(served->contentType, buffer);
}

void registerAppScheme() {
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure and CORS-enabled, but not "local": a local scheme could not load http pictures.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace host
