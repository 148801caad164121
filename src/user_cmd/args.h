// Reading the text arguments of an application command.
#pragma once

#include <optional>

#include "host/service.h"

namespace user_cmd {

// The text member `key` of the call's argument object. Rejects the call with
// "invalid args `<key>` for command `<command>`: <detail>" and answers nullopt when the call
// carried raw bytes, the member is missing, or its value is not a JSON string.
std::optional<QString> textArg(const host::CallPtr& call, const QString& key);

// The four text members x, y, width and height of a screen area, read in that order as textArg
// reads each; nullopt after the first that is wrong.
struct AreaTexts {
    QString x, y, width, height;
};
std::optional<AreaTexts> areaArgs(const host::CallPtr& call);

// The detail that names the kind (and for scalars the value) of a non-string JSON value.
QString wrongKindDetail(const QJsonValue& value);

}  // namespace user_cmd
