// Small pieces every service group uses to read a call and to answer it.
#pragma once

#include <QJsonValue>
#include <QString>
#include <cmath>
#include <optional>

#include "host/service.h"

namespace host {

// "Command <name> is not supported": an operation that a grant may name but that we do not build.
inline void rejectUnsupported(const CallPtr& call) {
    call->reject(QStringLiteral("Command %1 is not supported").arg(call->name()));
}

// A whole number from 0 to 2^32 - 1 (a resource, callback or channel id); nullopt otherwise.
inline std::optional<quint32> u32Value(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (d < 0 || d > 4294967295.0 || d != std::floor(d)) return std::nullopt;
    return static_cast<quint32>(d);
}

// At most the first limit UTF-16 units of a page's text, one fewer where the last would split a
// surrogate pair.
inline QString leftWhole(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    if (limit > 0 && text.at(limit - 1).isHighSurrogate()) --limit;
    return text.left(limit);
}

}  // namespace host
