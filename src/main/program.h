// Assembly of the program: which service groups it registers, its set-up step and command
// handler. main() runs the default assembly; test builds run a changed copy of it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/app_context.h"

namespace tovek {

using GroupFactory = std::function<std::unique_ptr<host::ServiceGroup>()>;

struct Assembly {
    // Registered before the application is built, in this order.
    std::vector<GroupFactory> groups;
    // Registered on the running application by the set-up step, before the tray icon.
    GroupFactory shortcutGroup;
    std::function<std::optional<QString>(host::HostApp&)> setupTray;
    host::CommandHandler commandHandler;
    QStringList pageScripts;
    // What a second start for the same data folder asks of the running program.
    std::function<void(host::HostApp&)> secondStart;
    // Test builds only: changes to the compiled-in bundle.
    std::function<void(host::AppContext&)> adjustContext;
};

Assembly defaultAssembly();

// The set-up step: adds the global-shortcut group, then creates the tray icon.
std::optional<QString> setupApp(const Assembly& assembly, host::HostApp& app);

// Runs the program; returns its exit status (101 after a fatal report on standard error).
int programMain(int argc, char** argv, Assembly assembly);

// Ends the process after "memory allocation of <n> bytes failed" when memory runs out.
void installAllocationFailureReport();

}  // namespace tovek
