// The host's own service groups: app, event, image, menu, path, resources, webview, window, one
// file each in groups/ (the tray group comes from host/tray).
#pragma once

#include <QStringList>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "service.h"

namespace host {

class Application;

std::vector<std::unique_ptr<ServiceGroup>> ownGroups(Application& app);
// The operations each of them (with process and tray) answers, by group name.
std::map<QString, QStringList> ownOperations();

// "process": exit with a code (after the host's exit handling). Registered by the program.
std::unique_ptr<ServiceGroup> makeProcessGroup();

// An event name pages may use: letters, digits, "-", "/", ":" and "_".
bool validEventName(const QString& name);

// PNG (or other encoded picture) bytes → 8-bit RGBA; an error text when they are no picture.
std::variant<Image, QString> decodeImage(const QByteArray& bytes);

}  // namespace host
