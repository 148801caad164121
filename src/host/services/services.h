// Constructors of the service groups that the program registers.
#pragma once

#include <memory>

#include "host/service.h"

namespace host::services {

std::unique_ptr<ServiceGroup> makeHttp();       // "http"
// How long the WebSocket service waits before it gives a connection up (milliseconds).
struct WebSocketTimings {
    int handshake = 10000;  // from the start of connect until the connection is open
    int idle = 20000;       // without a frame from the server before it is pinged
    int pong = 10000;       // for the answer to that ping
};
std::unique_ptr<ServiceGroup> makeWebSocket(WebSocketTimings timings = {});  // "websocket"
std::unique_ptr<ServiceGroup> makeShell();      // "shell"
std::unique_ptr<ServiceGroup> makeFs();         // "fs"
std::unique_ptr<ServiceGroup> makeTransfer();   // "upload"
std::unique_ptr<ServiceGroup> makeDialog();     // "dialog"
std::unique_ptr<ServiceGroup> makeClipboard();  // "clipboard-manager"
// launcherKind is kept for the record; extraArgs end the start-up entry's command line.
std::unique_ptr<ServiceGroup> makeAutostart(int launcherKind,
                                            QStringList extraArgs);  // "autostart"
std::unique_ptr<ServiceGroup> makeGlobalShortcut();                  // "global-shortcut"
// Desktop notifications (freedesktop, on the session bus), for desktops without a tray icon.
std::unique_ptr<ServiceGroup> makeNotification();                    // "notification"

// Page scripts of the groups, for the host to add to every page after the bridge, in this order.
// The shell group's: a click on a target "_blank" link to an http, https, mailto or tel address
// becomes "shell|open" instead of a navigation.
const char* shellPageScript();
// The dialog group's: window.alert and window.confirm call "dialog|message" and "dialog|confirm",
// which no grant admits, so both fail without showing anything.
const char* dialogPageScript();

}  // namespace host::services
