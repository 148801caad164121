// Where a dialog that picks files to send starts: in one of the user's own folders, never in the
// program's working folder.
#pragma once

#include <QString>
#include <QStringList>

namespace host {

// True when there are types and every one is a picture: a MIME type "image/…" or an extension
// (".png", or "png" as a dialog filter names it) of one.
bool onlyPictures(const QStringList& acceptedTypes);

// The user's picture folder for pictures (where it exists), else the home folder.
QString pickFolder(bool pictures);

}  // namespace host
