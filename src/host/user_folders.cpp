/*
 * Chooses the starting folder of a file dialog: onlyPictures reduces the accepted types to one yes
 * or no, and pickFolder turns that into the picture or home folder.
 */
#include "user_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace host {

bool onlyPictures(const QStringList& acceptedTypes) {
    if (acceptedTypes.isEmpty()) return false;
    const QMimeDatabase mimes;
    for (QString type : acceptedTypes) {
        type = type.trimmed();
        if (type.startsWith(QLatin1String("image/"))) continue;
        if (type.isEmpty() || type.contains('*') || type.contains('/')) return false;
        if (!type.startsWith('.')) type.prepend('.');
        // Matching by extension alone needs no real file: "png" becomes ".png", is looked up as
        // "x.png" and gives image/png.
        const QString name = mimes.mimeTypeForFile(QStringLiteral("x") + type, QMimeDatabase::MatchExtension).name();
        if (!name.startsWith(QLatin1String("image/"))) return false;
    }
    return true;
}

QString pickFolder(bool pictures) {
    if (pictures) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
    return QDir::homePath();
}

}  // namespace host
