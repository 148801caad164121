// Saving to disk: the name a page may propose in a save dialog, and a write that lands on exactly
// the path the user picked.
#pragma once

#include <QString>

class QSaveFile;

namespace host {

// The file name a save dialog may show for a name a page proposes (a peer's file name): only its
// last path segment ("/" and "\" both separate), without control characters, bidirectional
// controls, surrounding spaces or leading dots (".bashrc" becomes "bashrc"), and at most 255
// bytes long in UTF-8 (a longer name is cut between two characters and keeps its extension).
// Empty when nothing usable remains.
QString proposedSaveName(const QString& proposed);

// Why a write must not go to target (the exact form of a picked path), or empty. A name that is a
// symbolic link is refused: a save file writes to wherever the link points, which is not the file
// the user picked (a dangling link would even create its target, and the dialog asks to replace
// nothing since nothing exists there).
QString writeRefusal(const QString& target);

// Opens file for writing after checking its name once more, right before the write; the reason
// when it cannot be opened, or empty.
QString openForWrite(QSaveFile& file);

}  // namespace host
