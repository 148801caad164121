// The program's one tray icon.
#pragma once

#include <optional>

#include "host/service.h"

namespace tray {

// Creates the tray icon (id "tray", tooltip "tovek", the default window icon). Never fails:
// without a tray the program runs on without an icon.
std::optional<QString> setup_tray(host::HostApp& app);

}  // namespace tray
