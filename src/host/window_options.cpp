/*
 * Turns a JSON object into a WindowOptions by looking each key up in one static table, whose
 * entries hold the accepted type, the allowed values and the setter. readWindowOptionsJson parses
 * text and hands the object to readWindowOptions, which walks the given keys, not the table, so a
 * field without a key keeps its initialiser from the struct. The checks run in a fixed order
 * (unknown key, duplicate, type, allowed value), and the first to fail returns its text in place
 * of the record. A new option needs both a struct member and a table row.
 */
#include "window_options.h"

#include <QHash>
#include <functional>

#include "json_reader.h"

namespace host {
namespace {

// The OrNull kinds also accept a JSON null; their setters must then leave the field alone.
enum class Kind { Text, TextOrNull, Bool, Number, NumberOrNull, ObjectOrNull };

using Setter = std::function<void(WindowOptions&, const QJsonValue&)>;

// One accepted field. The alternative is a null pointer when the field has a single spelling, and
// the setter relies on the kind having been checked before it is called.
struct Key {
    const char* name;
    const char* alternative;
    Kind kind;
    Setter set;
    // Extra validation of a text value (for names from a fixed list); empty: any text.
    QStringList allowed = {};
};

#define TEXT(field) [](WindowOptions& o, const QJsonValue& v) { o.field = v.toString(); }
// A null leaves the optional empty, just as if the key were absent. Without the test, toString
// would store an empty string, which counts as a given value.
#define OPT_TEXT(field)                          \
    [](WindowOptions& o, const QJsonValue& v) {  \
        if (!v.isNull()) o.field = v.toString(); \
    }
#define BOOL(field) [](WindowOptions& o, const QJsonValue& v) { o.field = v.toBool(); }
#define NUM(field) [](WindowOptions& o, const QJsonValue& v) { o.field = v.toDouble(); }
#define OPT_NUM(field)                           \
    [](WindowOptions& o, const QJsonValue& v) {  \
        if (!v.isNull()) o.field = v.toDouble(); \
    }

// The table is built on the first call and lives until the program ends. readWindowOptions keeps
// pointers to its elements, so it must stay one unchanging object and be returned by reference.
const std::vector<Key>& keys() {
    static const std::vector<Key> table = {
        {"label", nullptr, Kind::Text, TEXT(label)},
        {"url", nullptr, Kind::Text, TEXT(url)},
        {"userAgent", "user-agent", Kind::TextOrNull, OPT_TEXT(userAgent)},
        {"dragDropEnabled", "drag-drop-enabled", Kind::Bool, BOOL(dragDropEnabled)},
        {"center", nullptr, Kind::Bool, BOOL(center)},
        {"x", nullptr, Kind::NumberOrNull, OPT_NUM(x)},
        {"y", nullptr, Kind::NumberOrNull, OPT_NUM(y)},
        {"width", nullptr, Kind::Number, NUM(width)},
        {"height", nullptr, Kind::Number, NUM(height)},
        {"minWidth", "min-width", Kind::NumberOrNull, OPT_NUM(minWidth)},
        {"minHeight", "min-height", Kind::NumberOrNull, OPT_NUM(minHeight)},
        {"maxWidth", "max-width", Kind::NumberOrNull, OPT_NUM(maxWidth)},
        {"maxHeight", "max-height", Kind::NumberOrNull, OPT_NUM(maxHeight)},
        {"resizable", nullptr, Kind::Bool, BOOL(resizable)},
        {"maximizable", nullptr, Kind::Bool, BOOL(maximizable)},
        {"minimizable", nullptr, Kind::Bool, BOOL(minimizable)},
        {"closable", nullptr, Kind::Bool, BOOL(closable)},
        {"title", nullptr, Kind::Text, TEXT(title)},
        {"fullscreen", nullptr, Kind::Bool, BOOL(fullscreen)},
        {"focus", nullptr, Kind::Bool, BOOL(focus)},
        {"transparent", nullptr, Kind::Bool, BOOL(transparent)},
        {"maximized", nullptr, Kind::Bool, BOOL(maximized)},
        {"visible", nullptr, Kind::Bool, BOOL(visible)},
        {"decorations", nullptr, Kind::Bool, BOOL(decorations)},
        {"alwaysOnBottom", "always-on-bottom", Kind::Bool, BOOL(alwaysOnBottom)},
        {"alwaysOnTop", "always-on-top", Kind::Bool, BOOL(alwaysOnTop)},
        {"visibleOnAllWorkspaces", "visible-on-all-workspaces", Kind::Bool,
         BOOL(visibleOnAllWorkspaces)},
        {"contentProtected", "content-protected", Kind::Bool, BOOL(contentProtected)},
        {"skipTaskbar", "skip-taskbar", Kind::Bool, BOOL(skipTaskbar)},
        {"theme", nullptr, Kind::TextOrNull, OPT_TEXT(theme), {"light", "dark"}},
        {"titleBarStyle",
         "title-bar-style",
         Kind::Text,
         TEXT(titleBarStyle),
         {"visible", "transparent", "overlay"}},
        {"hiddenTitle", "hidden-title", Kind::Bool, BOOL(hiddenTitle)},
        {"acceptFirstMouse", "accept-first-mouse", Kind::Bool, BOOL(acceptFirstMouse)},
        {"tabbingIdentifier", "tabbing-identifier", Kind::TextOrNull, OPT_TEXT(tabbingIdentifier)},
        {"additionalBrowserArgs", "additional-browser-args", Kind::TextOrNull,
         OPT_TEXT(additionalBrowserArgs)},
        {"shadow", nullptr, Kind::Bool, BOOL(shadow)},
        {"windowEffects", "window-effects", Kind::ObjectOrNull,
         [](WindowOptions& o, const QJsonValue& v) {
             if (!v.isNull()) o.windowEffects = v.toObject();
         }},
        {"incognito", nullptr, Kind::Bool, BOOL(incognito)},
        {"parent", nullptr, Kind::TextOrNull, OPT_TEXT(parent)},
        {"proxyUrl", nullptr, Kind::TextOrNull, OPT_TEXT(proxyUrl)},
        {"zoomHotkeysEnabled", nullptr, Kind::Bool, BOOL(zoomHotkeysEnabled)},
    };
    return table;
}

#undef TEXT
#undef OPT_TEXT
#undef BOOL
#undef NUM
#undef OPT_NUM

// The type must match exactly, with no conversion: the text "800" does not fit a Number, and 1
// does not fit a Bool.
bool typeFits(Kind kind, const QJsonValue& v) {
    switch (kind) {
        case Kind::Text:
            return v.isString();
        case Kind::TextOrNull:
            return v.isString() || v.isNull();
        case Kind::Bool:
            return v.isBool();
        case Kind::Number:
            return v.isDouble();
        case Kind::NumberOrNull:
            return v.isDouble() || v.isNull();
        case Kind::ObjectOrNull:
            return v.isObject() || v.isNull();
    }
    // Reached only by a value outside the enumeration, which then fits nothing.
    return false;
}

// The wording completes "expected %2" in the type error, so each text carries its own article and
// has to agree with what typeFits accepts.
const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Text:
            return "a string";
        case Kind::TextOrNull:
            return "a string or null";
        case Kind::Bool:
            return "a boolean";
        case Kind::Number:
            return "a number";
        case Kind::NumberOrNull:
            return "a number or null";
        case Kind::ObjectOrNull:
            return "an object or null";
    }
    return "";
}

}  // namespace

