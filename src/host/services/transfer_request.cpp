// What an upload or a download was asked to do, read from its call and checked: an http(s)
// address, a path the user picked or dropped, headers that cannot split the request.
#include "host/services/transfer_request.h"

#include "host/fs_allow_list.h"
#include "host/save_path.h"

namespace host::services {

QString writeError(const QString& path, const QString& why) {
    return QStringLiteral("failed to write %1: %2").arg(path, why);
}

std::optional<TransferRequest> readTransferRequest(HostApp& app, const CallPtr& call, bool write) {
    const QJsonObject args = call->object();
    TransferRequest c;
    const auto url = stringArg(call, args, "url");
    if (!url) return std::nullopt;
    const auto path = stringArg(call, args, "filePath");
    if (!path) return std::nullopt;
    c.urlText = *url;
    c.url = QUrl(*url, QUrl::StrictMode);
    const QString scheme = c.url.scheme().toLower();
    if (!c.url.isValid() || c.url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        call->reject(QStringLiteral("url not allowed on the configured scope: %1").arg(*url));
        return std::nullopt;
    }
    if (!pathAllowed(app, *path, Scope{})) {
        call->reject(QStringLiteral("forbidden path: %1").arg(*path));
        return std::nullopt;
    }
    c.path = write ? FsAllowList::exact(*path) : canonicalTarget(*path);
    if (c.path.isEmpty()) {
        call->reject(QStringLiteral("forbidden path: %1").arg(*path));
        return std::nullopt;
    }
    if (const QString refusal = write ? writeRefusal(c.path) : QString(); !refusal.isEmpty()) {
        call->reject(writeError(*path, refusal));
        return std::nullopt;
    }
    c.request = QNetworkRequest(c.url);
    c.request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    // A server that takes the connection and then stands still must not hold the page's
    // call for ever: the transfer is given up when no byte has moved for this long.
    const QJsonValue idle = args.value("idleTimeout");
    if (!idle.isUndefined()) {
        const double ms = idle.toDouble(-1);
        if (!idle.isDouble() || ms < 1 || ms > 24.0 * 3600 * 1000) {
            call->reject(QStringLiteral("invalid args `idleTimeout`: expected milliseconds"));
            return std::nullopt;
        }
        c.request.setTransferTimeout(static_cast<int>(ms));
    }
    if (write) {
        // The size the page was told the file has (0 or absent: not told).
        const QJsonValue size = args.value("maxBytes");
        if (!(size.isDouble() && size.toDouble() == 0)) {
            const auto limit = limitArg(call, args, "maxBytes", 0, qint64(1) << 53);
            if (!limit) return std::nullopt;
            c.maxBytes = *limit;
        }
    }
    const QJsonObject headers = args.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        const QByteArray value = it.value().toString().toUtf8();
        if (!it.value().isString() || !validHttpHeader(it.key().toUtf8(), value)) {
            call->reject(QStringLiteral("invalid header: %1").arg(it.key()));
            return std::nullopt;
        }
        c.request.setRawHeader(it.key().toUtf8(), value);
    }
    if (args.contains("onProgress")) {
        c.channel = app.channel(*call, args.value("onProgress"));
        if (!c.channel) {
            call->reject(QStringLiteral("invalid args `onProgress`: expected a channel"));
            return std::nullopt;
        }
    }
    return c;
}

}  // namespace host::services
