#include "scheme_handler.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "app_context.h"

namespace host {

QString appOrigin() {
    return QStringLiteral("%1://%2").arg(QLatin1String(kAppScheme), QLatin1String(kAppHost));
}

bool isAppOrigin(const QUrl& url) {
    return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost);
}

QString contentSecurityPolicy() {
    // Scripts only from the program's own files: no inline script, no eval, no plug-ins, no
    // frames. Pictures, voice and video come from the chat server, whose address the user sets
    // (plain http at any host), and from data: and blob: addresses made in the page; the same
    // goes for the requests the pages make. Inline styles stay allowed for the rich-text editor
    // and the style attributes of the pages' components.
    return QStringLiteral(
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data: blob: http: https:; media-src 'self' data: blob: http: https:; "
        "font-src 'self' data:; connect-src 'self' data: blob: http: https:; "
        "object-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'self'; "
        "base-uri 'none'; form-action 'none'");
}

QByteArray withContentSecurityPolicy(const QByteArray& html) {
    const QByteArray meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                            contentSecurityPolicy().toUtf8() + "\">";
    // After the opening head tag; a page without one gets it first of all, which still puts it
    // before every script.
    static const QRegularExpression head(QStringLiteral("<head(\\s[^>]*)?>"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = head.match(QString::fromLatin1(html));
    if (!m.hasMatch()) return meta + html;
    QByteArray out = html;
    out.insert(m.capturedEnd(), meta);
    return out;
}

SchemeHandler::SchemeHandler(const AssetTable& table, QObject* parent, Published published)
    : QWebEngineUrlSchemeHandler(parent), table_(table), published_(std::move(published)) {
    // The copy shares the table's cache; a request that comes first decompresses its own file.
    QThreadPool::globalInstance()->start([copy = table_] { copy.warm(); });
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
    if (path.startsWith(QLatin1String(kPublishedFolder))) {
        const auto bytes = published_ ? published_(path) : std::nullopt;
        if (!bytes) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(bytes->first);  // shared, not copied
        buffer->open(QIODevice::ReadOnly);
        job->reply(bytes->second, buffer);
        return;
    }
    std::optional<ServedAsset> served =
        serveAsset(table_, path.isEmpty() ? QStringLiteral("/") : path);
    if (!served) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(served->contentType.startsWith("text/html")
                        ? withContentSecurityPolicy(served->bytes)
                        : served->bytes);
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
