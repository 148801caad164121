#pragma once
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <optional>

#include "host/services/internal.h"

namespace host::services {

struct TransferRequest {
    QUrl url;
    QString urlText;  // as the page wrote it, for error texts
    QString path;     // the canonical file to read, or the exact picked file to write
    QNetworkRequest request;
    std::optional<Channel> channel;
    qint64 maxBytes = 0;  // download: the size the page was told the file has, 0 if not told
};

// Reads an upload's (write false) or a download's (write true) arguments, or rejects the call and
// gives nullopt. A download's target is exactly the picked file: a link there is not followed.
std::optional<TransferRequest> readTransferRequest(HostApp& app, const CallPtr& call, bool write);

QString writeError(const QString& path, const QString& why);

}  // namespace host::services
