// A strict JSON reader. Unlike QJsonDocument it refuses an object that names a key twice
// (QJsonDocument silently keeps the last value), which the window record reader relies on.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace host {

struct JsonReadResult {
    QJsonValue value;
    QString error;  // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Reads one JSON text (RFC 8259). Trailing non-space text, duplicate keys, nesting deeper than
// 256 levels and invalid UTF-8 in strings are errors.
JsonReadResult readJsonStrict(const QByteArray& text);

}  // namespace host
