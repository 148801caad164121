/*
 * Turns an Assembly, a bundle of factories and callbacks, into a running application, and the
 * outcome of the run into an exit status. programMain builds the listed service groups straight
 * away, while the shortcut group and the tray wait in setupApp, which the builder calls back with
 * the live HostApp. A build or set-up error found in the outcome goes to standard error through
 * fatalReport and gives status 101.
 */
#include "main/program.h"

#include <QCoreApplication>
#include <cstdio>
#include <new>

#include "host/engine_setup.h"
#include "host/heap_return.h"
#include "host/own_groups.h"
#include "host/services/services.h"
#include "main/config.h"
#include "tray/tray.h"
#include "user_cmd/screen_group.h"
#include "user_cmd/user_cmd.h"

namespace tovek {
namespace {

// A fatal report: the failing thread and source position, then the message.
void fatalReport(const QString& message, int line) {
    // The message is filled in last, so a "%1" or "%2" inside it is printed as it stands.
    const QByteArray text =
        QStringLiteral("thread 'main' panicked at src/main/program.cpp:%1:\n%2\n")
            .arg(line)
            .arg(message)
            .toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

Assembly defaultAssembly() {
    namespace s = host::services;
    Assembly a;
    // These are factories, not groups: a copy of the assembly can still be changed before
    // programMain builds anything.
    a.groups = {
        [] { return host::makeProcessGroup(); },
        [] { return s::makeHttp(); },
        [] { return s::makeWebSocket(); },
        [] { return s::makeShell(); },
        [] { return s::makeFs(); },
        [] { return s::makeTransfer(); },
        [] { return s::makeDialog(); },
        [] { return s::makeClipboard(); },
        [] { return s::makeAutostart(0, {QStringLiteral("--flag1")}); },
        [] { return s::makeNotification(); },
        [] { return user_cmd::makeScreenGroup(); },
    };
    a.shortcutGroup = [] { return s::makeGlobalShortcut(); };
    // setup_tray answers nullopt even when the icon could not be made, so with this assembly a
    // missing tray does not stop the start.
    a.setupTray = [](host::HostApp& app) { return tray::setup_tray(app); };
    a.commandHandler = [](const host::CallPtr& call, host::HostApp& app) {
        return user_cmd::dispatch_command(user_cmd::CommandCall{call, app});
    };
    a.pageScripts = {QString::fromUtf8(s::shellPageScript()),
                     QString::fromUtf8(s::dialogPageScript())};
    a.secondStart = [](host::HostApp& app) { tray::show_home_and_login(app); };
    return a;
}

std::optional<QString> setupApp(const Assembly& assembly, host::HostApp& app) {
    // A long-running client must not stay at the peak of its busiest moment; within it, large
    // replies reuse the memory of the ones before.
    host::watchFreeHeap(QCoreApplication::instance());
    host::keepLargeBlocksInHeap();
    // An empty factory or callback is skipped, since calling an empty std::function throws. The
    // first error returns at once: if the shortcut group fails to register, the tray is not
    // attempted.
    if (assembly.shortcutGroup) {
        if (auto error = app.registerService(assembly.shortcutGroup())) return error;
    }
    if (assembly.setupTray) {
        if (auto error = assembly.setupTray(app)) return error;
    }
    return std::nullopt;
}

int programMain(int /*argc*/, char** argv, Assembly assembly) {
    installAllocationFailureReport();
    // The program runs on X11 (or XWayland): window placement, always-on-top, taskbar hints,
    // global shortcuts and screen capture need it.
    qputenv("QT_QPA_PLATFORM", "xcb");
    host::addEngineSwitches();

    host::AppBuilder builder;
    for (const GroupFactory& make : assembly.groups) builder.registerService(make());
    // The set-up callback is stored in the builder, so it shares ownership of a copy instead of
    // referring to this function's parameter.
    auto shared = std::make_shared<Assembly>(assembly);
    builder.setup = [shared](host::HostApp& app) { return setupApp(*shared, app); };
    builder.commandHandler = assembly.commandHandler;
    builder.pageScripts = assembly.pageScripts;
    builder.secondStart = assembly.secondStart;

    host::AppContext context = appContext();
    // Changes are made on the complete bundle, and before it is moved into runApp below.
    if (assembly.adjustContext) assembly.adjustContext(context);

    const host::RunOutcome outcome = host::runApp(std::move(builder), std::move(context), argv[0]);
    if (outcome.buildError) {
        fatalReport(QStringLiteral("error while running application: %1").arg(*outcome.buildError),
                    __LINE__);
        return 101;
    }
    if (outcome.setupError) {
        fatalReport(*outcome.setupError, __LINE__);
        return 101;
    }
    return outcome.exitCode;
}

}  // namespace tovek
