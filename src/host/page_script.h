// The script added to every page at document creation, before the page's own scripts.
#pragma once

#include <QString>
#include <QStringList>

namespace host {

// The largest call a page may send, in characters of its JSON body and headers. A screen capture
// (a PNG data URL) fits; a flood that would hold the UI thread for seconds does not.
inline constexpr int kMaxBridgeMessage = 16 * 1024 * 1024;
// The same for a call whose body is raw bytes (sent as Base64): a saved picture may be a large
// photo, so up to 48 MB of bytes go.
inline constexpr int kMaxBridgeBytesMessage = 64 * 1024 * 1024;

// Defines window.__TOVEK__ over Qt WebChannel (object "tovek") and the drag-region handling.
// asleep: the page of a window made ahead (no label yet, its calls held until it wakes).
QString bridgePageScript(const QString& label, const QStringList& windows, bool asleep = false);

}  // namespace host
