/*
 * Turns hotkey text into a modifier mask, an X11 keysym and one normalized spelling, so that
 * different ways of writing the same combination give the same text. parseAccelerator splits the
 * text at each plus sign, upper-cases the parts and tries each one as a modifier, then as a key.
 * Failures come back as message text in place of the result. globalShortcutRefusal then judges an
 * already parsed accelerator.
 */
#include "host/services/accelerator.h"

#include <X11/keysym.h>

#include <QHash>
#include <QStringList>
#include <optional>

namespace host::services {
namespace {

// Expects the part already in upper case. The "command or control" spellings mean Control here,
// while plain COMMAND means Super.
std::optional<quint32> modifier(const QString& part) {
    static const QHash<QString, quint32> table{
        {"ALT", ModAlt},
        {"OPTION", ModAlt},
        {"CTRL", ModControl},
        {"CONTROL", ModControl},
        {"COMMANDORCONTROL", ModControl},
        {"COMMANDORCTRL", ModControl},
        {"CMDORCTRL", ModControl},
        {"CMDORCONTROL", ModControl},
        {"SHIFT", ModShift},
        {"SUPER", ModSuper},
        {"COMMAND", ModSuper},
        {"CMD", ModSuper},
    };
    auto it = table.constFind(part);
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}

// The key's keysym and its name in normalized texts.
std::optional<std::pair<quint32, QString>> key(const QString& part) {
    if (part.size() == 1) {
        const QChar c = part[0];
        // Letters map to the lower-case keysyms: "K" gives XK_a + 10, which is XK_k. Shift is
        // carried only in the modifier mask.
        if (c >= 'A' && c <= 'Z') return std::pair{quint32(XK_a + (c.unicode() - 'A')), part};
        if (c >= '0' && c <= '9') return std::pair{quint32(XK_0 + (c.unicode() - '0')), part};
    }
    // "KEYK" and "DIGIT5" are looked up again as "K" and "5", so they normalize to the short form.
    if (part.size() == 4 && part.startsWith("KEY") && part[3] >= 'A' && part[3] <= 'Z')
        return key(part.mid(3));
    if (part.size() == 6 && part.startsWith("DIGIT") && part[5] >= '0' && part[5] <= '9')
        return key(part.mid(5));
    if (part.size() >= 2 && part.size() <= 3 && part[0] == 'F') {
        bool ok = false;
        const int n = part.mid(1).toInt(&ok);
        // "F12" gives XK_F1 + 11; "F0", "F05" and "F25" are no keys.
        if (ok && n >= 1 && n <= 24 && !part.mid(1).startsWith('0'))
            return std::pair{quint32(XK_F1 + n - 1), part};
    }
    // Keypad digits keep their own keysym and name, so "NUMPAD5" and "5" stay different hotkeys.
    if (part.size() == 7 && part.startsWith("NUMPAD") && part[6] >= '0' && part[6] <= '9')
        return std::pair{quint32(XK_KP_0 + (part[6].unicode() - '0')), part};
    // Each spelling leads to a keysym and the one name its aliases share: "ESC" and "ESCAPE" both
    // normalize to "ESCAPE".
    static const QHash<QString, std::pair<quint32, const char*>> named{
        {"ENTER", {XK_Return, "ENTER"}},
        {"RETURN", {XK_Return, "ENTER"}},
        {"ESCAPE", {XK_Escape, "ESCAPE"}},
        {"ESC", {XK_Escape, "ESCAPE"}},
        {"SPACE", {XK_space, "SPACE"}},
        {"TAB", {XK_Tab, "TAB"}},
        {"BACKSPACE", {XK_BackSpace, "BACKSPACE"}},
        {"DELETE", {XK_Delete, "DELETE"}},
        {"DEL", {XK_Delete, "DELETE"}},
        {"INSERT", {XK_Insert, "INSERT"}},
        {"HOME", {XK_Home, "HOME"}},
        {"END", {XK_End, "END"}},
        {"PAGEUP", {XK_Prior, "PAGEUP"}},
        {"PAGEDOWN", {XK_Next, "PAGEDOWN"}},
        {"ARROWUP", {XK_Up, "ARROWUP"}},
        {"UP", {XK_Up, "ARROWUP"}},
        {"ARROWDOWN", {XK_Down, "ARROWDOWN"}},
        {"DOWN", {XK_Down, "ARROWDOWN"}},
        {"ARROWLEFT", {XK_Left, "ARROWLEFT"}},
        {"LEFT", {XK_Left, "ARROWLEFT"}},
        {"ARROWRIGHT", {XK_Right, "ARROWRIGHT"}},
        {"RIGHT", {XK_Right, "ARROWRIGHT"}},
        {"PRINTSCREEN", {XK_Print, "PRINTSCREEN"}},
        {"SCROLLLOCK", {XK_Scroll_Lock, "SCROLLLOCK"}},
        {"PAUSE", {XK_Pause, "PAUSE"}},
        {"BACKQUOTE", {XK_grave, "BACKQUOTE"}},
        {"`", {XK_grave, "BACKQUOTE"}},
        {"MINUS", {XK_minus, "MINUS"}},
        {"-", {XK_minus, "MINUS"}},
        {"EQUAL", {XK_equal, "EQUAL"}},
        {"=", {XK_equal, "EQUAL"}},
        {"BRACKETLEFT", {XK_bracketleft, "BRACKETLEFT"}},
        {"[", {XK_bracketleft, "BRACKETLEFT"}},
        {"BRACKETRIGHT", {XK_bracketright, "BRACKETRIGHT"}},
        {"]", {XK_bracketright, "BRACKETRIGHT"}},
        {"BACKSLASH", {XK_backslash, "BACKSLASH"}},
        {"\\", {XK_backslash, "BACKSLASH"}},
        {"SEMICOLON", {XK_semicolon, "SEMICOLON"}},
        {";", {XK_semicolon, "SEMICOLON"}},
        {"QUOTE", {XK_apostrophe, "QUOTE"}},
        {"'", {XK_apostrophe, "QUOTE"}},
        {"COMMA", {XK_comma, "COMMA"}},
        {",", {XK_comma, "COMMA"}},
        {"PERIOD", {XK_period, "PERIOD"}},
        {".", {XK_period, "PERIOD"}},
        {"SLASH", {XK_slash, "SLASH"}},
        {"/", {XK_slash, "SLASH"}},
    };
    auto it = named.constFind(part);
    if (it == named.constEnd()) return std::nullopt;
    return std::pair{it->first, QString::fromLatin1(it->second)};
}

}  // namespace

std::variant<Accelerator, QString> parseAccelerator(const QString& text) {
    // Shared by two failures: a part that follows the main key, and text with modifiers only.
    const QString format =
        QStringLiteral(
            "Unexpected hotkey string format: \"%1\", a hotkey should have the "
            "modifiers first and only one main key, for example: \"Shift + Alt + K\"")
            .arg(text);
    Accelerator acc;
    bool haveKey = false;
    QString keyName;
    for (const QString& raw : text.split('+')) {
        const QString part = raw.trimmed().toUpper();
        // Reached for empty text, a doubled plus sign or one at either end. The plus character is
        // thus never a key itself; it only separates.
        if (part.isEmpty())
            return QStringLiteral("Unexpected empty token while parsing hotkey: \"%1\"").arg(text);
        // The key must come last: in "K+Shift" even the modifier after it is an error.
        if (haveKey) return format;
        if (auto mod = modifier(part)) {
            // A modifier given twice sets the same bit again and changes nothing.
            acc.modifiers |= *mod;
            continue;
        }
        auto k = key(part);
        if (!k)
            return QStringLiteral("Couldn't recognize \"%1\" as a valid key for hotkey")
                .arg(raw.trimmed());
        acc.keysym = k->first;
        keyName = k->second;
        haveKey = true;
    }
    if (!haveKey) return format;
    // The fixed order makes the text independent of how it was typed: "shift + ctrl + k" becomes
    // "CONTROL+SHIFT+K".
    QStringList parts;
    if (acc.modifiers & ModControl) parts << "CONTROL";
    if (acc.modifiers & ModAlt) parts << "ALT";
    if (acc.modifiers & ModShift) parts << "SHIFT";
    if (acc.modifiers & ModSuper) parts << "SUPER";
    parts << keyName;
    acc.normalized = parts.join('+');
    return acc;
}

QString globalShortcutRefusal(const Accelerator& acc, const QString& text) {
    // An empty result means the shortcut is accepted. F1 to F24, the same range key() recognizes,
    // may stand without a modifier; "K" alone is refused, "Shift+K" is not.
    if (acc.modifiers != 0 || (acc.keysym >= XK_F1 && acc.keysym <= XK_F24)) return {};
    return QStringLiteral("A key alone is not a global shortcut, it needs a modifier: \"%1\"").arg(text);
}

}  // namespace host::services