QString defaultWindowTitle() { return QStringLiteral("托维"); }

std::variant<WindowOptions, QString> readWindowOptions(const QJsonObject& object) {
    // Built once from the table. Both spellings of a field lead to the same Key, so "minWidth" and
    // "min-width" share one setter and one entry in the duplicate check.
    static const QHash<QString, const Key*> byName = [] {
        QHash<QString, const Key*> map;
        for (const Key& k : keys()) {
            map.insert(QString::fromLatin1(k.name), &k);
            if (k.alternative) map.insert(QString::fromLatin1(k.alternative), &k);
        }
        return map;
    }();

    WindowOptions options;
    // Remembers under which spelling each field was given. The Key pointer serves as the field's
    // identity, since the spellings themselves differ.
    QHash<const Key*, QString> given;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A name that is not in the map yields a null pointer.
        const Key* key = byName.value(it.key());
        if (!key) return QStringLiteral("unknown field `%1` in window options").arg(it.key());
        // An object holding both maxWidth and max-width ends here: the second one met finds the
        // Key already recorded, and the message names it first, then the earlier spelling.
        if (given.contains(key)) {
            return QStringLiteral("duplicate field `%1` in window options (also given as `%2`)")
                .arg(it.key(), given.value(key));
        }
        given.insert(key, it.key());
        const QJsonValue v = it.value();
        if (!typeFits(key->kind, v)) {
            return QStringLiteral("invalid type for `%1` in window options: expected %2")
                .arg(it.key(), QString::fromLatin1(kindName(key->kind)));
        }
        // The isString test lets a null theme through, for which toString would give an empty text
        // that is not in the list. The comparison is case-sensitive: "dark" passes, "Dark" does
        // not.
        if (!key->allowed.isEmpty() && v.isString() && !key->allowed.contains(v.toString())) {
            return QStringLiteral("unknown value `%1` for `%2` in window options")
                .arg(v.toString(), it.key());
        }
        key->set(options, v);
    }
    return options;
}

// Only syntax errors and a top-level value that is not an object, such as [], are reported here;
// errors about single fields come back from readWindowOptions unchanged.
std::variant<WindowOptions, QString> readWindowOptionsJson(const QByteArray& json) {
    const JsonReadResult read = readJsonStrict(json);
    if (!read.ok()) return QStringLiteral("invalid window options: %1").arg(read.error);
    if (!read.value.isObject()) return QStringLiteral("invalid window options: expected an object");
    return readWindowOptions(read.value.toObject());
}

}  // namespace host
