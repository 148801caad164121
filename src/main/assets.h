// The embedded web interface, generated from the web build at build time.
#pragma once

#include "host/asset_table.h"

namespace tovek {
host::AssetTable assetTable();
}
