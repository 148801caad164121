// The accelerator texts that global shortcuts accept: modifiers first, then exactly one key,
// joined by "+", each part trimmed and compared without regard to case.
#pragma once

#include <QString>
#include <variant>

namespace host::services {

enum AcceleratorModifier : quint32 {
    ModShift = 1,
    ModControl = 2,
    ModAlt = 4,
    ModSuper = 8,
};

struct Accelerator {
    quint32 modifiers = 0;  // AcceleratorModifier bits
    quint32 keysym = 0;     // X11 keysym of the key
    QString normalized;     // e.g. "CONTROL+ALT+K": equal for texts naming the same shortcut
};

// The accelerator, or the reason the text is not one.
std::variant<Accelerator, QString> parseAccelerator(const QString& text);

// Why the accelerator may not be grabbed for the whole desktop, or empty when it may: a key
// without a modifier would be taken from every program's typing, so only function keys go bare.
QString globalShortcutRefusal(const Accelerator& acc, const QString& text);

}  // namespace host::services
