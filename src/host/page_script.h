// The script added to every page at document creation, before the page's own scripts.
#pragma once

#include <QString>
#include <QStringList>

namespace host {

// Defines window.__TOVEK__ over Qt WebChannel (object "tovek") and the drag-region handling.
QString bridgePageScript(const QString& label, const QStringList& windows);

}  // namespace host
