/*
 * Maps a page's path to one below base by working on the text alone; the disk is not consulted, so
 * nothing here tells whether the result exists.
 */
#include "path_resolve.h"

#include <QRegularExpression>

namespace host {

QString resolveInside(const QString& base, const QString& path) {
    QString rest = path;
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    rest.remove(drive);
    QStringList parts;
    if (rest.startsWith('/')) parts << QStringLiteral("_root_");
    // With base /res/ and path C:/../a//b, the parts are _root_, _up_, a and b, giving
    // /res/_root_/_up_/a/b.
    for (const QString& part : rest.split('/')) {
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        parts << (part == QLatin1String("..") ? QStringLiteral("_up_") : part);
    }
    QString result = base;
    while (result.size() > 1 && result.endsWith('/')) result.chop(1);
    for (const QString& part : parts) result += QLatin1Char('/') + part;
    return result;
}

}  // namespace host
