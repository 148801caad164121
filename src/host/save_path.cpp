#include "save_path.h"

#include <QFileInfo>
#include <QSaveFile>

namespace host {
namespace {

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
    return name.mid(start).trimmed();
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
