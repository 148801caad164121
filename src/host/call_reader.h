// Reading one page call off the bridge: the command name, the body and headers texts, and whether
// the body is raw bytes (Base64) rather than JSON. Anything a page sends goes through here first.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace host {

struct CallRead {
    enum class Fault {
        None,
        TooLarge,  // refused before anything else is looked at
        BadArgs,   // the body is not one strict JSON value
    } fault = Fault::None;
    QString error;                   // the rejection text, for a fault
    QJsonValue args;                 // the JSON body; an empty object when it could not be read
    std::optional<QByteArray> raw;   // the bytes of a raw body
    QJsonObject headers;             // the headers of a raw body
};

CallRead readCall(const QString& cmd, const QString& body, const QString& headers, bool raw);

}  // namespace host
