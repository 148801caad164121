#include "save_path.h"

#include <QFileInfo>
#include <QSaveFile>

namespace host {
namespace {

// The longest file name, in bytes, that the file systems we save to take.
constexpr qsizetype kMaxNameBytes = 255;
// An ending longer than this is no extension worth keeping whole.
constexpr qsizetype kMaxExtensionBytes = 32;

qsizetype utf8Size(QStringView s) { return s.toUtf8().size(); }

// The name cut to kMaxNameBytes of UTF-8 between two characters (never inside one), keeping its
// extension.
QString fitName(const QString& name) {
    if (utf8Size(name) <= kMaxNameBytes) return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool keepExtension = dot > 0 && utf8Size(QStringView(name).mid(dot)) <= kMaxExtensionBytes;
    const QString extension = keepExtension ? name.mid(dot) : QString();
    const QStringView stem = QStringView(name).left(name.size() - extension.size());
    qsizetype budget = kMaxNameBytes - utf8Size(extension);
    qsizetype end = 0;
    while (end < stem.size()) {
        const qsizetype step = stem[end].isHighSurrogate() && end + 1 < stem.size() ? 2 : 1;
        const qsizetype bytes = utf8Size(stem.mid(end, step));
        if (bytes > budget) break;
        budget -= bytes;
        end += step;
    }
    return (stem.left(end).toString().trimmed() + extension).trimmed();
}

bool bidiControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString proposedSaveName(const QString& proposed) {
    QString name;
    name.reserve(proposed.size());
    for (const QChar c : proposed) {
        if (c.category() == QChar::Other_Control || bidiControl(c.unicode())) continue;
        if (c == u'/' || c == u'\\') {
            name.clear();
            continue;
        }
        name += c;
    }
    // Leading dots would hide the file; spaces around them would hide the dots.
    qsizetype start = 0;
    while (start < name.size() && (name[start] == u'.' || name[start].isSpace())) ++start;
    return fitName(name.mid(start).trimmed());
}

QString writeRefusal(const QString& target) {
    if (QFileInfo(target).isSymLink())
        return QStringLiteral("it is a symbolic link, and a save does not follow links");
    return {};
}

QString openForWrite(QSaveFile& file) {
    if (QString refusal = writeRefusal(file.fileName()); !refusal.isEmpty()) return refusal;
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    return {};
}

}  // namespace host
