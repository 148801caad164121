#include "tray/tray.h"

namespace tray {
// Placeholder until the tray lands: no icon, never an error.
std::optional<QString> setup_tray(host::HostApp&) { return std::nullopt; }
}  // namespace tray
