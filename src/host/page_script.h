// The script added to every page at document creation, before the page's own scripts.
#pragma once

#include <QString>
#include <QStringList>

namespace host {

// The largest call a page may send, in characters of its JSON (or Base64) body and headers.
// Pictures fit (a screen capture travels as a PNG data URL); a flood that would hold the UI
// thread for seconds does not.
inline constexpr int kMaxBridgeMessage = 16 * 1024 * 1024;

// Defines window.__TOVEK__ over Qt WebChannel (object "tovek") and the drag-region handling.
QString bridgePageScript(const QString& label, const QStringList& windows);

}  // namespace host
