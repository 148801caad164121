// A page's call on its way: read, checked against the grants and handed to the program's
// commands or to its group; whatever is refused is answered so.
#pragma once

#include "app_context.h"
#include "permissions.h"

namespace host {

class HostWindow;

class CallRouter {
  public:
    // app: the application the program's commands and the groups are reached through.
    CallRouter(PermissionSet permissions, CommandHandler commandHandler, HostApp& app);

    // One call of a window's page, as the bridge received it; answered on the window's link.
    void route(HostWindow& window, double id, const QString& cmd, const QString& body,
               const QString& headers, bool raw);

  private:
    PermissionChecker checker_;
    CommandHandler commandHandler_;
    HostApp& app_;
};

}  // namespace host
