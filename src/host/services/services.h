// Constructors of the service groups that the program registers.
#pragma once

#include <memory>

#include "host/service.h"

namespace host::services {

std::unique_ptr<ServiceGroup> makeHttp();        // "http"
std::unique_ptr<ServiceGroup> makeWebSocket();   // "websocket"
std::unique_ptr<ServiceGroup> makeShell();       // "shell"
std::unique_ptr<ServiceGroup> makeFs();          // "fs"
std::unique_ptr<ServiceGroup> makeTransfer();    // "upload"
std::unique_ptr<ServiceGroup> makeDialog();      // "dialog"
std::unique_ptr<ServiceGroup> makeClipboard();   // "clipboard-manager"
// launcherKind is kept for the record; extraArgs end the start-up entry's command line.
std::unique_ptr<ServiceGroup> makeAutostart(int launcherKind, QStringList extraArgs);  // "autostart"
std::unique_ptr<ServiceGroup> makeGlobalShortcut();  // "global-shortcut"

}  // namespace host::services
