// The program's built-in configuration, package record, grants and default window icon.
#pragma once

#include "host/app_context.h"

namespace tovek {

host::AppConfig appConfig();
host::BuildInfo buildInfo();
host::PermissionSet permissionSet();
// 32 × 32 RGBA, 4,096 bytes: the logo, as in the program's icon set.
host::Image windowIcon();
// Builds the whole start-up bundle in its fixed order.
host::AppContext appContext();

}  // namespace tovek
