/*
 * Turns one bridge message into a CallRead: the combined size is checked first, then a raw body is
 * decoded from Base64 and any other body is parsed as strict JSON. Failures are reported in the
 * result, so a caller must look at fault before it uses args.
 */
#include "call_reader.h"

#include <QJsonDocument>

#include "json_reader.h"
#include "page_script.h"

namespace host {

CallRead readCall(const QString& cmd, const QString& body, const QString& headers, bool raw) {
    CallRead read;
    read.args = QJsonObject();
    // The page's script refuses these before they are sent; this holds for any other sender.
    const int limit = raw ? kMaxBridgeBytesMessage : kMaxBridgeMessage;
    if (body.size() + headers.size() > limit) {
        read.fault = CallRead::Fault::TooLarge;
        read.error = QStringLiteral("message too large for command %1: at most %2 bytes")
                         .arg(cmd)
                         .arg(limit);
        return read;
    }
    // This branch sets no fault: headers that are not a JSON object become an empty one, and args
    // stays empty.
    if (raw) {
        read.headers = QJsonDocument::fromJson(headers.toUtf8()).object();
        read.raw = QByteArray::fromBase64(body.toLatin1());
        return read;
    }
    JsonReadResult json = readJsonStrict(body.toUtf8());
    if (!json.ok()) {
        read.fault = CallRead::Fault::BadArgs;
        read.error = QStringLiteral("invalid args for command %1: %2").arg(cmd, json.error);
        return read;
    }
    read.args = std::move(json.value);
    return read;
}

}  // namespace host
