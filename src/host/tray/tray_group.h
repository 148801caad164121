// The host's own "tray" group and the native tray icons behind it.
#pragma once

#include <functional>
#include <memory>

#include "host/service.h"

namespace host {

struct TrayEvent;  // defined with the platform tray icon
using TrayHandler = std::function<void(HostApp&, const TrayEvent&)>;

struct TrayOptions {
    QString id;
    QString tooltip;
    std::optional<Image> icon;
    TrayHandler handler;
};

std::unique_ptr<ServiceGroup> makeTrayGroup();

// host_tray_create: adds an icon to the application's tray group. Error text on failure
// (for example, no tray manager on this desktop).
std::optional<QString> host_tray_create(HostApp& app, TrayOptions options);

}  // namespace host
