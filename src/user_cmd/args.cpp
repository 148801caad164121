/*
 * Reads text arguments out of a call and, when one is unusable, rejects the call with a message
 * naming the argument, the command and the reason. textArg does the checking, areaArgs repeats it
 * for four keys, and wrongKindDetail words the type mismatch. By the time a caller sees nullopt
 * the call has been rejected, so it has just to return.
 */
#include "user_cmd/args.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <QVariant>

namespace user_cmd {

namespace {
QString argsError(const QString& command, const QString& key, const QString& detail) {
    // One arg() call fills all three places in a single pass, so a "%2" inside the key is not
    // replaced in turn.
    return QStringLiteral("invalid args `%1` for command `%2`: %3").arg(key, command, detail);
}

// The JSON spelling of one number, as short as it round-trips.
QString numberText(const QJsonValue& value) {
    // QJsonDocument takes an array or an object, not a bare number, so 2.5 is written as "[2.5]"
    // and the two brackets are cut off.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}
}  // namespace

std::optional<AreaTexts> areaArgs(const host::CallPtr& call) {
    AreaTexts area;
    for (auto [key, slot] : {std::pair{"x", &area.x}, {"y", &area.y}, {"width", &area.width},
                             {"height", &area.height}}) {
        // Returning at the first bad key also means the call is rejected once, not once per key.
        const auto text = textArg(call, QLatin1String(key));
        if (!text) return std::nullopt;
        *slot = *text;
    }
    return area;
}

QString wrongKindDetail(const QJsonValue& value) {
    QString found;
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        found = QStringLiteral("null");
        break;
    case QJsonValue::Array:
        found = QStringLiteral("array");
        break;
    case QJsonValue::Object:
        found = QStringLiteral("object");
        break;
    case QJsonValue::Bool:
        found = QStringLiteral("boolean `%1`").arg(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double: {
        // Parsed JSON keeps whole numbers as integers; a written fraction stays a double.
        const bool whole = value.toVariant().typeId() == QMetaType::LongLong;
        // 5 gives "whole number `5`" and 2.5 gives "fractional number `2.5`".
        found = QStringLiteral("%1 `%2`")
                    .arg(whole ? QStringLiteral("whole number") : QStringLiteral("fractional number"),
                         numberText(value));
        break;
    }
    case QJsonValue::String:
        found = QStringLiteral("string");
        break;
    }
    return QStringLiteral("invalid type: %1, expected a string").arg(found);
}

std::optional<QString> textArg(const host::CallPtr& call, const QString& key) {
    const QString& command = call->name();
    if (call->rawBody()) {
        call->reject(argsError(
            command, key,
            QStringLiteral("command %1 expected a value for key %2 but the IPC call used a bytes payload")
                .arg(command, key)));
        return std::nullopt;
    }
    // An array or a text has no members: every key of it is missing.
    const QJsonObject args = call->args().isObject() ? call->args().toObject() : QJsonObject();
    const auto it = args.constFind(key);
    if (it == args.constEnd()) {
        call->reject(argsError(command, key,
                               QStringLiteral("command %1 missing required key %2").arg(command, key)));
        return std::nullopt;
    }
    // A key that is present with the value null gets here, and is reported as a wrong type, not as
    // missing.
    if (!it->isString()) {
        call->reject(argsError(command, key, wrongKindDetail(*it)));
        return std::nullopt;
    }
    return it->toString();
}

}  // namespace user_cmd
