// The program's one tray icon.
#pragma once

#include <optional>

#include "host/service.h"
#include "host/tray/tray_group.h"

namespace tray {

// Creates the tray icon (id "tray", tooltip "tovek", the default window icon). Never fails:
// without a tray the program runs on without an icon, after one line on stderr saying why.
std::optional<QString> setup_tray(host::HostApp& app);

// Every event of the icon: a left click brings "home" or "login" forward, a right click and
// the pointer entering or leaving go to every window as tray_menu, tray_enter, tray_leave; a tray
// taking the icon or going away, as tray_shown (true or false).
void handle_tray_event(host::HostApp& app, const host::TrayEvent& event);

// Shows, restores and focuses the "home" window, or else the "login" window, opening the login
// window again when neither is open (the left click's work; also what a second start of the
// program asks of the running one).
void show_home_and_login(host::HostApp& app);

}  // namespace tray
