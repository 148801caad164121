// The application's own commands: calls from the program's pages whose name names no group.
#pragma once

#include "host/service.h"

namespace user_cmd {

struct CommandCall {
    host::CallPtr call;  // name, arguments, calling web view; answered by the command
    host::HostApp& app;
};

// True when the name is one of the five commands, having answered the call itself. False for
// any other name, leaving the call unanswered (the host then rejects it as not found).
bool dispatch_command(const CommandCall& command);

}  // namespace user_cmd
